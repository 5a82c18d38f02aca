/*
 * Turns the arguments into one process-wide list of entries, which each setter call replaces as a
 * whole and the readers take from there.
 */
#include "uCommandLine.h"

#include "uAnsi.h"

namespace {
std::vector<std::string>& Entries() {
  static std::vector<std::string> entries;
  return entries;
}
}  // namespace

void SetCommandLineArguments(int argc, char** argv) {
  std::vector<std::string> entries;
  // argv[0] is skipped: an absolute program path begins with "/" and would
  // otherwise start an entry.
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    // The arguments "/a", "b", "--c=/d" give the entries "a b" and "c=/d", which CommandLineText
    // shows as "/a b/c=/d".
    std::string arg = ExternalToAnsi(argv[i]);
    if (arg.compare(0, 2, "--") == 0)
      entries.push_back(arg.substr(2));
    else if (arg.compare(0, 1, "/") == 0)
      entries.push_back(arg.substr(1));
    else if (!entries.empty())
      entries.back() += " " + arg;
  }
  SetCommandLineEntries(std::move(entries));
}

void SetCommandLineEntries(std::vector<std::string> entries) {
  Entries() = std::move(entries);
}

// The reference is to the shared list itself, so a later set changes what its holder sees.
const std::vector<std::string>& CommandLineEntries() {
  return Entries();
}

std::string CommandLineText() {
  std::string text;
  for (const auto& e : Entries()) text += "/" + e;
  return text;
}
