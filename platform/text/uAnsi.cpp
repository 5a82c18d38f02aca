/*
 * Converts between Windows-1252, UTF-8 and QString, and compares, searches, trims and quotes byte
 * strings. ToUnicode and FromUnicode read the same table in opposite directions, and the string
 * conversions loop over them after copying any plain ASCII start in the UTF-8 cases. Case mapping
 * uses two 256-byte tables, so it doesn't depend on the locale. Going to Windows-1252 can lose
 * text: a character without a byte becomes "?".
 */
#include "uAnsi.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// Unicode of the bytes 0x80..0x9F; the undefined ones keep their C1 code.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Both tables start as the identity, so bytes without a partner, such as digits or 0xDF (ß), map
// to themselves.
struct CaseTables {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  CaseTables() {
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
    auto pair = [this](int lo, int up) {
      upper[lo] = static_cast<unsigned char>(up);
      lower[up] = static_cast<unsigned char>(lo);
    };
    for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 32);
    // These letters lie 32 above their capitals as in ASCII: 0xE4 (ä) pairs with 0xC4 (Ä). 0xF7
    // and 0xD7 are the division and multiplication signs, not a letter pair.
    for (int c = 0xE0; c <= 0xFE; ++c)
      if (c != 0xF7) pair(c, c - 32);
    pair(0x9A, 0x8A);  // š Š
    pair(0x9C, 0x8C);  // œ Œ
    pair(0x9E, 0x8E);  // ž Ž
    pair(0xFF, 0x9F);  // ÿ Ÿ
  }
};

// Built on the first call, so static initializers elsewhere can use the case routines too.
const CaseTables& Tables() {
  static const CaseTables tables;
  return tables;
}

char16_t ToUnicode(unsigned char b) {
  return (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b;
}

// Codes 0x80..0x9F must go through the table instead of passing as bytes: U+20AC is found at index
// 0 and gives 0x80, U+0081 finds its own byte, but U+0080 isn't in the table and gives "?".
char FromUnicode(char32_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == u) return static_cast<char>(0x80 + i);
  return '?';
}

// Six bits go into each continuation byte, the rest into the lead byte: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& u) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t n;
  if (b < 0x80) {
    u = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2;
    u = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    u = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    u = b & 0x07;
  } else {
    return 0;
  }
  // Checked before the continuation bytes are read, so a sequence cut off at the end is invalid
  // and never read past.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    u = (u << 6) | (c & 0x3F);
  }
  // Refuses overlong forms, such as C0 80 for U+0000, and codes beyond the Unicode range.
  if ((n == 2 && u < 0x80) || (n == 3 && u < 0x800) || (n == 4 && (u < 0x10000 || u > 0x10FFFF)))
    return 0;
  // Surrogates are not characters of their own in UTF-8.
  if (u >= 0xD800 && u <= 0xDFFF) return 0;
  return n;
}

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

}  // namespace

char AnsiUpperChar(char c) {
  return static_cast<char>(Tables().upper[static_cast<unsigned char>(c)]);
}
char AnsiLowerChar(char c) {
  return static_cast<char>(Tables().lower[static_cast<unsigned char>(c)]);
}

std::string AnsiUpperCase(std::string_view s) {
  std::string r(s);
  const auto& t = Tables().upper;
  for (char& c : r) c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return r;
}

std::string AnsiLowerCase(std::string_view s) {
  std::string r(s);
  const auto& t = Tables().lower;
  for (char& c : r) c = static_cast<char>(t[static_cast<unsigned char>(c)]);
  return r;
}

