/*
 * Parses an INI file once, in the constructor, into two flat lists: section names and entries in
 * file order. The const lookups scan these lists and do not go back to the disk. Section names are
 * kept apart from the entries so that a section without entries still exists. ReadString builds on
 * ReadRawValue, which takes the first match, while ReadSection and ReadSectionValues return a
 * repeated key as often as it occurs.
 */
#include "uIniFile.h"

#include "uAnsi.h"
#include "uException.h"
#include "uFiles.h"
#include "uStringList.h"

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {
  std::string bytes;
  try {
    bytes = ReadFileBytes(FFileName);
  } catch (const Exception&) {
    return;  // a missing or unreadable file is an empty one
  }
  // A UTF-8 byte order mark would otherwise become "?" in front of the first line.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  TStringList lines;
  lines.SetText(ExternalToAnsi(bytes));

  std::string section;
  // A separate flag, because "[]" opens a section whose name is empty.
  bool inSection = false;
  for (const std::string& raw : lines.Items()) {
    std::string line = TrimLeft(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // With "[DATA] x", close is 5 and the four characters from index 1 give "DATA"; without "]"
      // the rest of the line is the name.
      section = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      inSection = true;
      bool known = false;
      for (const auto& s : FSections) known = known || AnsiSameText(s, section);
      if (!known) FSections.push_back(section);
      continue;
    }
    size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos) continue;
    std::string key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    // The raw value is taken from the untrimmed line so that it stays exactly as stored.
    size_t rawEq = raw.find('=');
    // For " A = x " the key is "A" and the raw value " x ".
    FEntries.push_back({section, std::move(key), raw.substr(rawEq + 1)});
  }
}

bool TIniFile::SectionExists(std::string_view section) const {
  for (const auto& s : FSections)
    if (AnsiSameText(s, section)) return true;
  return false;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  for (const auto& e : FEntries)
    if (AnsiSameText(e.Section, section)) keys.push_back(e.Key);
  return keys;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> lines;
  for (const auto& e : FEntries)
    if (AnsiSameText(e.Section, section)) lines.push_back(e.Key + "=" + Trim(e.Raw));
  return lines;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  std::string raw;
  // A key stored as "KEY=" yields the empty text, not def; def itself is returned untrimmed.
  return ReadRawValue(section, key, raw) ? Trim(raw) : std::string(def);
}

bool TIniFile::ReadRawValue(std::string_view section, std::string_view key,
                            std::string& value) const {
  for (const auto& e : FEntries)
    if (AnsiSameText(e.Section, section) && AnsiSameText(e.Key, key)) {
      value = e.Raw;
      return true;
    }
  // value is left as the caller passed it.
  return false;
}
