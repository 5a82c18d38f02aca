/*
 * Keeps lines in one vector and treats each as plain text or as NAME=VALUE, split on demand at its
 * first "=". The name lookups rest on IndexOfName, so they agree on which line wins when a name is
 * repeated. SetText and Text convert between the lines and one block of text, and the file methods
 * build on them.
 */
#include "uStringList.h"

#include "uAnsi.h"
#include "uFiles.h"

int TStringList::Add(std::string s) {
  FItems.push_back(std::move(s));
  return Count() - 1;
}

// index may run from 0 to Count(), the latter appending; it is not checked.
void TStringList::Insert(int index, std::string s) {
  FItems.insert(FItems.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
  FItems.erase(FItems.begin() + index);
}

int TStringList::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(FItems[static_cast<size_t>(i)], s)) return i;
  return -1;
}

int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = FItems[static_cast<size_t>(i)];
    size_t p = line.find('=');
    // The name is compared untrimmed, so "A =1" has the name "A " and is not found as "A".
    if (p != std::string::npos && AnsiSameText(std::string_view(line).substr(0, p), name)) return i;
  }
  return -1;
}

std::string TStringList::Names(int i) const {
  const std::string& line = FItems[static_cast<size_t>(i)];
  size_t p = line.find('=');
  return p == std::string::npos ? std::string() : line.substr(0, p);
}

std::string TStringList::ValueFromIndex(int i) const {
  const std::string& line = FItems[static_cast<size_t>(i)];
  size_t p = line.find('=');
  return p == std::string::npos ? std::string() : line.substr(p + 1);
}

std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  // Built before the list changes, so name and value may point into its own lines. The whole line
  // is replaced, so the name takes the spelling given here.
  std::string line(name);
  line += '=';
  line += value;
  int i = IndexOfName(name);
  if (i < 0)
    Add(std::move(line));
  else
    FItems[static_cast<size_t>(i)] = std::move(line);
}

std::string TStringList::Text() const {
  std::string r;
  size_t n = 0;
  // Two more bytes per line for its CR LF.
  for (const auto& s : FItems) n += s.size() + 2;
  r.reserve(n);
  for (const auto& s : FItems) {
    r += s;
    r += "\r\n";
  }
  return r;
}

void TStringList::SetText(std::string_view text) {
  FItems.clear();
  size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    size_t e = i;
    while (e < n && text[e] != '\r' && text[e] != '\n') ++e;
    FItems.emplace_back(text.substr(i, e - i));
    // CR LF counts as one end: "a\r\n\r\nb" gives "a", "" and "b".
    if (e < n) e += (text[e] == '\r' && e + 1 < n && text[e + 1] == '\n') ? 2 : 1;
    i = e;
  }
}

void TStringList::LoadFromFile(const std::string& fileName) {
  // The file is read first, so the old lines survive when reading raises.
  SetText(ReadFileBytes(fileName));
}

void TStringList::SaveToFile(const std::string& fileName) const {
  WriteFileAtomic(fileName, Text());
}
