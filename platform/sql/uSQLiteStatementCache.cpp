#include "uSQLiteStatementCache.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "uADODB.h"
#include "uSQLTokens.h"

namespace {

using Kind = TSQLTokenKind;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Bytes that continue a word for the token scanner (SQLite's identifier
// characters and the parameter marks @ # $).
bool IsWordByte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(ch) || c == '_' || c == '$' ||
         c == '@' || c == '#' || c >= 0x80;
}

bool IsWordByteAt(std::string_view s, size_t i) {
  return i < s.size() && IsWordByte(s[i]);
}

bool IsBlank(const TSQLToken& t) {
  return t.Kind == Kind::Space || t.Kind == Kind::Comment;
}

// What a word means for the shape; most words are names and mean nothing.
enum class TWord {
  Name,
  Statement,  // INSERT, UPDATE, DELETE, REPLACE
  Select,
  From,
  Distinct,
  Operator,   // an expression begins after it, so a "-" there is a sign
  Escape,     // LIKE's escape character: SQLite uses an index for a prefix only with a literal
  Returning,  // only "RETURNING *" at the end: a literal after it would name a column
  TextOnly    // a bound value would change its meaning, or SQLite reads it as a constant
};

// Called for every word of every statement: a switch on the length, then a
// comparison of the lower-cased letters.
TWord Classify(std::string_view w) {
  constexpr size_t kLongest = 9;
  const size_t n = w.size();
  if (n < 2 || n > kLongest) return TWord::Name;
  char lower[kLongest];
  for (size_t i = 0; i < n; ++i) {
    const char c = w[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return TWord::Name;
    lower[i] = static_cast<char>(c | 0x20);
  }
  const std::string_view word(lower, n);
  struct TEntry {
    std::string_view Word;
    TWord Role;
  };
  auto find = [&](std::initializer_list<TEntry> words) {
    for (const TEntry& e : words)
      if (e.Word == word) return e.Role;
    return TWord::Name;
  };
  constexpr TWord S = TWord::Statement, O = TWord::Operator, T = TWord::TextOnly;
  switch (n) {
    case 2:
      return find({{"or", O}, {"is", O}, {"on", O}, {"by", O}, {"in", O}});
    case 3:
      return find({{"and", O}, {"not", O}, {"set", O}, {"all", O}});
    case 4:
      return find({{"from", TWord::From},
                   {"over", T},
                   {"like", O},
                   {"glob", O},
                   {"when", O},
                   {"then", O},
                   {"else", O},
                   {"case", O}});
    case 5:
      return find({{"where", O}, {"limit", T}, {"order", T}, {"group", T}, {"match", O}});
    case 6:
      switch (word[0]) {
        case 'i':
          return find({{"insert", S}});
        case 'u':
          return find({{"update", S}});
        case 'd':
          return find({{"delete", S}});
        case 's':
          return find({{"select", TWord::Select}});
        case 'v':
          return find({{"values", O}});
        case 'o':
          return find({{"offset", T}});
        case 'w':
          return find({{"window", T}});
        case 'r':
          return find({{"regexp", O}, {"return", O}});
        case 'h':
          return find({{"having", O}});
        case 'e':
          return find({{"escape", TWord::Escape}, {"exists", O}});
        default:
          return TWord::Name;
      }
    case 7:
      return find({{"replace", S}, {"between", O}});
    case 8:
      return find({{"distinct", TWord::Distinct}});
    default:
      return find({{"returning", TWord::Returning}});
  }
}

// word equals lower (a lower-case word) without regard to case.
bool IsWordNoCase(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (static_cast<char>(word[i] | 0x20) != lower[i]) return false;
  return true;
}

// The end of the number that starts at i, in SQLite's literal syntax: digits
// with an optional fraction and exponent, or a fraction alone. npos for a hex
// number or a number that runs into a word (SQLite rejects those or reads
// them otherwise). real tells a fraction or an exponent.
size_t NumberEnd(std::string_view s, size_t i, bool& real) {
  real = false;
  while (i < s.size() && IsDigit(s[i])) ++i;
  if (i < s.size() && s[i] == '.') {
    real = true;
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t k = i + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < s.size() && IsDigit(s[k])) {
      real = true;
      i = k;
      while (i < s.size() && IsDigit(s[i])) ++i;
    }
  }
  return IsWordByteAt(s, i) ? std::string_view::npos : i;
}

// The body of a quoted literal with its doubled quotes undone (into unquoted,
// when it holds any); false for a lone quote.
bool UnquotedText(std::string_view body, std::string& unquoted, std::string_view& text) {
  text = body;
  if (body.find('\'') == std::string_view::npos) return true;
  const size_t from = unquoted.size();
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\'') {
      if (i + 1 >= body.size() || body[i + 1] != '\'') return false;
      ++i;
    }
    unquoted += body[i];
  }
  text = std::string_view(unquoted).substr(from);
  return true;
}

