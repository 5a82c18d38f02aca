/*
 * Turns a T-SQL statement into SQLite's dialect in one pass over its tokens. A quick word scan
 * returns most statements untouched; the others go to TBridge, which first tries to read the whole
 * text as a SET statement and otherwise emits it level by level. EmitLevel copies tokens to the
 * output and asks a matcher at each word whether a known form starts there; parenthesised parts
 * and the arguments of rewritten calls go back through Emit. Matchers work on half-open token
 * ranges and refuse a shape they don't know, whereupon the tokens are copied as they stand.
 */
#include "uSQLiteDialect.h"

#include <charconv>
#include <climits>
#include <vector>

#include "uSQLTokens.h"

namespace {

using Kind = TSQLTokenKind;

// Most statements (the importer's inserts) need no rewriting; this test
// spares them the tokenizing. Every form the bridge rewrites starts with one
// of these words as a whole Word token, so only whole words are compared; a
// hit inside a literal only costs the slow path. It runs on every statement.
bool MayNeedRewrite(std::string_view s) {
  // Entries must be in lower case, and a new form needs its first word here, or its statements
  // never reach TBridge.
  static constexpr std::string_view kWords[] = {"with", "top",    "convert", "datepart",
                                                "set",  "create", "output"};
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    if (!SQLIsWordChar(static_cast<unsigned char>(s[i]))) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < n && SQLIsWordChar(static_cast<unsigned char>(s[end]))) ++end;
    const std::string_view word = s.substr(i, end - i);
    // Setting bit 0x20 lowers an ASCII capital ('T' 0x54 becomes 't' 0x74) and turns no other word
    // character into a letter, so "TOP" matches while "@top" and "stop" already differ in length.
    for (std::string_view w : kWords) {
      if (w.size() != word.size()) continue;
      size_t k = 0;
      while (k < w.size() && static_cast<char>(word[k] | 0x20) == w[k]) ++k;
      if (k == w.size()) return true;
    }
    i = end;
  }
  return false;
}

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

class TBridge {
 public:
  // A stack of open "(" pairs each ")" with the nearest one before it. In "((a)" the inner pair is
  // matched and the outer "(" keeps SIZE_MAX; a ")" with nothing open is ignored. Parentheses
  // inside literals or comments are not Symbol tokens and don't count.
  explicit TBridge(std::string_view sql) : S(sql), T(SQLTokenize(sql)), FMatch(T.size(), SIZE_MAX) {
    // Matching parentheses once, so that each look-up is constant time.
    std::vector<size_t> open;
    for (size_t i = 0; i < T.size(); ++i) {
      if (IsSym(i, '(')) open.push_back(i);
      if (IsSym(i, ')') && !open.empty()) {
        FMatch[open.back()] = i;
        open.pop_back();
      }
    }
    size_t a = NextSig(0);
    size_t b = a < T.size() ? NextSig(a + 1) : T.size();
    // Set only when the statement's first two significant tokens are CREATE TABLE, so a VARCHAR in
    // the CAST of a SELECT gets no collation.
    FCreateTable = b < T.size() && IsWord(a, "create") && IsWord(b, "table");
  }

  // True means the statement was dealt with, even if out is empty because SQLite has nothing to
  // run. On false out is untouched and the caller goes on to Translate, which is also the way of
  // an UPDATE whose SET merely passed the quick test.
  bool TrySetStatement(std::string& out) const {
    std::vector<size_t> sig;
    for (size_t i = 0; i < T.size(); ++i)
      if (T[i].Kind != Kind::Space && T[i].Kind != Kind::Comment) sig.push_back(i);
    if (!sig.empty() && IsSym(sig.back(), ';')) sig.pop_back();
    if (sig.empty() || !IsWord(sig[0], "set")) return false;
    if (sig.size() == 3 && IsWord(sig[1], "deadlock_priority") && IsWord(sig[2], "low")) {
      out.clear();
      return true;
    }
    if (sig.size() == 3 && IsWord(sig[1], "implicit_transactions") && IsWord(sig[2], "off")) {
      out.clear();
      return true;
    }
    if (sig.size() >= 2 && IsWord(sig[1], "lock_timeout")) {
      bool negative = sig.size() == 4 && IsSym(sig[2], '-');
      // num is an index into T, and 0 can stand for "no number" because the SET word itself comes
      // before any number. The lexer splits "-1" into "-" and "1", hence four tokens instead of
      // three.
      size_t num = negative ? sig[3] : (sig.size() == 3 ? sig[2] : 0);
      if (num == 0 || !IsDigits(Text(num))) return false;
      long long ms = 0;
      std::string_view digits = Text(num);
      auto res = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
      // A number too long for from_chars leaves ms at 0, which would mean no waiting at all, so
      // both kinds of overflow become the largest int: 3000000000 gives 2147483647.
      if (res.ec != std::errc() || ms > INT_MAX) ms = INT_MAX;
      if (negative) ms = INT_MAX;  // -1: wait without limit
      out = "PRAGMA busy_timeout = " + std::to_string(ms);
      return true;
    }
    return false;
  }

