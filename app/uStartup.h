#pragma once
// Start-up and shutdown of the framework's units, in the order the units
// depend on each other: the log, the one-instance list, the switch registry
// (with its built-in switches); then, once the application object exists, the
// form translator, the error dialog, the message controller and the list of
// handled module versions. Shutdown runs in reverse.

#include <QCoreApplication>

#include <exception>
#include <memory>

void StartFrameworkCore();
void StopFrameworkCore();

// A QApplication (with the exception-catching notify) for interactive runs, a
// QCoreApplication for unattended ones.
std::unique_ptr<QCoreApplication> CreateApplicationObject(int& argc, char** argv, bool interactive);
void StartFrameworkGui();
void StopFrameworkGui();

// Shows an error that escaped the run in the error dialog (interactive only).
void ShowUnhandledError(const std::exception& e);