// Digits as a whole number within 64 bits; false beyond, where SQLite reads a
// real (left to the text).
bool WholeNumber(std::string_view digits, bool negative, int64_t& value) {
  uint64_t magnitude = 0;
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (res.ec != std::errc() || magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace

bool SQLiteLiteral(std::string_view text, TSQLiteShape::TLiteral& literal, std::string& unquoted) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return false;
  if (text.front() == '\'') {
    if (text.size() < 2 || text.back() != '\'') return false;
    literal = {TSQLiteShape::TKind::Text, {}};
    return UnquotedText(text.substr(1, text.size() - 2), unquoted, literal.Text);
  }
  const bool negative = text.front() == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty() || !(IsDigit(digits.front()) || digits.front() == '.')) return false;
  bool real = false;
  if (NumberEnd(digits, 0, real) != digits.size()) return false;
  if (real) {
    literal = {TSQLiteShape::TKind::Real, digits};
    literal.Negative = negative;
    return true;
  }
  literal = {TSQLiteShape::TKind::Integer, digits};
  return WholeNumber(digits, negative, literal.Integer);
}

TSQLiteAffinity SQLiteAffinity(std::string_view declaredType) {
  std::string type(declaredType);
  for (char& c : type)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto has = [&type](const char* part) { return type.find(part) != std::string::npos; };
  if (has("INT")) return TSQLiteAffinity::Integer;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return TSQLiteAffinity::Text;
  if (has("BLOB") || type.find_first_not_of(" \t\r\n") == std::string::npos)
    return TSQLiteAffinity::Blob;
  if (has("REAL") || has("FLOA") || has("DOUB")) return TSQLiteAffinity::Real;
  return TSQLiteAffinity::Numeric;
}

bool SQLiteStoredValue(std::string_view literal, TSQLiteAffinity affinity,
                       TADOConnection::TValueView& value, std::string& unquoted) {
  unquoted.clear();
  TSQLiteShape::TLiteral l{TSQLiteShape::TKind::Text, {}};
  if (!SQLiteLiteral(literal, l, unquoted)) return false;
  value = {};
  switch (l.Kind) {
    case TSQLiteShape::TKind::Text:
      if (affinity != TSQLiteAffinity::Text && affinity != TSQLiteAffinity::Blob) return false;
      value.Type = Variant::Type::String;
      value.Text = l.Text;
      return true;
    case TSQLiteShape::TKind::Integer:
      if (affinity == TSQLiteAffinity::Text) return false;
      if (affinity == TSQLiteAffinity::Real) {
        value.Type = Variant::Type::Float;
        value.Float = static_cast<double>(l.Integer);
      } else {
        value.Type = Variant::Type::Integer;
        value.Integer = l.Integer;
      }
      return true;
    case TSQLiteShape::TKind::Real: {
      if (affinity != TSQLiteAffinity::Real && affinity != TSQLiteAffinity::Blob) return false;
      double v = 0;
      if (!SQLiteDecimalReal(l.Text, v)) return false;
      value.Type = Variant::Type::Float;
      value.Float = l.Negative ? -v : v;
      return true;
    }
  }
  return false;
}