  std::string Translate() { return Emit(0, T.size()); }

 private:
  std::string_view Text(size_t i) const { return T[i].Text(S); }
  // An index past the last token gives false, here and in IsSym, so a result of NextSig can be
  // tested directly. Text and IsBlank have no such check and need a valid index.
  bool IsWord(size_t i, std::string_view w) const {
    return i < T.size() && SQLTokenIsWord(S, T[i], w);
  }
  bool IsSym(size_t i, char c) const { return i < T.size() && SQLTokenIsSymbol(S, T[i], c); }
  bool IsBlank(size_t i) const { return T[i].Kind == Kind::Space || T[i].Kind == Kind::Comment; }
  // Skips blanks and comments from i on; when nothing else is left before end, the result is end
  // itself.
  size_t NextSig(size_t i, size_t end = SIZE_MAX) const {
    if (end > T.size()) end = T.size();
    while (i < end && IsBlank(i)) ++i;
    return i;
  }
  // Index of the ")" matching the "(" at open before end, or SIZE_MAX.
  size_t MatchParen(size_t open, size_t end) const {
    return FMatch[open] < end ? FMatch[open] : SIZE_MAX;
  }
  // Arguments of a call: token ranges [first, last) between commas at depth 0,
  // without the blanks around them.
  std::vector<std::pair<size_t, size_t>> Args(size_t open, size_t close) const {
    // For "(datetime, f(a, b), 120)" the result has three ranges, as the comma inside f is at
    // depth 1. An empty "()" gives one empty range, so callers test first < second before they use
    // an argument.
    std::vector<std::pair<size_t, size_t>> args;
    int depth = 0;
    size_t from = open + 1;
    for (size_t i = open + 1; i <= close; ++i) {
      if (i < close && IsSym(i, '(')) ++depth;
      if (i < close && IsSym(i, ')')) --depth;
      if (i == close || (depth == 0 && IsSym(i, ','))) {
        size_t a = from, b = i;
        while (a < b && IsBlank(a)) ++a;
        while (b > a && IsBlank(b - 1)) --b;
        args.emplace_back(a, b);
        from = i + 1;
      }
    }
    return args;
  }
  bool ArgIsWord(std::pair<size_t, size_t> a, std::string_view w) const {
    return a.second == a.first + 1 && IsWord(a.first, w);
  }
  bool ArgIsNumber(std::pair<size_t, size_t> a, std::string_view n) const {
    return a.second == a.first + 1 && T[a.first].Kind == Kind::Word && Text(a.first) == n;
  }
  // VARCHAR(n) as a type argument; n on success.
  bool ArgIsVarchar(std::pair<size_t, size_t> a, std::string_view& n) const {
    size_t i = a.first;
    if (!IsWord(i, "varchar")) return false;
    size_t open = NextSig(i + 1, a.second);
    if (!IsSym(open, '(')) return false;
    size_t num = NextSig(open + 1, a.second);
    if (num >= a.second || !IsDigits(Text(num))) return false;
    size_t close = NextSig(num + 1, a.second);
    if (!IsSym(close, ')') || NextSig(close + 1, a.second) != a.second) return false;
    n = Text(num);
    return true;
  }

