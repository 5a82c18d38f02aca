#pragma once
// Read-only access to the per-user settings store that stands in for the
// Windows registry under HKEY_CURRENT_USER.
//
// A key path such as \Software\VELK\Importdgepc\PARAMETERS\ names the section
// [PARAMETERS] of the file ${XDG_CONFIG_HOME:-$HOME/.config}/VELK/Importdgepc.conf:
// "\" delimits the components, empty components are ignored, a first component
// "Software" is dropped, the last component is the section, the one before it
// the file name (+ ".conf"), and those in between are directories. A value is
// the text after the first "=" of its NAME=VALUE line, exactly as stored.
// Value names and sections compare without regard to case. The file is read
// like an INI file (uIniFile.h); a file that is another user's symbolic link
// is not read. Nothing raises.

#include <memory>
#include <string>
#include <string_view>

class TIniFile;

class TRegistry {
 public:
  TRegistry();
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  // Opens the key without creating it; false when its file or section is missing
  // or the path names no section of a file.
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  bool ValueExists(std::string_view name) const;
  // The value, or the empty text when the key is not open or has no such value.
  std::string ReadString(std::string_view name) const;

  // The file and section a key path maps to; false when it maps to none (fewer
  // than two components, or a component that would leave the store: ".", ".."
  // or one containing "/"), or when the user has no home folder.
  static bool KeyLocation(std::string_view key, std::string& fileName, std::string& section);

 private:
  std::unique_ptr<TIniFile> FFile;
  std::string FSection;
};