bool SQLiteStatementShape(std::string_view s, TSQLiteShape& shape) {
  shape.Text.clear();
  shape.Literals.clear();
  shape.Unquoted.clear();
  shape.Unquoted.reserve(s.size());
  shape.Text.reserve(s.size());
  // SQLite ends a statement text at a NUL; a bound text would carry it.
  if (s.find('\0') != std::string_view::npos) return false;
  const std::vector<TSQLToken> tokens = SQLTokenize(s);

  size_t k = 0;
  while (k < tokens.size() && IsBlank(tokens[k])) ++k;
  if (k == tokens.size() || tokens[k].Kind != Kind::Word) return false;
  const TWord verb = Classify(tokens[k].Text(s));
  if (verb != TWord::Statement && verb != TWord::Select) return false;

  // Per parenthesis level, a bit: inside a SELECT's result columns (before
  // its FROM).
  uint64_t resultColumns = 0;
  int depth = 0;
  int openResultColumns = 0;
  bool operandEnded = false;  // the last significant token ends an operand
  size_t sign = SIZE_MAX;     // the token of a "-" that is a sign, not a subtraction
  bool afterDistinct = false;
  bool afterEscape = false;
  // For an integer that is a whole operand of AND/OR ("x OR 1"): SQLite folds
  // it when it reads the text; bound, the other operand runs and may fail.
  bool afterLogic = false;      // the last significant token is a logical AND/OR
  bool beforeOperand = true;    // ... or a token after which an operand begins on its own
  bool betweenPending = false;  // the next AND belongs to a BETWEEN
  bool ended = false;           // after a ";"
  size_t copied = 0;            // s[0, copied) is in shape.Text

  auto literal = [&](size_t start, size_t end, TSQLiteShape::TLiteral value) {
    shape.Text.append(s, copied, start - copied);
    shape.Text += '?';
    copied = end;
    shape.Literals.push_back(value);
  };

  for (; k < tokens.size(); ++k) {
    const TSQLToken& t = tokens[k];
    if (IsBlank(t)) continue;
    if (ended) return false;  // a second statement
    const char first = s[t.Start];
    const bool number = (t.Kind == Kind::Word && IsDigit(first)) ||
                        (t.Kind == Kind::Symbol && first == '.' && t.Start + 1 < s.size() &&
                         IsDigit(s[t.Start + 1]));

    if (number) {
      if (openResultColumns > 0) return false;
      // "t.5" or "x.5": a dot after a name is no number.
      if (k > 0 && tokens[k - 1].Start + tokens[k - 1].Length == t.Start &&
          (tokens[k - 1].Kind == Kind::Word || tokens[k - 1].Kind == Kind::QuotedName ||
           SQLTokenIsSymbol(s, tokens[k - 1], ')') || SQLTokenIsSymbol(s, tokens[k - 1], '.')))
        return false;
      bool real = false;
      const size_t end = NumberEnd(s, t.Start, real);
      if (end == std::string_view::npos) return false;
      // A sign belongs to the literal, as SQLite codes "-5" and "-0.0": only
      // blanks between it and the digits.
      size_t start = t.Start;
      bool negative = false;
      if (sign != SIZE_MAX) {
        bool onlySpace = true;
        for (size_t p = sign + 1; p < k; ++p)
          if (tokens[p].Kind != Kind::Space) onlySpace = false;
        if (onlySpace) {
          start = tokens[sign].Start;
          negative = true;
        }
      }
      if (!real && (afterLogic || beforeOperand)) {
        // The next significant token after the literal.
        size_t next = k + 1;
        while (next < tokens.size() && (tokens[next].Start < end || IsBlank(tokens[next]))) ++next;
        bool nextLogic = false, nextEnds = next == tokens.size();
        if (!nextEnds) {
          const TSQLToken& n = tokens[next];
          const std::string_view w = n.Text(s);
          nextLogic = n.Kind == Kind::Word &&
                      (IsWordNoCase(w, "or") || (IsWordNoCase(w, "and") && !betweenPending));
          nextEnds = SQLTokenIsSymbol(s, n, ')') || SQLTokenIsSymbol(s, n, ';');
        }
        if ((afterLogic && (nextLogic || nextEnds)) || (beforeOperand && nextLogic)) {
          // Stays in the text, an operand like any other.
          while (k + 1 < tokens.size() && tokens[k + 1].Start < end) ++k;
          operandEnded = true;
          sign = SIZE_MAX;
          afterDistinct = afterEscape = afterLogic = beforeOperand = false;
          continue;
        }
      }
      TSQLiteShape::TLiteral value{real ? TSQLiteShape::TKind::Real : TSQLiteShape::TKind::Integer,
                                   s.substr(t.Start, end - t.Start)};
      if (real) {
        value.Negative = negative;
      } else {
        if (!WholeNumber(s.substr(t.Start, end - t.Start), negative, value.Integer)) return false;
      }
      literal(start, end, value);
      afterEscape = afterLogic = beforeOperand = false;
      // The literal may span several tokens ("1.5e-3").
      while (k + 1 < tokens.size() && tokens[k + 1].Start < end) ++k;
      operandEnded = true;
      sign = SIZE_MAX;
      afterDistinct = false;
      continue;
    }

    bool endsOperand = true;
    size_t nextSign = SIZE_MAX;
    bool nextDistinct = false;
    bool nextEscape = false;
    bool nextLogic = false;
    bool nextBeforeOperand = false;

    switch (t.Kind) {
      case Kind::String: {
        if (openResultColumns > 0) return false;
        // X'..', N'..': a blob or a prefixed literal.
        if (k > 0 && tokens[k - 1].Kind == Kind::Word &&
            tokens[k - 1].Start + tokens[k - 1].Length == t.Start)
          return false;
        const size_t end = t.Start + t.Length;
        if (IsWordByteAt(s, end)) return false;
        // Terminated, with '' inside for a quote.
        std::string_view body = s.substr(t.Start + 1, t.Length - 1);
        if (body.empty() || body.back() != '\'') return false;
        body.remove_suffix(1);
        if (afterEscape) break;  // stays in the text
        std::string_view text;
        if (!UnquotedText(body, shape.Unquoted, text)) return false;
        literal(t.Start, end, {TSQLiteShape::TKind::Text, text});
        break;
      }
      case Kind::Symbol:
        endsOperand = first == ')';
        switch (first) {
          case ';':
            ended = true;
            break;
          case '-':
            if (!operandEnded) nextSign = k;
            break;
          case '?':
          case ':':
          case '`':  // a quoted name the token scanner does not know
            return false;
          case '(':
            nextBeforeOperand = true;
            if (++depth >= 64) return false;
            resultColumns &= ~(uint64_t{1} << depth);
            break;
          case ')':
            if (depth > 0) {
              if (resultColumns & (uint64_t{1} << depth)) --openResultColumns;
              --depth;
            }
            break;
          default:
            break;
        }
        break;
      case Kind::Word: {
        std::string_view word = t.Text(s);
        // Parameters of the statement's own.
        if (first == '$') return false;
        for (char c : word)
          if (c == '@' || c == '#') return false;
        const TWord role = Classify(word);
        if (role == TWord::TextOnly) return false;
        if (role == TWord::Returning) {
          size_t next = k + 1;
          while (next < tokens.size() && IsBlank(tokens[next])) ++next;
          if (next == tokens.size() || !SQLTokenIsSymbol(s, tokens[next], '*')) return false;
          for (++next; next < tokens.size(); ++next)
            if (!IsBlank(tokens[next]) && !SQLTokenIsSymbol(s, tokens[next], ';')) return false;
        }
        endsOperand = role != TWord::Operator && role != TWord::Escape && role != TWord::Select &&
                      role != TWord::Distinct;
        const uint64_t level = uint64_t{1} << depth;
        if (role == TWord::Select && !(resultColumns & level)) {
          resultColumns |= level;
          ++openResultColumns;
        } else if (role == TWord::From && (resultColumns & level) && !afterDistinct) {
          // "x IS DISTINCT FROM y" is no FROM clause.
          resultColumns &= ~level;
          --openResultColumns;
        }
        nextDistinct = role == TWord::Distinct;
        nextEscape = role == TWord::Escape;
        if (role == TWord::Operator) {
          if (IsWordNoCase(word, "between")) {
            betweenPending = true;
          } else if (IsWordNoCase(word, "and") && betweenPending) {
            betweenPending = false;
          } else if (IsWordNoCase(word, "and") || IsWordNoCase(word, "or")) {
            nextLogic = nextBeforeOperand = true;
          } else {
            for (const char* w : {"where", "on", "when", "not", "having"})
              if (IsWordNoCase(word, w)) nextBeforeOperand = true;
          }
        }
        break;
      }
      default:
        break;
    }
    operandEnded = endsOperand;
    sign = nextSign;
    afterDistinct = nextDistinct;
    afterEscape = nextEscape;
    afterLogic = nextLogic;
    beforeOperand = nextBeforeOperand;
  }
  shape.Text.append(s, copied, s.size() - copied);
  return true;
}

