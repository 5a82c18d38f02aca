/*
 * Reads one line from standard input, hiding it while it is typed when that input is a terminal.
 * The settings saved before the echo goes off are shared with the signal handler, which puts them
 * back and raises the signal again.
 */
#include "uTerminalInput.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

#include "uAnsi.h"

namespace {

termios gTerminal;

// Ctrl-C while the echo is off must not leave the terminal silent.
void RestoreTerminalAndExit(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &gTerminal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

std::string ReadQuietLine(const std::string& prompt) {
  bool echoOff = false;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &gTerminal) == 0) {
    std::fputs(AnsiToUtf8(prompt).c_str(), stderr);
    termios quiet = gTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    std::signal(SIGINT, RestoreTerminalAndExit);
    std::signal(SIGTERM, RestoreTerminalAndExit);
    echoOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  std::string line;
  std::getline(std::cin, line);
  if (echoOff) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &gTerminal);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::fputs("\n", stderr);
  }
  // getline splits at the line feed alone, so a line ending in CR LF still carries its CR.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ExternalToAnsi(line);
}
