// Replays a statement trace (the SQLTrace switch's file) on a SQLite
// database with the least work the engine needs for that statement stream:
// one prepared statement per statement shape, the literals bound, in the
// trace's own transactions. The floor that the import is measured against.
//   replay_trace DATABASE TRACE
// Statements run in order; one that fails is counted and the replay goes on,
// as the sqlite3 shell does. Prints statements, shapes and failures.
//
// A shape is the statement with its value literals replaced by "?": a text
// binds as text (doubled quotes undone), a whole number as an integer, a
// number with a point or an exponent as the real SQLite reads from it. A
// statement that is not a plain SELECT, INSERT, UPDATE or DELETE, or whose
// literals are not plain values (result columns, LIMIT, ORDER BY, GROUP BY),
// is prepared as it is and cached by its text.
#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool IsIdChar(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(ch) || c == '_' || c == '$' ||
         c >= 0x80;
}

bool WordIs(std::string_view word, std::string_view lower) {
  if (word.size() != lower.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(word[i])) != lower[i]) return false;
  return true;
}

struct Literal {
  enum Kind { Text, Integer, Real } kind;
  const char* text;  // Text: the value; Real: the number as written
  size_t length;
  int64_t integer;
  bool negative;
};

struct Shape {
  std::string text;
  std::string unquoted;  // reserved to the statement's length: pointers stay valid
  std::vector<Literal> literals;
};

// False when the statement is to be prepared as it is.
bool MakeShape(std::string_view s, Shape& shape) {
  shape.text.clear();
  shape.unquoted.clear();
  shape.unquoted.reserve(s.size());
  shape.literals.clear();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n && IsSpace(s[i])) ++i;
  size_t w = i;
  while (w < n && IsIdChar(s[w])) ++w;
  const std::string_view first = s.substr(i, w - i);
  if (!WordIs(first, "select") && !WordIs(first, "insert") && !WordIs(first, "update") &&
      !WordIs(first, "delete"))
    return false;
  size_t copied = 0;  // s[0, copied) is in shape.text
  auto literal = [&](size_t start, size_t end, const Literal& l) {
    shape.text.append(s.data() + copied, start - copied);
    shape.text += '?';
    copied = end;
    shape.literals.push_back(l);
  };
  bool resultColumns = false;  // between a SELECT and its FROM
  char lastSignificant = '(';  // the last character before a "-", blanks skipped
  bool afterEscape = false;    // LIKE's escape character stays a literal: SQLite then uses an index
  while (i < n) {
    const char c = s[i];
    if (c == '\'' && afterEscape) {
      const size_t end = s.find('\'', i + 1);
      if (end == std::string_view::npos) return false;
      i = end + 1;
      afterEscape = false;
      lastSignificant = 'a';
    } else if (c == '\'') {
      if (resultColumns || (i > 0 && IsIdChar(s[i - 1]))) return false;
      size_t k = i + 1;
      const char* text = s.data() + k;
      size_t length = 0;
      bool doubled = false;
      for (;; ++k) {
        const size_t q = s.find('\'', k);
        if (q == std::string_view::npos) return false;
        if (q + 1 < n && s[q + 1] == '\'') {
          doubled = true;
          k = q + 1;
          continue;
        }
        k = q;
        break;
      }
      length = k - (i + 1);
      if (doubled) {
        const size_t from = shape.unquoted.size();
        for (size_t j = i + 1; j < k; ++j) {
          shape.unquoted += s[j];
          if (s[j] == '\'') ++j;
        }
        text = shape.unquoted.data() + from;
        length = shape.unquoted.size() - from;
      }
      literal(i, k + 1, {Literal::Text, text, length, 0, false});
      i = k + 1;
      lastSignificant = 'a';
    } else if (c == '"' || c == '[') {
      const size_t end = s.find(c == '"' ? '"' : ']', i + 1);
      if (end == std::string_view::npos) return false;
      i = end + 1;
      lastSignificant = 'a';
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      if (end == std::string_view::npos) return false;
      i = end + 2;
    } else if ((IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(s[i + 1]))) &&
               (i == 0 || !IsIdChar(s[i - 1]))) {
      if (resultColumns) return false;
      size_t k = i;
      bool real = false;
      while (k < n && IsDigit(s[k])) ++k;
      if (k < n && s[k] == '.') {
        real = true;
        ++k;
        while (k < n && IsDigit(s[k])) ++k;
      }
      if (k < n && (s[k] == 'e' || s[k] == 'E')) {
        real = true;
        ++k;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        while (k < n && IsDigit(s[k])) ++k;
      }
      if (k < n && IsIdChar(s[k])) return false;  // hex, or a malformed number
      // A "-" right after "(", "," or a comparison is the literal's sign.
      const bool negative =
          i > copied && s[i - 1] == '-' &&
          std::string_view("(,=<>").find(lastSignificant) != std::string_view::npos;
      Literal l{real ? Literal::Real : Literal::Integer, s.data() + i, k - i, 0, negative};
      if (!real) {
        uint64_t v = 0;
        const auto r = std::from_chars(s.data() + i, s.data() + k, v);
        if (r.ec != std::errc() || v > static_cast<uint64_t>(INT64_MAX)) return false;
        l.integer = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
      }
      literal(negative ? i - 1 : i, k, l);
      i = k;
      lastSignificant = '0';
    } else if (IsIdChar(c)) {
      size_t k = i;
      while (k < n && IsIdChar(s[k])) ++k;
      const std::string_view word = s.substr(i, k - i);
      if (word.size() >= 4 && word.size() <= 6) {
        if (WordIs(word, "limit") || WordIs(word, "offset") || WordIs(word, "order") ||
            WordIs(word, "group"))
          return false;
        if (WordIs(word, "select")) resultColumns = true;
        if (WordIs(word, "from")) resultColumns = false;
      }
      afterEscape = WordIs(word, "escape");
      i = k;
      lastSignificant = 'a';
    } else {
      if (c == '?' || c == ':' || c == '@' || c == '#') return false;
      ++i;
      if (!IsSpace(c) && c != '-') lastSignificant = c;
    }
  }
  shape.text.append(s.data() + copied, n - copied);
  return true;
}