// ---------------------------------------------------------------------------

bool SQLiteDecimalReal(std::string_view text, double& value) {
  // Digits go into the significand while it stays below this; later ones
  // before the point only raise the exponent, later ones after it are dropped.
  constexpr int64_t kFull = (INT64_MAX - 9) / 10;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  const size_t n = text.size();
  int64_t s = 0;
  int shift = 0;
  bool digits = false;
  for (; i < n && digit(text[i]); ++i, digits = true) {
    if (s < kFull)
      s = s * 10 + (text[i] - '0');
    else
      ++shift;
  }
  if (i < n && text[i] == '.') {
    for (++i; i < n && digit(text[i]); ++i, digits = true) {
      if (s >= kFull) continue;
      s = s * 10 + (text[i] - '0');
      --shift;
    }
  }
  int exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool minus = i < n && text[i] == '-';
    if (i < n && (text[i] == '-' || text[i] == '+')) ++i;
    if (i == n || !digit(text[i])) return false;
    for (; i < n && digit(text[i]); ++i)
      exponent = exponent < 10000 ? exponent * 10 + (text[i] - '0') : 10000;
    if (minus) exponent = -exponent;
  }
  if (i != n || !digits) return false;
  if (s == 0) {
    value = 0.0;
    return true;
  }
  int e = exponent + shift;
  const bool down = e < 0;
  if (down) e = -e;
  // Powers of ten the significand takes exactly come off the exponent.
  for (; e > 0; --e) {
    if (down ? s % 10 != 0 : s >= INT64_MAX / 10) break;
    s = down ? s / 10 : s * 10;
  }
  if (e == 0) {
    value = static_cast<double>(s);
    return true;
  }
  if (e > 307) return false;
  // The scale is built in the steps SQLite takes (exact up to 10^27, the
  // powers of ten long double's 64 bits hold), and the product or quotient is
  // rounded to long double, then to double, as SQLite rounds it.
  long double scale = 1.0L;
  for (; e % 22 != 0; --e) scale *= 10.0L;
  for (; e > 0; e -= 22) scale *= 1.0e22L;
  const long double significand = static_cast<long double>(s);
  value = static_cast<double>(down ? significand / scale : significand * scale);
  return true;
}

