#pragma once
// The text printed for "/?" and "--help": the registered switches and the
// switches of the import run.

#include <string>

std::string ImportSwitchHelp();
// True when the command line asks for the help text ("/?" or "--help").
bool HelpRequested();