// The order is that of the upper-cased byte values, not of an alphabet: Ä (0xC4) sorts after Z
// (0x5A). With an equal start, the shorter text comes first.
int AnsiCompareText(std::string_view a, std::string_view b) {
  const auto& t = Tables().upper;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int ca = t[static_cast<unsigned char>(a[i])];
    int cb = t[static_cast<unsigned char>(b[i])];
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool AnsiSameText(std::string_view a, std::string_view b) {
  // Case mapping is byte for byte, so texts of different length can't match.
  return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return a.compare(b);
}

size_t AnsiPosText(std::string_view sub, std::string_view s) {
  if (sub.empty() || sub.size() > s.size()) return 0;
  for (size_t i = 0; i + sub.size() <= s.size(); ++i)
    if (AnsiSameText(s.substr(i, sub.size()), sub)) return i + 1;
  return 0;
}

size_t Pos(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  size_t p = s.find(sub);
  return p == std::string_view::npos ? 0 : p + 1;
}

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && IsBlankOrControl(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && IsBlankOrControl(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

QString AnsiToQString(std::string_view s) {
  QString r;
  r.resize(static_cast<qsizetype>(s.size()));
  QChar* d = r.data();
  for (size_t i = 0; i < s.size(); ++i) d[i] = QChar(ToUnicode(static_cast<unsigned char>(s[i])));
  return r;
}

std::string QStringToAnsi(const QString& s) {
  std::string r;
  r.reserve(static_cast<size_t>(s.size()));
  for (qsizetype i = 0; i < s.size(); ++i) {
    char16_t c = s.at(i).unicode();
    // A surrogate pair is one character and gives one "?"; a lone surrogate reaches FromUnicode
    // and gives "?" as well.
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
      r += '?';
      ++i;
      continue;
    }
    r += FromUnicode(c);
  }
  return r;
}

std::string AnsiToUtf8(std::string_view s) {
  const size_t ascii = AsciiPrefix(s);
  if (ascii == s.size()) return std::string(s);
  std::string r;
  r.reserve(s.size() + s.size() / 8);
  r.append(s.data(), ascii);
  for (char c : s.substr(ascii)) AppendUtf8(r, ToUnicode(static_cast<unsigned char>(c)));
  return r;
}

std::string Utf8ToAnsi(std::string_view s) {
  const size_t ascii = AsciiPrefix(s);
  if (ascii == s.size()) return std::string(s);
  std::string r;
  r.reserve(s.size());
  r.append(s.data(), ascii);
  for (size_t i = ascii; i < s.size();) {
    char32_t u;
    size_t n = DecodeUtf8(s, i, u);
    if (n == 0) {
      r += '?';
      ++i;
    } else {
      r += FromUnicode(u);
      i += n;
    }
  }
  return r;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t u;
    size_t n = DecodeUtf8(s, i, u);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ExternalToAnsi(std::string_view s) {
  // The bytes C3 A4 become E4 (ä), while a lone E4 is no valid UTF-8 and stays as it is.
  return IsValidUtf8(s) ? Utf8ToAnsi(s) : std::string(s);
}

std::string IntToStr(long long value) {
  // The longest value takes 20 characters with its sign. to_chars writes no terminator, so the
  // length comes from res.ptr.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty text is found at every position, and the loop below would never advance.
  if (from.empty()) return std::string(s);
  std::string r;
  size_t i = 0;
  // The search goes on behind the match in s, so inserted text isn't searched again: "aa" to "a"
  // turns "aaa" into "aa".
  for (size_t p; (p = s.find(from, i)) != std::string_view::npos; i = p + from.size()) {
    r.append(s.substr(i, p - i));
    r.append(to);
  }
  r.append(s.substr(i));
  return r;
}

std::string QuotedStr(std::string_view s) {
  std::string r;
  r.reserve(s.size() + 2);
  r += '\'';
  // Runs without a quote go whole; each quote is doubled.
  for (size_t q; (q = s.find('\'')) != std::string_view::npos; s.remove_prefix(q + 1)) {
    // Takes the quote along with the run before it; the next line adds its double.
    r.append(s.data(), q + 1);
    r += '\'';
  }
  r.append(s);
  r += '\'';
  return r;
}