bool SQLiteReadsDecimalsAsComputed(sqlite3* db) {
  // The first four are read one unit off the nearest double by SQLite 3.40,
  // and would tell a SQLite that reads otherwise; the others try the
  // significand's limit and the scale's steps.
  static constexpr std::string_view kTexts =
      "0.7434689934 0.0023286499 0.0188820524 82150.6565959902 0.1 2.5 100.0 "
      "0.3000000000000000444 9223372036854775807.5 92233720368547758.07 1e22 1e23 "
      "123.456e-40 4.5e-300 1.7976931348623157e307 0.000000000000000000000000001 "
      "12345678901234567890123456789e-50";
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT CAST(?1 AS REAL)", -1, &raw, nullptr) != SQLITE_OK)
    return false;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  for (size_t at = 0; at < kTexts.size();) {
    size_t end = kTexts.find(' ', at);
    if (end == std::string_view::npos) end = kTexts.size();
    const std::string_view text = kTexts.substr(at, end - at);
    at = end + 1;
    double computed = 0;
    if (!SQLiteDecimalReal(text, computed)) return false;
    sqlite3_reset(raw);
    if (sqlite3_bind_text(raw, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) !=
            SQLITE_OK ||
        sqlite3_step(raw) != SQLITE_ROW)
      return false;
    const double read = sqlite3_column_double(raw, 0);
    if (std::memcmp(&read, &computed, sizeof read) != 0) return false;
  }
  return true;
}

