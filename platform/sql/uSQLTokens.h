#pragma once
// A lexer for the SQL texts the program sends: it tells string literals,
// quoted identifiers and comments apart from words and punctuation, so that
// rewriting code never touches the inside of a literal. Works on 8-bit text
// (Windows-1252 or UTF-8 alike: bytes above 0x7F are word characters).

#include <array>
#include <string>
#include <string_view>
#include <vector>

enum class TSQLTokenKind {
  Space,       // blanks, tabs, line ends
  Word,        // keyword, identifier or number: letters, digits, _ @ # $ and bytes > 0x7F
  String,      // '...' with '' inside; an unterminated literal runs to the end
  QuotedName,  // "..." or [...]
  Comment,     // -- to the line end, or /* ... */
  Symbol       // any other single character
};

struct TSQLToken {
  TSQLTokenKind Kind;
  size_t Start;
  size_t Length;
  std::string_view Text(std::string_view sql) const { return sql.substr(Start, Length); }
};

std::vector<TSQLToken> SQLTokenize(std::string_view sql);

// The bytes of a Word token, as a table: the lexer and the bridge's quick
// test ask it for every byte of every statement.
inline constexpr std::array<bool, 256> kSQLWordChars = [] {
  std::array<bool, 256> word{};
  for (int c = 0; c < 256; ++c)
    word[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '@' || c == '#' || c == '$' || c >= 0x80;
  return word;
}();
inline bool SQLIsWordChar(unsigned char c) {
  return kSQLWordChars[c];
}

// True when the token is the word w, letter case ignored (ASCII).
bool SQLTokenIsWord(std::string_view sql, const TSQLToken& t, std::string_view w);
// True when the token is the one character c.
bool SQLTokenIsSymbol(std::string_view sql, const TSQLToken& t, char c);

// The table of a "SELECT ... FROM table ..." statement: the name after the
// first FROM outside parentheses, quotes kept ("dbo.tbl", "[my table]").
// Empty when there is none.
std::string SQLSelectTableName(std::string_view select);

// The statement on one line for a script that the sqlite3 shell can replay:
// line ends inside literals become '...'||char(13)||char(10)||'...', line
// ends elsewhere become blanks, "--" comments become "/* */" comments, and a
// ";" ends the line.
std::string SQLScriptLine(std::string_view sql);
