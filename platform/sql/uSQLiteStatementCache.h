#pragma once
// Prepared statements of the SQLite engine, reused by statement shape. The
// shape of a statement is its text with every value literal replaced by "?";
// statements that differ only in their values share one prepared statement,
// and the values are bound with the type SQLite gives the literal: a quoted
// text as text, a whole number as an integer, a number with a point or an
// exponent as the real that SQLite itself reads from it. NULL stays in the
// shape. Internal to platform_sql.
//
// Only statements whose values can be bound without changing their effect get
// a shape: one SELECT, INSERT, UPDATE, DELETE or REPLACE without parameters of
// its own, without LIMIT, OFFSET, ORDER BY, GROUP BY, windows or a RETURNING
// other than "RETURNING *", and without literals in a result column list (they
// name the columns). Any other statement, or a literal that is not plain, runs
// as text.

#include <sqlite3.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// A statement's shape and its literals, in the order of their "?".
struct TSQLiteShape {
  enum class TKind { Text, Integer, Real };
  struct TLiteral {
    TKind Kind;
    // Text: the value (quotes undone); Real: the number as written, sign
    // apart. Views into the statement or into Unquoted.
    std::string_view Text;
    int64_t Integer = 0;
    bool Negative = false;  // Real: a unary minus belongs to the literal
  };
  std::string Text;
  std::vector<TLiteral> Literals;
  // Text values whose doubled quotes were undone. Reserved before use, so
  // that the views stay valid.
  std::string Unquoted;
};

// The shape of one statement (UTF-8). False when it must run as text; shape
// holds views into sql and lives no longer than it.
bool SQLiteStatementShape(std::string_view sql, TSQLiteShape& shape);

// One value literal as a statement text writes it ('text' with doubled
// quotes, a number with an optional "-"), in the kind the shape gives it;
// false for anything else (NULL, a blob, a hex or out-of-range number, a NUL).
// Doubled quotes are undone into unquoted, which must not reallocate while
// the literal is used.
bool SQLiteLiteral(std::string_view text, TSQLiteShape::TLiteral& literal, std::string& unquoted);

// The real that SQLite 3.40 reads from a decimal number text (digits, an
// optional point with digits, an optional exponent; no sign, no blank): its
// digits as a 64-bit significand, the rest as a power of ten by which the
// significand is scaled in long double. That is about one value in five
// thousand one unit off the nearest double, and exactly what a statement
// holding the text stores. False for any other text and for an exponent
// beyond 307 (rare; the engine then reads the text itself).
bool SQLiteDecimalReal(std::string_view text, double& value);

// Whether the linked SQLite reads texts as SQLiteDecimalReal does: a set of
// texts, among them ones it reads one unit off, each read by both.
bool SQLiteReadsDecimalsAsComputed(sqlite3* db);

// The capacity of the engine's cache. A run has about 60 shapes with the
// import journal (an IN list per length); the cap only bounds odd callers.
constexpr size_t kSQLiteStatementCacheSize = 256;

// Owns the prepared statements of one connection, the most recently used
// ones up to a capacity. Statements handed out stay the cache's: the caller
// steps one and resets it (sqlite3_reset) before the cache is used again.
class TSQLiteStatementCache {
 public:
  TSQLiteStatementCache(sqlite3* db, size_t capacity);
  ~TSQLiteStatementCache();
  TSQLiteStatementCache(const TSQLiteStatementCache&) = delete;
  TSQLiteStatementCache& operator=(const TSQLiteStatementCache&) = delete;

  // The prepared statement of sql's shape with its literals bound, ready to
  // step; nullptr when sql is to run as text (no shape, or SQLite does not
  // prepare the shape: the text then gives the statement's own error). Bound
  // texts point into sql, which must outlive the steps.
  sqlite3_stmt* Bind(std::string_view sql);

  // sql with one "?" per literal, cached by its text, with the literals
  // (UTF-8, as SQLiteLiteral reads them) bound: the statement that sql with
  // the literals in place of its "?" is. nullptr when a literal is of another
  // kind (the text is to run instead) or SQLite refuses sql. The literals must
  // outlive the steps.
  sqlite3_stmt* BindLiterals(std::string_view sql, const std::vector<std::string_view>& literals);

  // The statement sql as it is (with "?" of its own), cached alike; nullptr
  // when SQLite refuses it, with the error on the connection.
  sqlite3_stmt* Prepare(std::string_view sql);

  size_t Size() const { return FEntries.size(); }

  // Whether this SQLite reads reals as SQLiteDecimalReal computes them
  // (asked once).
  bool ReadsRealsAsComputed();

 private:
  using TStatementPtr = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;
  struct TEntry {
    std::string Key;
    TStatementPtr Statement;
  };

  sqlite3_stmt* Lookup(std::string_view key);
  sqlite3_stmt* Insert(std::string_view key);
  // Binds the literals to the statement's parameters in order.
  bool BindAll(sqlite3_stmt* stmt, const std::vector<TSQLiteShape::TLiteral>& literals);
  // The reals SQLite reads from the texts of the Real literals, in their
  // order, into FRealValues (computed where SQLiteDecimalReal is what the
  // linked SQLite reads, by a cast statement otherwise); false when SQLite
  // refuses.
  bool ReadReals(const std::vector<TSQLiteShape::TLiteral>& literals);
  // SELECT CAST(?1 AS REAL), ... with count columns, prepared once.
  sqlite3_stmt* CastStatement(size_t count);

  sqlite3* FDb;
  size_t FCapacity;
  // Most recently used first; the index holds views of the entries' keys.
  std::list<TEntry> FEntries;
  std::unordered_map<std::string_view, std::list<TEntry>::iterator> FIndex;
  // The casts that read reals, by the number of texts they read (1 to 64).
  std::vector<TStatementPtr> FCasts;
  // Whether SQLiteDecimalReal is what this SQLite reads; asked at the first real.
  enum class TRealReading { Unknown, Computed, Cast } FRealReading = TRealReading::Unknown;
  std::vector<double> FRealValues;
  // The reals not among the recent ones: their place in FRealValues, their text.
  std::vector<std::pair<size_t, std::string_view>> FUnreadReals;
  // Reals read lately, one slot per hash of their text: a run writes the same
  // values many times (0, 100, ...). Small and flat on purpose: a map of every
  // text read cost a large run more in cache misses than the reads it saved.
  struct TRecentReal {
    uint8_t Length = 0;  // 0: empty
    char Text[23];
    double Value;
  };
  static constexpr size_t kRecentReals = 4096;
  std::vector<TRecentReal> FRecentReals;
  TSQLiteShape FShape;
};