TSQLiteStatementCache::TSQLiteStatementCache(sqlite3* db, size_t capacity)
    : FDb(db), FCapacity(capacity < 1 ? 1 : capacity) {}

TSQLiteStatementCache::~TSQLiteStatementCache() = default;

sqlite3_stmt* TSQLiteStatementCache::Lookup(std::string_view key) {
  const auto it = FIndex.find(key);
  if (it == FIndex.end()) return nullptr;
  FEntries.splice(FEntries.begin(), FEntries, it->second);
  return it->second->Statement.get();
}

sqlite3_stmt* TSQLiteStatementCache::Insert(std::string_view key) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v3(FDb, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT,
                         &raw, nullptr) != SQLITE_OK)
    return nullptr;
  TStatementPtr statement(raw, sqlite3_finalize);
  // Blanks or a comment only: nothing to run.
  if (!raw) return nullptr;
  if (FEntries.size() >= FCapacity) {
    FIndex.erase(FEntries.back().Key);
    FEntries.pop_back();
  }
  FEntries.push_front({std::string(key), std::move(statement)});
  FIndex.emplace(FEntries.front().Key, FEntries.begin());
  return raw;
}

sqlite3_stmt* TSQLiteStatementCache::Prepare(std::string_view sql) {
  if (sqlite3_stmt* stmt = Lookup(sql)) return stmt;
  return Insert(sql);
}

sqlite3_stmt* TSQLiteStatementCache::CastStatement(size_t count) {
  while (FCasts.size() < count) FCasts.emplace_back(nullptr, sqlite3_finalize);
  TStatementPtr& holder = FCasts[count - 1];
  if (!holder) {
    // CAST reads a text with the routine that reads a literal in a statement.
    std::string sql = "SELECT ";
    for (size_t i = 1; i <= count; ++i)
      sql += (i > 1 ? ", CAST(?" : "CAST(?") + std::to_string(i) + " AS REAL)";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(FDb, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
        SQLITE_OK)
      return nullptr;
    holder.reset(raw);
  }
  return holder.get();
}

bool TSQLiteStatementCache::ReadsRealsAsComputed() {
  if (FRealReading == TRealReading::Unknown)
    FRealReading = SQLiteReadsDecimalsAsComputed(FDb) ? TRealReading::Computed : TRealReading::Cast;
  return FRealReading == TRealReading::Computed;
}

