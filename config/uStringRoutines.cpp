/*
 * Cuts, counts and replaces parts of a text without changing the caller's copy, so the calls
 * depend on no order. Single characters are tested against TSysCharSet, a bit set indexed by byte
 * value, while GetToken searches for a whole separator text. ReplaceMacros runs ReplaceMacro once
 * per name, feeding each result into the next pass.
 */
#include "uStringRoutines.h"

#include "uAnsi.h"

TSysCharSet::TSysCharSet(std::initializer_list<char> chars) {
  // Without the cast, a character above 127 would become a negative number where char is signed,
  // and then an index outside the 256 bits.
  for (char c : chars) FBits.set(static_cast<unsigned char>(c));
}

TSysCharSet::TSysCharSet(std::string_view chars) {
  for (char c : chars) FBits.set(static_cast<unsigned char>(c));
}

std::string ReplaceMacro(std::string_view text, std::string_view name, std::string_view value) {
  std::string pattern = "%" + std::string(name) + "%";
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // The length test keeps substr from returning a shortened piece near the end. For name "x",
    // "a%X%b" copies "a", replaces three characters and copies "b".
    if (text.size() - i >= pattern.size() &&
        AnsiSameText(text.substr(i, pattern.size()), pattern)) {
      result += value;
      i += pattern.size();
    } else {
      result += text[i++];
    }
  }
  return result;
}

std::string ReplaceMacros(std::string_view text, const std::vector<std::string>& names,
                          const std::vector<std::string>& values) {
  std::string result(text);
  // Later names also see inserted values: names A and B with values "%B%" and "1" turn "%A%" into
  // "1".
  for (size_t i = 0; i < names.size() && names[i] != cMacroListEnd; ++i)
    result = ReplaceMacro(result, names[i], i < values.size() ? values[i] : std::string());
  return result;
}

std::string GetToken(std::string_view text, std::string_view separator, int n) {
  std::string rest = Trim(text);
  std::string result;
  int k = 1;
  size_t p;
  while (n >= 1 && (p = AnsiPosText(separator, rest)) != 0) {
    // A separator at the front is dropped without counting. With ",a,,b" and n = 2, "," goes, "a,"
    // raises k to 2, the next "," goes and "b" remains.
    if (p == 1) {
      rest.erase(0, separator.size());
    } else if (k == n) {
      result = rest.substr(0, p - 1);
      break;
    } else {
      rest.erase(0, p - 1 + separator.size());
      ++k;
    }
  }
  // The last token has no separator behind it, so it is whatever remains, provided the count has
  // reached n.
  if (result.empty() && !rest.empty() && k == n) result = rest;
  return result;
}

std::string ReplaceChars(std::string_view text, const TSysCharSet& set, char c) {
  std::string result(text);
  for (char& ch : result)
    if (set.Contains(ch)) ch = c;
  return result;
}

int32_t LastPos(std::string_view sub, std::string_view text) {
  if (sub.empty() || text.empty() || sub.size() > text.size()) return 0;
  size_t p = text.rfind(sub);
  return p == std::string_view::npos ? 0 : static_cast<int32_t>(p + 1);
}

bool AllCharsInSet(std::string_view text, const TSysCharSet& set) {
  if (text.empty()) return false;
  for (char c : text)
    if (!set.Contains(c)) return false;
  return true;
}

int32_t NextCharInSet(std::string_view text, int32_t start, const TSysCharSet& set) {
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = start < 1 ? 1 : start;
  if (start >= length) return start;
  while (i < length && !set.Contains(text[static_cast<size_t>(i - 1)])) ++i;
  return i;
}

std::string DeleteCopy(std::string_view text, int32_t index, int32_t count) {
  std::string result(text);
  if (index < 1 || static_cast<size_t>(index) > result.size() || count < 1) return result;
  result.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
  return result;
}

int32_t CountWordsBySet(std::string_view text, const TSysCharSet& set) {
  int32_t count = 0;
  bool inWord = false;
  for (char c : text) {
    // A word is counted at its first character, so "a,,b" with "," in the set gives 2.
    if (set.Contains(c)) {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++count;
    }
  }
  return count;
}

std::string ExtractWordBySet(std::string_view text, int32_t n, const TSysCharSet& set) {
  std::string rest = Trim(text);
  size_t i = 1;
  int32_t k = 1;
  while (i <= rest.size() && n >= 1) {
    if (!set.Contains(rest[i - 1])) {
      // A word that ends the text meets no delimiter and is returned here. If it is not the n-th,
      // the loop runs out and the result is empty.
      if (i == rest.size() && k == n) return rest;
      ++i;
    } else if (i == 1) {
      rest.erase(0, 1);
    } else if (k == n) {
      return rest.substr(0, i - 1);
    } else {
      rest.erase(0, i);
      i = 1;
      ++k;
    }
  }
  return std::string();
}
