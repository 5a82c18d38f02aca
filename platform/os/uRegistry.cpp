#include "uRegistry.h"

#include <vector>

#include "uAnsi.h"
#include "uFiles.h"
#include "uIniFile.h"

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

bool TRegistry::KeyLocation(std::string_view key, std::string& fileName, std::string& section) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= key.size()) {
    size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    if (end > start) parts.emplace_back(key.substr(start, end - start));
    start = end + 1;
  }
  if (!parts.empty() && AnsiSameText(parts.front(), "Software")) parts.erase(parts.begin());
  if (parts.size() < 2) return false;
  // A key name is free text on Windows; here it becomes a path component and
  // must not lead out of the store.
  for (const auto& p : parts)
    if (p == "." || p == ".." || p.find('/') != std::string::npos) return false;

  std::string path = UserConfigDirectory();
  if (path.empty()) return false;
  for (size_t i = 0; i + 2 < parts.size(); ++i) path += parts[i] + "/";
  fileName = path + parts[parts.size() - 2] + ".conf";
  section = parts.back();
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  CloseKey();
  std::string fileName, section;
  if (!KeyLocation(key, fileName, section)) return false;
  // Settings planted by another user (a link in a folder others can write)
  // could name files to write and a database to trust.
  if (IsForeignLink(fileName)) return false;
  auto file = std::make_unique<TIniFile>(fileName);
  if (!file->SectionExists(section)) return false;
  FFile = std::move(file);
  FSection = std::move(section);
  return true;
}

void TRegistry::CloseKey() {
  FFile.reset();
  FSection.clear();
}

bool TRegistry::ValueExists(std::string_view name) const {
  std::string value;
  return FFile && FFile->ReadRawValue(FSection, name, value);
}

std::string TRegistry::ReadString(std::string_view name) const {
  std::string value;
  if (!FFile || !FFile->ReadRawValue(FSection, name, value)) return std::string();
  return value;
}