bool TSQLiteStatementCache::ReadReals(const std::vector<TSQLiteShape::TLiteral>& literals) {
  // Texts this SQLite is known to read as computed are computed; the others
  // of a statement are read by one cast statement (a food's values by one
  // step instead of one each), those read lately looked up.
  constexpr size_t kRealsAStatement = 64;
  FRealValues.clear();
  FUnreadReals.clear();
  // Made at the first text that is cast: where the reals are computed, never.
  const auto slotOf = [&](std::string_view text) -> TRecentReal* {
    if (text.empty() || text.size() > sizeof(TRecentReal::Text)) return nullptr;
    if (FRecentReals.empty()) FRecentReals.resize(kRecentReals);
    return &FRecentReals[std::hash<std::string_view>{}(text) % kRecentReals];
  };
  const bool computed = ReadsRealsAsComputed();
  for (const TSQLiteShape::TLiteral& l : literals) {
    if (l.Kind != TSQLiteShape::TKind::Real) continue;
    double value = 0;
    if (computed && SQLiteDecimalReal(l.Text, value)) {
      FRealValues.push_back(value);
      continue;
    }
    const TRecentReal* slot = slotOf(l.Text);
    if (slot && slot->Length == l.Text.size() &&
        std::memcmp(slot->Text, l.Text.data(), l.Text.size()) == 0) {
      FRealValues.push_back(slot->Value);
      continue;
    }
    FUnreadReals.emplace_back(FRealValues.size(), l.Text);
    FRealValues.push_back(0);
  }
  for (size_t first = 0; first < FUnreadReals.size(); first += kRealsAStatement) {
    const size_t count = std::min(kRealsAStatement, FUnreadReals.size() - first);
    sqlite3_stmt* stmt = CastStatement(count);
    if (!stmt) return false;
    bool ok = true;
    for (size_t i = 0; i < count && ok; ++i) {
      const std::string_view text = FUnreadReals[first + i].second;
      ok = sqlite3_bind_text(stmt, static_cast<int>(i) + 1, text.data(),
                             static_cast<int>(text.size()), SQLITE_STATIC) == SQLITE_OK;
    }
    ok = ok && sqlite3_step(stmt) == SQLITE_ROW;
    for (size_t i = 0; ok && i < count; ++i) {
      const auto& [at, text] = FUnreadReals[first + i];
      FRealValues[at] = sqlite3_column_double(stmt, static_cast<int>(i));
      if (TRecentReal* slot = slotOf(text)) {
        slot->Length = static_cast<uint8_t>(text.size());
        std::memcpy(slot->Text, text.data(), text.size());
        slot->Value = FRealValues[at];
      }
    }
    sqlite3_reset(stmt);
    // No view of a text outlives the call.
    sqlite3_clear_bindings(stmt);
    if (!ok) return false;
  }
  return true;
}

sqlite3_stmt* TSQLiteStatementCache::Bind(std::string_view sql) {
  if (!SQLiteStatementShape(sql, FShape)) return nullptr;
  sqlite3_stmt* stmt = Lookup(FShape.Text);
  if (!stmt) stmt = Insert(FShape.Text);
  return BindAll(stmt, FShape.Literals) ? stmt : nullptr;
}

sqlite3_stmt* TSQLiteStatementCache::BindLiterals(std::string_view sql,
                                                  const std::vector<std::string_view>& literals) {
  FShape.Literals.clear();
  FShape.Unquoted.clear();
  size_t size = 0;
  for (std::string_view l : literals) size += l.size();
  FShape.Unquoted.reserve(size);
  for (std::string_view l : literals) {
    TSQLiteShape::TLiteral literal{TSQLiteShape::TKind::Text, {}};
    if (!SQLiteLiteral(l, literal, FShape.Unquoted)) return nullptr;
    FShape.Literals.push_back(literal);
  }
  sqlite3_stmt* stmt = Prepare(sql);
  return BindAll(stmt, FShape.Literals) ? stmt : nullptr;
}

bool TSQLiteStatementCache::BindAll(sqlite3_stmt* stmt,
                                    const std::vector<TSQLiteShape::TLiteral>& literals) {
  if (!stmt || sqlite3_bind_parameter_count(stmt) != static_cast<int>(literals.size()))
    return false;
  if (!ReadReals(literals)) return false;
  size_t real = 0;
  int index = 0;
  for (const TSQLiteShape::TLiteral& l : literals) {
    ++index;
    int rc = SQLITE_OK;
    switch (l.Kind) {
      case TSQLiteShape::TKind::Text:
        // A zero length with a pointer is the empty text, not NULL.
        rc = sqlite3_bind_text(stmt, index, l.Text.data() ? l.Text.data() : "",
                               static_cast<int>(l.Text.size()), SQLITE_STATIC);
        break;
      case TSQLiteShape::TKind::Integer:
        rc = sqlite3_bind_int64(stmt, index, l.Integer);
        break;
      case TSQLiteShape::TKind::Real: {
        const double v = FRealValues[real++];
        rc = sqlite3_bind_double(stmt, index, l.Negative ? -v : v);
        break;
      }
    }
    if (rc != SQLITE_OK) return false;
  }
  return true;
}
