#pragma once
// A line from standard input that may be a secret: on a terminal the prompt
// goes to stderr and the echo is off while it is typed (and back on after
// Ctrl-C); from a pipe the line is read as it comes.

#include <string>

// The line without its line end, Windows-1252 (UTF-8 input converted).
std::string ReadQuietLine(const std::string& prompt);
