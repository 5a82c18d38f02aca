#pragma once
// Text routines shared by the framework, on Windows-1252 text with 1-based
// positions. "Trimmed" means blanks and control characters removed at both
// ends. None keeps state or raises.

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A set of 8-bit characters.
class TSysCharSet {
 public:
  TSysCharSet() = default;
  TSysCharSet(std::initializer_list<char> chars);
  // Every character of the text (so "_" or std::string_view("\0", 1)).
  TSysCharSet(std::string_view chars);
  TSysCharSet(const char* chars) : TSysCharSet(std::string_view(chars)) {}
  bool Contains(char c) const { return FBits.test(static_cast<unsigned char>(c)); }

 private:
  std::bitset<256> FBits;
};

// The terminator entry of the name list of ReplaceMacros: one character of code 0.
inline const std::string cMacroListEnd(1, '\0');

// Every "%" + name + "%" replaced by value, letter case ignored, left to right
// over the original text (inserted values are not searched). An empty name
// replaces every "%%".
std::string ReplaceMacro(std::string_view text, std::string_view name, std::string_view value);
// ReplaceMacro with names[i] and values[i] for i = 0, 1, ... up to the entry
// cMacroListEnd in names (or the end of names). A missing value is empty.
std::string ReplaceMacros(std::string_view text, const std::vector<std::string>& names,
                          const std::vector<std::string>& values);
// The n-th token (from 1) of the trimmed text split at separator (found with
// letter case ignored). Leading and repeated separators make no empty tokens;
// tokens are not trimmed. Empty for n < 1 or too few tokens; an empty
// separator gives the whole trimmed text for n = 1.
std::string GetToken(std::string_view text, std::string_view separator, int n);
// Every character of the set replaced by c.
std::string ReplaceChars(std::string_view text, const TSysCharSet& set, char c);
// Position of the last occurrence of sub in text (letter case counts); 0 when
// there is none or either text is empty.
int32_t LastPos(std::string_view sub, std::string_view text);
// True when text is not empty and every character is in the set.
bool AllCharsInSet(std::string_view text, const TSysCharSet& set);
// The first position from start on, below the last character, whose character
// is in the set; otherwise the length of text, or start when start is at or
// beyond the length.
int32_t NextCharInSet(std::string_view text, int32_t start, const TSysCharSet& set);
// text with count characters removed from index; index < 1 or beyond the end,
// or count < 1, leaves it unchanged; a count past the end removes to the end.
std::string DeleteCopy(std::string_view text, int32_t index, int32_t count);
// The number of words, a word being a maximal run of characters outside the
// set. The text is not trimmed, so blanks between two delimiters are a word.
int32_t CountWordsBySet(std::string_view text, const TSysCharSet& set);
// The n-th word (from 1) of the trimmed text; leading delimiters are skipped and
// runs of delimiters count as one. Empty for n < 1 or too few words.
std::string ExtractWordBySet(std::string_view text, int32_t n, const TSysCharSet& set);
