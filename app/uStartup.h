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

// Attaches the file named by the switch GlobalLogFile to GlobalLog, at the
// level that LOGLEVEL gives the report log (E, D, A, N), so the framework's
// diagnostics can be switched on where the program runs. Nothing without it.
void AttachGlobalLogFile();

// False, after a German line on standard error for each, when a file the run
// would write (TImport::SideFilesOfSwitches) is another user's symbolic link:
// the run must not start, nor touch the database.
bool SideFilesSafe();
// 2, after a German line on standard error for each, when the process failed
// to write a file (WriteFailures); 0 otherwise.
int ReportWriteFailures();

// True when the command line holds the entry "encrypt" ("--encrypt").
bool EncryptRequested();
// Reads one line from standard input (without echo on a terminal), writes its
// encrypted form for UserCrypt/PasswordCrypt to standard output, with the key
// of the switch CryptKey in section DATA, and returns the exit code: 0, or 2
// when there is nothing to encrypt. Touches no database and no file.
int RunEncrypt();

// A QApplication (with the exception-catching notify) for interactive runs, a
// QCoreApplication for unattended ones.
std::unique_ptr<QCoreApplication> CreateApplicationObject(int& argc, char** argv, bool interactive);
void StartFrameworkGui();
void StopFrameworkGui();

// Shows an error that escaped the run in the error dialog (interactive only).
void ShowUnhandledError(const std::exception& e);