  // 'yyyy.mm.dd hh:nn:ss[.zzz]' (style 120, "." "-" or "/" between the date
  // parts) or 'yyyymmdd' (style 112) -> SQLite's text form, or empty.
  static std::string DateLiteral(std::string_view lit, bool style112) {
    if (lit.size() < 2 || lit.front() != '\'' || lit.back() != '\'') return {};
    std::string_view v = lit.substr(1, lit.size() - 2);
    // The length test must come first: substr shortens at the end of the text, so the "3" of
    // '2024.01.3' would otherwise pass as a two-digit day.
    auto digits = [&](size_t pos, size_t count) {
      return pos + count <= v.size() && IsDigits(v.substr(pos, count));
    };
    auto sep = [&](size_t pos) {
      return pos < v.size() && (v[pos] == '.' || v[pos] == '-' || v[pos] == '/');
    };
    auto is = [&](size_t pos, char c) { return pos < v.size() && v[pos] == c; };
    std::string r;
    if (style112) {
      if (v.size() != 8 || !IsDigits(v)) return {};
      r = std::string(v.substr(0, 4)) + "-" + std::string(v.substr(4, 2)) + "-" +
          std::string(v.substr(6, 2)) + " 00:00:00";
    } else {
      if (!(digits(0, 4) && sep(4) && digits(5, 2) && sep(7) && digits(8, 2))) return {};
      r = std::string(v.substr(0, 4)) + "-" + std::string(v.substr(5, 2)) + "-" +
          std::string(v.substr(8, 2));
      // A date alone is 10 characters and gets midnight. The time adds 9, from the blank at 10 to
      // the seconds at 18, and a fraction is a dot at 19 with one to three digits: '2024.01.31
      // 08:15:00.5' becomes '2024-01-31 08:15:00.5'.
      if (v.size() == 10) {
        r += " 00:00:00";
      } else {
        if (!(is(10, ' ') && digits(11, 2) && is(13, ':') && digits(14, 2) && is(16, ':') &&
              digits(17, 2)))
          return {};
        r += std::string(v.substr(10, 9));
        if (v.size() > 19) {
          if (!(is(19, '.') && v.size() > 20 && v.size() <= 23 && IsDigits(v.substr(20))))
            return {};
          r += std::string(v.substr(19));
        }
      }
    }
    return "'" + r + "'";
  }

  // On success the rewritten call is appended to out and next is the token after its ")". On false
  // nothing may have been appended, because EmitLevel then copies the same tokens itself.
  bool TryConvert(size_t i, size_t end, std::string& out, size_t& next) {
    size_t open = NextSig(i + 1, end);
    if (!IsSym(open, '(')) return false;
    size_t close = MatchParen(open, end);
    if (close == SIZE_MAX) return false;
    auto args = Args(open, close);
    std::string_view n;
    if (args.size() == 3 && ArgIsWord(args[0], "datetime") && args[1].second == args[1].first + 1 &&
        T[args[1].first].Kind == Kind::String &&
        (ArgIsNumber(args[2], "120") || ArgIsNumber(args[2], "112"))) {
      std::string lit = DateLiteral(Text(args[1].first), ArgIsNumber(args[2], "112"));
      if (lit.empty()) return false;
      out += lit;
    } else if (args.size() == 2 && ArgIsVarchar(args[0], n) && args[1].first < args[1].second) {
      out += "substr(CAST(" + Emit(args[1].first, args[1].second) + " AS TEXT),1," +
             std::string(n) + ")";
    } else if (args.size() == 3 && ArgIsVarchar(args[0], n) && n == "8" &&
               args[1].first < args[1].second && ArgIsNumber(args[2], "112")) {
      out += "strftime('%Y%m%d'," + Emit(args[1].first, args[1].second) + ")";
    } else {
      return false;
    }
    next = close + 1;
    return true;
  }

  // strftime gives text, "01" for January; the cast makes it the number 1, as DATEPART returns.
  // Other parts than year and month are refused.
  bool TryDatePart(size_t i, size_t end, std::string& out, size_t& next) {
    size_t open = NextSig(i + 1, end);
    if (!IsSym(open, '(')) return false;
    size_t close = MatchParen(open, end);
    if (close == SIZE_MAX) return false;
    auto args = Args(open, close);
    if (args.size() != 2 || args[1].first >= args[1].second) return false;
    const char* fmt = ArgIsWord(args[0], "year")    ? "%Y"
                      : ArgIsWord(args[0], "month") ? "%m"
                                                    : nullptr;
    if (!fmt) return false;
    out += std::string("CAST(strftime('") + fmt + "'," + Emit(args[1].first, args[1].second) +
           ") AS INTEGER)";
    next = close + 1;
    return true;
  }

