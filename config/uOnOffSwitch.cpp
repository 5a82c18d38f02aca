/*
 * Reads a switch strictly as on or off: the command-line entries are searched first for the bare
 * name, then the registry's merged value must be "+", "-" or empty, and Refuse throws for the
 * rest.
 */
#include "uOnOffSwitch.h"

#include "uAnsi.h"
#include "uCommandLine.h"
#include "uProgramSwitch.h"

namespace {

[[noreturn]] void Refuse(const std::string& name, const std::string& value) {
  throw EInvalidSwitchValue("Ung\xFCltiger Wert f\xFCr " + name + ": \"" + value +
                            "\" (erlaubt sind + und -)");
}

// True for an entry "NAME" or "NAME=" (section PARAMETERS, blanks ignored).
bool NamesWithoutValue(const std::string& entry, const std::string& name) {
  std::string text = Trim(entry);
  // The second Trim drops blanks before the "=", so "DryRun =" also counts as naming DryRun.
  if (!text.empty() && text.back() == '=') text = Trim(text.substr(0, text.size() - 1));
  return AnsiSameText(text, name);
}

}  // namespace

bool OnOffSwitch(const std::string& name, bool def) {
  for (const std::string& entry : CommandLineEntries())
    if (NamesWithoutValue(entry, name)) Refuse(name, {});
  const std::string value = ProgramSwitch()->GetParameter(name, {}, {})->AsString();
  if (value.empty()) return def;
  if (value == "+") return true;
  if (value == "-") return false;
  Refuse(name, value);
}
