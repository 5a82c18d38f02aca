/*
 * Finds the text of a switch in a list of entries or in the registry and converts it to a typed
 * value. TParameter::GetValue fetches the list through the virtual GetEntries, splits each entry
 * with ParseEntry and compares section and name; the registry source overrides it and reads the
 * value directly. The question lives in FName and FSection, which must be set before GetValue.
 */
#include "uSwitchSources.h"

#include "uAnsi.h"
#include "uException.h"
#include "uFiles.h"
#include "uIniFile.h"
#include "uLocale.h"
#include "uProgramSwitchConstant.h"
#include "uRegistry.h"
#include "uStringRoutines.h"

std::string TBasisParameter::AsString() const {
  return FValue;
}

int32_t TBasisParameter::AsInteger() const {
  try {
    return StrToInt(FValue);
  } catch (const Exception& e) {
    // The prefix tells that a switch was malformed, and the conversion's own message is kept
    // behind it.
    throw Exception(SParameterFormatError + e.Message());
  }
}

double TBasisParameter::AsFloat() const {
  try {
    return StrToFloat(FValue);
  } catch (const Exception& e) {
    throw Exception(SParameterFormatError + e.Message());
  }
}

bool TBasisParameter::AsBoolean() const {
  return FValue.empty() || FValue == "+";
}

std::string TParameter::GetParameterText() {
  std::string text;
  for (const auto& entry : GetEntries()) text += "/" + entry;
  return text;
}

TParameterEntry TParameter::ParseEntry(const std::string& text) {
  TParameterEntry result;
  std::string entry = Trim(text);

  size_t close = entry.find(']');
  if (close == std::string::npos) {
    result.Section = "PARAMETERS";
  } else if (entry[0] == '[') {
    // "[" SECTION "]." NAME: the cut drops the "]" and the "." after it.
    result.Section = AnsiUpperCase(Trim(entry.substr(1, close - 1)));
    // For "[db].host=x" the bracket closes at index 3, so the section is "DB" and the rest starts
    // at index 5 with "host=x".
    entry = close + 2 < entry.size() ? entry.substr(close + 2) : std::string();
  } else {
    std::string word = ExtractWordBySet(entry, 2, {'['});
    if (!word.empty()) word.pop_back();
    result.Section = AnsiUpperCase(Trim(word));
  }

  std::string prefix;
  // The sign belongs to the name and is set aside first, because ExtractWordBySet would skip it as
  // a leading delimiter.
  if (!entry.empty() && (entry[0] == '+' || entry[0] == '-' || entry[0] == '=')) {
    prefix = entry.substr(0, 1);
    entry.erase(0, 1);
  }
  result.Name = prefix + AnsiUpperCase(Trim(ExtractWordBySet(entry, 1, {'+', '-', '='})));

  // The value starts after as many characters as the name has, prefix included.
  std::string value =
      result.Name.size() < entry.size() ? Trim(entry.substr(result.Name.size())) : std::string();
  // The cut leaves the delimiter in place: "HOST=db" gives "=db" and then "db", while "DEBUG+"
  // keeps its "+", which AsBoolean takes as true.
  if (!value.empty() && value[0] == '=') value = Trim(value.substr(1));
  result.Value = std::move(value);
  return result;
}

std::string TParameter::GetValue() {
  // The INI source resets FSection while delivering its entries.
  std::vector<std::string> entries = GetEntries();
  // ParseEntry delivers upper case and the comparison below is exact, so the question has to be
  // folded the same way.
  FSection = AnsiUpperCase(FSection);
  FName = AnsiUpperCase(FName);
  for (const auto& entry : entries) {
    if (Trim(entry).empty()) continue;
    TParameterEntry parsed = ParseEntry(entry);
    if (parsed.Section == FSection && parsed.Name == FName)
      return parsed.Name == "?" ? std::string("+") : parsed.Value;
  }
  return std::string();
}

TINIParameter::TINIParameter(const std::string& path) {
  try {
    FIniPath = ExtractFilePath(path);
    FIniFile = ChangeFileExt(ExtractFileName(path), ".ini");
  } catch (const std::exception& e) {
    throw Exception(SIniSearchError + std::string(e.what()));
  }
}

std::vector<std::string> TINIParameter::GetEntries() {
  std::vector<std::string> entries;
  try {
    if (!FSection.empty()) entries = TIniFile(FIniPath + FIniFile).ReadSectionValues(FSection);
  } catch (...) {
    // The reset happens on failure too, so FSection is the same after any read and the next
    // question must set it again.
    FSection = "PARAMETERS";
    throw;
  }
  FSection = "PARAMETERS";
  return entries;
}

std::string TRegistryParameter::GetParameterText() {
  // An empty section would make the base key's last component a section.
  if (FSection.empty()) return std::string();
  TRegistry registry;
  // A key that cannot be opened counts as a switch without a value, not as an error.
  if (!registry.OpenKeyReadOnly(FRootKey + FSection + "\\")) return std::string();
  return registry.ReadString(FName);
}