  // "with ( nolock )" / "with ( rowlock )" starting at i; the index after it.
  size_t TableHintEnd(size_t i, size_t end) const {
    // 0 can mean "no match" in these matchers, since a match ends past its first token. A common
    // table expression, "with x as (...)", fails at the next test and stays.
    if (!IsWord(i, "with")) return 0;
    size_t open = NextSig(i + 1, end);
    if (!IsSym(open, '(')) return 0;
    size_t hint = NextSig(open + 1, end);
    if (!IsWord(hint, "nolock") && !IsWord(hint, "rowlock")) return 0;
    size_t close = NextSig(hint + 1, end);
    if (!IsSym(close, ')')) return 0;
    return close + 1;
  }

  // "TOP n" or "TOP (n)" at i: n and the index after it.
  size_t TopEnd(size_t i, size_t end, std::string_view& n) const {
    if (!IsWord(i, "top")) return 0;
    size_t k = NextSig(i + 1, end);
    // A count that is not a plain number, such as TOP (@n), is refused in both spellings.
    if (IsSym(k, '(')) {
      size_t num = NextSig(k + 1, end);
      if (num >= end || !IsDigits(Text(num))) return 0;
      size_t close = NextSig(num + 1, end);
      if (!IsSym(close, ')')) return 0;
      n = Text(num);
      return close + 1;
    }
    if (k >= end || !IsDigits(Text(k))) return 0;
    n = Text(k);
    return k + 1;
  }

  // After a VARCHAR-like type in CREATE TABLE: the index after its "(n)".
  size_t TextTypeEnd(size_t i, size_t end) const {
    if (!(IsWord(i, "varchar") || IsWord(i, "nvarchar") || IsWord(i, "char") || IsWord(i, "nchar")))
      return 0;
    // The length is optional, so a bare "varchar" ends right after its word. A column that already
    // names a collation is refused, as a second COLLATE would override the one written there.
    size_t k = i + 1;
    size_t open = NextSig(k, end);
    if (IsSym(open, '(')) {
      size_t close = MatchParen(open, end);
      if (close == SIZE_MAX) return 0;
      k = close + 1;
    }
    if (IsWord(NextSig(k, end), "collate")) return 0;
    return k;
  }

  // Tokens [from, end) as SQLite text. One call per parenthesis level, so a
  // TOP in a sub-select gets its LIMIT inside that sub-select.
  std::string Emit(size_t from, size_t end) {
    // Deeper than any statement of the program: left as it is, for the engine
    // to run or reject, instead of recursing without bound.
    if (FDepth >= kMaxDepth || from >= end)
      return from >= end
                 ? std::string()
                 : std::string(S.substr(T[from].Start,
                                        T[end - 1].Start + T[end - 1].Length - T[from].Start));
    // The statement itself runs at depth 1, which OutputEnd relies on to ignore an OUTPUT inside
    // parentheses.
    ++FDepth;
    std::string out = EmitLevel(from, end);
    --FDepth;
    return out;
  }

  // "OUTPUT INSERTED.*" / "OUTPUT DELETED.*" of an INSERT or DELETE at the
  // statement's own level: the index past it, else 0.
  size_t OutputEnd(size_t i, size_t end) const {
    // Only the star form is taken: "OUTPUT INSERTED.Id" gives 0 and stays as written.
    if (FDepth != 1 || !IsWord(i, "output")) return 0;
    const size_t which = NextSig(i + 1, end);
    if (!IsWord(which, "inserted") && !IsWord(which, "deleted")) return 0;
    const size_t dot = NextSig(which + 1, end);
    const size_t star = dot < end ? NextSig(dot + 1, end) : end;
    if (!IsSym(dot, '.') || !IsSym(star, '*')) return 0;
    return star + 1;
  }

