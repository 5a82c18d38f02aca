#pragma once
// The program's command line as a list of entries, the form in which the
// switch sources read it.
//
// An argument that begins with "/" or "--" starts an entry; the rest of it is
// the entry's text, so a "/" inside it is content (/Source=/home/me/x.txt). An
// argument that begins with neither is appended to the previous entry after a
// blank; before the first entry it is ignored. The program path (argv[0]) is
// never an entry. Arguments are UTF-8 and are converted to Windows-1252.

#include <string>
#include <vector>

// main calls this before the switch unit starts.
void SetCommandLineArguments(int argc, char** argv);
// Sets the entries directly (tests).
void SetCommandLineEntries(std::vector<std::string> entries);
const std::vector<std::string>& CommandLineEntries();
// The entries, each introduced by "/", for display.
std::string CommandLineText();
