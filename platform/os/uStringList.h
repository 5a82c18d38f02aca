#pragma once
// An ordered list of 8-bit text lines with NAME=VALUE access, like the string
// lists of the original platform. Names compare without regard to letter case.

#include <string>
#include <string_view>
#include <vector>

class TStringList {
 public:
  TStringList() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  const std::string& operator[](int i) const { return FItems[static_cast<size_t>(i)]; }
  const std::string& Strings(int i) const { return FItems[static_cast<size_t>(i)]; }
  void SetStrings(int i, std::string s) { FItems[static_cast<size_t>(i)] = std::move(s); }

  int Add(std::string s);
  void Insert(int index, std::string s);
  void Delete(int index);
  void Clear() { FItems.clear(); }
  void Reserve(size_t n) { FItems.reserve(n); }

  // Index of the first line equal to s without regard to letter case; -1 if none.
  int IndexOf(std::string_view s) const;
  // Index of the first line whose name (text before its first "=") equals name
  // without regard to case; lines without "=" match no name. -1 if none.
  int IndexOfName(std::string_view name) const;
  // Name and value of line i; a line without "=" has an empty name and value.
  std::string Names(int i) const;
  std::string ValueFromIndex(int i) const;
  // The value of the first line named name, empty when there is none.
  std::string Values(std::string_view name) const;
  // Replaces the value of the first line named name, or appends name=value.
  void SetValue(std::string_view name, std::string_view value);

  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces the lines: they end at CR LF, a lone LF or a lone CR; a line end
  // after the last line adds no empty line; a NUL byte ends the text.
  void SetText(std::string_view text);

  // Reads the file byte for byte (SetText rules). Raises EFOpenError when the
  // file cannot be opened or read.
  void LoadFromFile(const std::string& fileName);
  // Writes Text() to the file, replacing it atomically. Raises EFCreateError.
  void SaveToFile(const std::string& fileName) const;

  std::vector<std::string>& Items() { return FItems; }
  const std::vector<std::string>& Items() const { return FItems; }

 private:
  std::vector<std::string> FItems;
};
