#pragma once
// A small read-only INI reader. The file is read once at construction; a
// missing or unreadable file reads as empty. Text that is valid UTF-8 is
// converted to Windows-1252 (characters without a Windows-1252 form become
// "?"), other bytes are taken as Windows-1252 unchanged.
//
// Lines: "[SECTION]" starts a section (names compare without regard to case,
// a section given twice continues where it left off); NAME=VALUE lines belong
// to the section above them; blank lines, lines starting with ";" or "#" and
// lines without "=" are skipped. A "/" in a value is content. Nothing raises.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FFileName; }

  bool SectionExists(std::string_view section) const;
  // The keys of the section, trimmed, in file order.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // The lines of the section as KEY=VALUE, key and value trimmed, in file order.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;
  // The trimmed value of the first key of that name (letter case ignored), or def.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view def = {}) const;
  // The text after the first "=" of the first line of that key, exactly as
  // stored (not trimmed). False when the section or key is missing.
  bool ReadRawValue(std::string_view section, std::string_view key, std::string& value) const;

 private:
  struct TEntry {
    std::string Section;  // as written, trimmed
    std::string Key;      // trimmed
    std::string Raw;      // after the first "=", untouched
  };
  std::string FFileName;
  std::vector<std::string> FSections;
  std::vector<TEntry> FEntries;
};
