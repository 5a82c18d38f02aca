#include "uCodeRows.h"

#include <algorithm>

#include "uAnsi.h"

namespace {

char Fold(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool StartsWithFolded(const std::string& s, const std::string& prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Fold(s[i]) != Fold(prefix[i])) return false;
  return true;
}

bool EqualFolded(const std::string& a, const std::string& b) {
  return a.size() == b.size() && StartsWithFolded(a, b);
}

std::string WithoutTrailingBlanks(const std::string& s) {
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

}  // namespace

TCodeRows::TCodeRows(std::vector<std::string> prefixes, std::vector<std::string> codes)
    : FPrefixes(std::move(prefixes)), FCodes(std::move(codes)) {}

void TCodeRows::SetRows(std::vector<std::pair<std::string, std::string>> rows) {
  FRows = std::move(rows);
  FLoaded = true;
  // A collation may fold letters beyond ASCII (SQL Server's accent-blind
  // ones); rows that are all ASCII compare alike under every collation.
  FAscii = std::all_of(FRows.begin(), FRows.end(),
                       [](const auto& row) { return IsAscii(row.first) && IsAscii(row.second); });
}

bool TCodeRows::Complete(const std::string& code) const {
  return std::any_of(FPrefixes.begin(), FPrefixes.end(),
                     [&](const std::string& p) { return StartsWithFolded(code, p); }) ||
         std::any_of(FCodes.begin(), FCodes.end(),
                     [&](const std::string& c) { return EqualFolded(code, c); });
}

TCodeRows::TAnswer TCodeRows::FirstCodeWithPrefix(const std::string& prefix) const {
  if (!FLoaded || !FAscii || !IsAscii(prefix) || prefix.empty() || prefix.back() == ' ' ||
      std::none_of(FPrefixes.begin(), FPrefixes.end(),
                   [&](const std::string& p) { return p == prefix; }))
    return {};
  const std::string* found = nullptr;
  for (const auto& row : FRows) {
    if (!StartsWithFolded(row.first, prefix)) continue;
    // A collation that tells case apart would not find it.
    if (row.first.compare(0, prefix.size(), prefix) != 0) return {};
    // Which of two codes comes first is the engine's choice.
    if (found && *found != row.first) return {};
    found = &row.first;
  }
  if (!found) return {true, false, {}};
  return {true, true, *found};
}

TCodeRows::TAnswer TCodeRows::OriginOf(const std::string& code) const {
  if (!FLoaded || !FAscii || !IsAscii(code) || (!code.empty() && code.back() == ' ') ||
      !Complete(code))
    return {};
  const std::string* origin = nullptr;
  for (const auto& row : FRows) {
    // SQL Server's "=" does not see trailing blanks, SQLite's does.
    if (!EqualFolded(WithoutTrailingBlanks(row.first), code)) continue;
    // A collation that tells case apart, or SQLite, would not find it.
    if (row.first != code) return {};
    // Which of two origins comes first is the engine's choice.
    if (origin) return {};
    origin = &row.second;
  }
  if (!origin) return {true, false, {}};
  return {true, true, *origin};
}
