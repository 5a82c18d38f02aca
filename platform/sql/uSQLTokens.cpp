/*
 * Cuts SQL text into tokens and builds two services on them: finding the table a SELECT reads
 * from, and putting a script on one line. A token holds only its kind, start and length, so every
 * helper needs the same text that was tokenized. Because strings, quoted names and comments are
 * single tokens, a keyword, parenthesis or line break inside them is not mistaken for one in the
 * statement itself.
 */
#include "uSQLTokens.h"

namespace {

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// Each pass consumes at least one character and starts where the last ended, so the tokens joined
// in order give back the input exactly. Malformed input raises nothing.
std::vector<TSQLToken> SQLTokenize(std::string_view sql) {
  std::vector<TSQLToken> tokens;
  tokens.reserve(sql.size() / 3 + 4);
  const size_t n = sql.size();
  size_t i = 0;
  while (i < n) {
    const size_t start = i;
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    TSQLTokenKind kind;
    if (IsSpace(c)) {
      while (i < n && IsSpace(static_cast<unsigned char>(sql[i]))) ++i;
      kind = TSQLTokenKind::Space;
    } else if (SQLIsWordChar(c)) {
      while (i < n && SQLIsWordChar(static_cast<unsigned char>(sql[i]))) ++i;
      kind = TSQLTokenKind::Word;
    } else if (c == '\'') {
      ++i;
      while (i < n) {
        if (sql[i] == '\'') {
          // A doubled quote stays inside the literal: 'it''s' is one token of 7 characters. An
          // unclosed literal runs to the end of the text.
          if (i + 1 < n && sql[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      kind = TSQLTokenKind::String;
    } else if (c == '"' || c == '[') {
      const char close = c == '"' ? '"' : ']';
      ++i;
      while (i < n) {
        if (sql[i] == close) {
          if (i + 1 < n && sql[i + 1] == close) {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      kind = TSQLTokenKind::QuotedName;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // As in SQLite: to the line feed; a carriage return is part of it.
      while (i < n && sql[i] != '\n') ++i;
      kind = TSQLTokenKind::Comment;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      kind = TSQLTokenKind::Comment;
    } else {
      ++i;
      kind = TSQLTokenKind::Symbol;
    }
    tokens.push_back({kind, start, i - start});
  }
  return tokens;
}

bool SQLTokenIsWord(std::string_view sql, const TSQLToken& t, std::string_view w) {
  if (t.Kind != TSQLTokenKind::Word || t.Length != w.size()) return false;
  for (size_t k = 0; k < w.size(); ++k)
    if (LowerAscii(sql[t.Start + k]) != LowerAscii(w[k])) return false;
  return true;
}

bool SQLTokenIsSymbol(std::string_view sql, const TSQLToken& t, char c) {
  // A symbol token is always one character long, so comparing the first is enough; "<=" arrives as
  // two tokens.
  return t.Kind == TSQLTokenKind::Symbol && sql[t.Start] == c;
}

std::string SQLSelectTableName(std::string_view select) {
  const std::vector<TSQLToken> tokens = SQLTokenize(select);
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const TSQLToken& t = tokens[i];
    if (SQLTokenIsSymbol(select, t, '(')) ++depth;
    if (SQLTokenIsSymbol(select, t, ')')) --depth;
    // Only a FROM outside parentheses counts: SELECT (SELECT a FROM b) FROM c yields c.
    if (depth != 0 || !SQLTokenIsWord(select, t, "from")) continue;
    std::string name;
    size_t k = i + 1;
    while (k < tokens.size() &&
           (tokens[k].Kind == TSQLTokenKind::Space || tokens[k].Kind == TSQLTokenKind::Comment))
      ++k;
    // A dotted name: part (. part)*
    while (k < tokens.size() &&
           (tokens[k].Kind == TSQLTokenKind::Word || tokens[k].Kind == TSQLTokenKind::QuotedName)) {
      name += tokens[k].Text(select);
      // The dot must follow directly, with another token after it. Quoting is kept, so dbo.[T]
      // comes back as dbo.[T].
      if (k + 2 < tokens.size() && SQLTokenIsSymbol(select, tokens[k + 1], '.')) {
        name += '.';
        k += 2;
      } else {
        break;
      }
    }
    return name;
  }
  return {};
}

std::string SQLScriptLine(std::string_view sql) {
  std::string out;
  out.reserve(sql.size() + 2);
  for (const TSQLToken& t : SQLTokenize(sql)) {
    std::string_view text = t.Text(sql);
    switch (t.Kind) {
      case TSQLTokenKind::Space:
        for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
        break;
      case TSQLTokenKind::String:
        if (text.find_first_of("\r\n") == std::string_view::npos) {
          out += text;
        } else {
          // 'a<CR><LF>b' -> 'a'||char(13)||char(10)||'b'
          for (char c : text) {
            if (c == '\r')
              out += "'||char(13)||'";
            else if (c == '\n')
              out += "'||char(10)||'";
            else
              out += c;
          }
        }
        break;
      case TSQLTokenKind::Comment:
        // On a single line a "--" comment would swallow whatever follows, so it becomes a block
        // comment.
        if (text.substr(0, 2) == "--") {
          // A "*/" inside would end the block comment early.
          out += "/*";
          for (size_t i = 2; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '/' && out.back() == '*') out += ' ';
            out += c == '\r' ? ' ' : c;
          }
          out += "*/";
        } else {
          for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
        }
        break;
      default:
        out += text;
        break;
    }
  }
  // Trailing blanks go and the line ends in a semicolon: "SELECT 1 " gives "SELECT 1;", and empty
  // input gives ";".
  size_t end = out.find_last_not_of(" \t");
  if (end == std::string::npos || out[end] != ';') {
    out.erase(end == std::string::npos ? 0 : end + 1);
    out += ';';
  } else {
    out.erase(end + 1);
  }
  return out;
}
