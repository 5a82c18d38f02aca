#pragma once
// Text inside the program is std::string holding 8-bit Windows-1252 ("ANSI")
// bytes, positions counted from 1 where the routines say so. Only boundaries
// convert: Qt (QString), the operating system (UTF-8).

#include <QString>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

using AnsiString = std::string;

// Case mapping and comparison by the Windows-1252 rules (ä/Ä, é/É, š/Š ... pair up).
char AnsiUpperChar(char c);
char AnsiLowerChar(char c);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);
// <0, 0, >0 like strcmp, letter case ignored.
int AnsiCompareText(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);
// Case-sensitive comparison.
int AnsiCompareStr(std::string_view a, std::string_view b);
// 1-based position of the first occurrence of sub in s, letter case ignored; 0 if none.
size_t AnsiPosText(std::string_view sub, std::string_view s);
// 1-based position of the first occurrence of sub in s; 0 if none.
size_t Pos(std::string_view sub, std::string_view s);

// Trim removes blanks and control characters (every byte <= ' ') at the ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Conversions between Windows-1252 and Unicode. The five bytes that have no
// Windows-1252 character map to the C1 controls so every byte round-trips;
// characters without a Windows-1252 form become "?".
QString AnsiToQString(std::string_view s);
std::string QStringToAnsi(const QString& s);
// The length of the ASCII start of s: the same bytes in Windows-1252 and
// UTF-8. Inline: asked for every literal and value an import writes.
inline size_t AsciiPrefix(std::string_view s) {
  size_t i = 0;
  // Eight bytes at a time first: every byte above 127 has its top bit set.
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, s.data() + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}
// True when every byte is below 128: the same text in Windows-1252 and UTF-8.
inline bool IsAscii(std::string_view s) {
  return AsciiPrefix(s) == s.size();
}
std::string AnsiToUtf8(std::string_view s);
std::string Utf8ToAnsi(std::string_view s);
bool IsValidUtf8(std::string_view s);
// Text from outside (a file, an argument): UTF-8 when it is valid UTF-8,
// otherwise taken as Windows-1252 bytes unchanged.
std::string ExternalToAnsi(std::string_view s);

std::string IntToStr(long long value);
// Replaces every occurrence of from by to (case-sensitive).
std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// x in single quotes with every single quote inside doubled.
std::string QuotedStr(std::string_view s);