  std::string EmitLevel(size_t from, size_t end) {
    std::string out;
    if (from < end) out.reserve(T[end - 1].Start + T[end - 1].Length - T[from].Start + 16);
    std::string_view limit;
    bool returning = false;
    bool gap = false;  // a table hint was dropped: keep words apart
    for (size_t i = from; i < end;) {
      // The blanks before a dropped hint are gone, so "a with (nolock)where" needs one put back,
      // while "a with (nolock), b" becomes "a, b".
      if (gap) {
        gap = false;
        if (!IsBlank(i) && !IsSym(i, ')') && !IsSym(i, ';') && !IsSym(i, ',') && !out.empty())
          out += ' ';
      }
      // Every form rewritten here begins with a word, a level with "(".
      if (T[i].Kind != Kind::Word && !IsSym(i, '(')) {
        out += Text(i);
        ++i;
        continue;
      }
      size_t next;
      std::string_view n;
      if ((next = TableHintEnd(i, end)) != 0) {
        while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '\r' ||
                                out.back() == '\n'))
          out.pop_back();
        gap = true;
        i = next;
        continue;
      }
      if (!returning && (next = OutputEnd(i, end)) != 0) {
        // SQLite names the rows after the statement: RETURNING *.
        returning = true;
        i = next;
        while (i < end && T[i].Kind == Kind::Space) ++i;
        continue;
      }
      // The count is held back until the level is complete, because LIMIT belongs at its end; only
      // the first TOP of a level is taken.
      if (limit.empty() && (next = TopEnd(i, end, n)) != 0) {
        limit = n;
        i = next;
        while (i < end && T[i].Kind == Kind::Space) ++i;
        continue;
      }
      if (IsWord(i, "convert") && TryConvert(i, end, out, next)) {
        i = next;
        continue;
      }
      if (IsWord(i, "datepart") && TryDatePart(i, end, out, next)) {
        i = next;
        continue;
      }
      // Column types stand inside the parentheses of CREATE TABLE, one level down, so the test
      // uses a member that holds for all levels. "Name VARCHAR(50)" becomes "Name VARCHAR(50)
      // COLLATE NOCASE", which ignores the case of ASCII letters in comparisons.
      if (FCreateTable && (next = TextTypeEnd(i, end)) != 0) {
        // VARCHAR(MAX): SQLite's type names take numbers only; TEXT is unbounded too.
        const size_t open = NextSig(i + 1, next);
        const size_t arg = NextSig(open + 1, next);
        if (IsSym(open, '(') && IsWord(arg, "max") && IsSym(NextSig(arg + 1, next), ')'))
          out += "TEXT";
        else
          out += S.substr(T[i].Start, T[next - 1].Start + T[next - 1].Length - T[i].Start);
        out += " COLLATE NOCASE";
        i = next;
        continue;
      }
      // This also serves a call whose rewriting was refused: its name is copied as a word, and
      // known forms among its arguments are still rewritten. A "(" without a partner is copied as
      // a single token below.
      if (IsSym(i, '(')) {
        size_t close = MatchParen(i, end);
        if (close != SIZE_MAX) {
          out += '(';
          out += Emit(i + 1, close);
          out += ')';
          i = close + 1;
          continue;
        }
      }
      out += Text(i);
      ++i;
    }
    // "SELECT TOP 10 a FROM t;" has become "SELECT a FROM t;" by now, and the insertion before the
    // ";" makes it "SELECT a FROM t LIMIT 10;". In a sub-select the text ends before its ")", so
    // the LIMIT lands inside.
    if (!limit.empty() || returning) {
      // Before trailing blanks and a final ";".
      size_t cut = out.size();
      while (cut > 0 && (out[cut - 1] == ' ' || out[cut - 1] == '\t' || out[cut - 1] == '\r' ||
                         out[cut - 1] == '\n' || out[cut - 1] == ';'))
        --cut;
      out.insert(cut, (limit.empty() ? std::string() : " LIMIT " + std::string(limit)) +
                          (returning ? " RETURNING *" : ""));
    }
    return out;
  }

  // S is only a view, as are the texts cut from it, so the statement must outlive the bridge.
  // FMatch is sized from T in the constructor and must stay declared after it.
  std::string_view S;
  std::vector<TSQLToken> T;
  std::vector<size_t> FMatch;  // per "(" token: its ")" or SIZE_MAX
  bool FCreateTable = false;
  static constexpr int kMaxDepth = 64;
  int FDepth = 0;
};

}  // namespace

// The result refers to one of the two arguments and lives no longer than they do. They must be
// different strings, since buffer is cleared while the bridge still reads statement.
const std::string& TSqlToSQLite(const std::string& statement, std::string& buffer) {
  if (!MayNeedRewrite(statement)) return statement;
  TBridge bridge(statement);
  buffer.clear();
  if (!bridge.TrySetStatement(buffer)) buffer = bridge.Translate();
  return buffer;
}

std::string TSqlToSQLite(std::string_view statement) {
  // The other overload may return a reference to either local string; returning by value copies
  // the text before both are destroyed.
  const std::string text(statement);
  std::string buffer;
  return TSqlToSQLite(text, buffer);
}