class Replay {
 public:
  explicit Replay(sqlite3* db) : FDb(db) {
    sqlite3_prepare_v2(db, "SELECT CAST(?1 AS REAL)", -1, &FReal, nullptr);
  }
  ~Replay() {
    for (auto& [key, stmt] : FStatements) sqlite3_finalize(stmt);
    sqlite3_finalize(FReal);
  }

  void Statement(std::string_view sql) {
    ++FCount;
    const bool shaped = MakeShape(sql, FShape);
    const std::string& key = shaped ? FShape.text : FText.assign(sql);
    sqlite3_stmt* stmt;
    auto it = FStatements.find(key);
    if (it != FStatements.end()) {
      stmt = it->second;
    } else {
      const char* tail = nullptr;
      const int rc = sqlite3_prepare_v3(FDb, key.data(), static_cast<int>(key.size()),
                                        SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
      while (tail && tail < key.data() + key.size() && (*tail == ';' || IsSpace(*tail))) ++tail;
      if (rc != SQLITE_OK || !stmt || tail != key.data() + key.size()) {
        sqlite3_finalize(stmt);
        return Text(sql);  // several statements, or one SQLite refuses as a shape
      }
      FStatements.emplace(key, stmt);
    }
    if (shaped) {
      int index = 0;
      for (const Literal& l : FShape.literals) {
        ++index;
        switch (l.kind) {
          case Literal::Text:
            sqlite3_bind_text(stmt, index, l.text, static_cast<int>(l.length), SQLITE_STATIC);
            break;
          case Literal::Integer:
            sqlite3_bind_int64(stmt, index, l.integer);
            break;
          case Literal::Real: {
            sqlite3_bind_text(FReal, 1, l.text, static_cast<int>(l.length), SQLITE_STATIC);
            sqlite3_step(FReal);
            const double v = sqlite3_column_double(FReal, 0);
            sqlite3_reset(FReal);
            sqlite3_bind_double(stmt, index, l.negative ? -v : v);
            break;
          }
        }
      }
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) Failed();
    sqlite3_reset(stmt);
  }

  size_t Count() const { return FCount; }
  size_t Shapes() const { return FStatements.size(); }
  size_t Failures() const { return FFailures; }

 private:
  void Text(std::string_view sql) {
    const std::string text(sql);
    char* error = nullptr;
    if (sqlite3_exec(FDb, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) Failed();
    sqlite3_free(error);
  }
  void Failed() { ++FFailures; }

  sqlite3* FDb;
  sqlite3_stmt* FReal = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> FStatements;
  Shape FShape;
  std::string FText;
  size_t FCount = 0;
  size_t FFailures = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: replay_trace DATABASE TRACE\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay_trace: cannot read %s\n", argv[2]);
    return 1;
  }
  // Without SQLite's memory statistics, as the program runs.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3* db = nullptr;
  // Without the connection's mutexes, as Qt's driver opens the program's.
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "replay_trace: cannot open %s: %s\n", argv[1], sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  size_t count = 0, shapes = 0, failures = 0;
  {
    Replay replay(db);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) replay.Statement(line);
    }
    count = replay.Count();
    shapes = replay.Shapes();
    failures = replay.Failures();
  }
  sqlite3_close(db);
  std::printf("%zu statements, %zu prepared, %zu failed\n", count, shapes, failures);
  return 0;
}
