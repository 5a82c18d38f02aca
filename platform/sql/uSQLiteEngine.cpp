// The SQLite engine path: statements run on the Qt driver's own sqlite3
// handle with the C API, in UTF-8, as the sqlite3 shell runs them; Qt only
// opens and closes the file. A statement is prepared once per shape and runs
// with its literals bound (uSQLiteStatementCache.h); posted rows use the same
// cache for their INSERTs.

#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

#include "uAnsi.h"
#include "uException.h"
#include "uFiles.h"
#include "uQtSqlConnection.h"
#include "uSQLEngine.h"
#include "uSQLiteStatementCache.h"

namespace {

// SQLite keeps statistics of its memory under a global mutex on every
// allocation, and a statement of a run allocates dozens of times; nothing here
// reads them. Only possible before SQLite starts (the first connection of
// the process); refused afterwards, which changes nothing.
void LeaveOutMemoryStatistics() {
  static const int result = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)result;
}

[[noreturn]] void RaiseSQLiteError(sqlite3* db, const std::string& statement) {
  std::string message = FromSystemPath(sqlite3_errmsg(db));
  std::vector<std::string> errors{
      message, "Driver: SQLite (native error " + IntToStr(sqlite3_extended_errcode(db)) + ")"};
  if (!statement.empty()) errors.push_back("Statement: " + statement);
  throw EDBEngineError(message, std::move(errors));
}

// Column i of the current row; a text converted into buffer where the coding
// asks for it.
TADOConnection::TValueView SQLiteColumn(sqlite3_stmt* stmt, int i, TTextCoding coding,
                                        std::string& buffer) {
  TADOConnection::TValueView v;
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      v.Type = Variant::Type::Integer;
      v.Integer = sqlite3_column_int64(stmt, i);
      break;
    case SQLITE_FLOAT:
      v.Type = Variant::Type::Float;
      v.Float = sqlite3_column_double(stmt, i);
      break;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      const std::string_view utf8(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
      v.Type = Variant::Type::String;
      if (coding == TTextCoding::Utf8 || IsAscii(utf8)) {
        v.Text = utf8;
      } else {
        buffer = Utf8ToAnsi(utf8);
        v.Text = buffer;
      }
      break;
    }
    case SQLITE_BLOB: {
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, i));
      v.Type = Variant::Type::String;
      v.Text =
          std::string_view(blob ? blob : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
      break;
    }
    default:
      break;
  }
  return v;
}

int SQLiteBind(sqlite3_stmt* stmt, int i, const Variant& v, TTextCoding coding) {
  switch (v.VarType()) {
    case Variant::Type::Null:
      return sqlite3_bind_null(stmt, i);
    case Variant::Type::Integer:
      return sqlite3_bind_int64(stmt, i, v.AsInt64());
    case Variant::Type::Boolean:
      return sqlite3_bind_int(stmt, i, v.AsBoolean() ? 1 : 0);
    case Variant::Type::Float:
      return sqlite3_bind_double(stmt, i, v.AsFloat());
    case Variant::Type::String: {
      // SQLite copies the text (SQLITE_TRANSIENT); only Windows-1252 beyond
      // ASCII needs a converted copy of its own.
      std::string converted;
      std::string_view utf8 = v.Text();
      if (coding != TTextCoding::Utf8 && !IsAscii(utf8)) utf8 = converted = AnsiToUtf8(utf8);
      return sqlite3_bind_text(stmt, i, utf8.data(), static_cast<int>(utf8.size()),
                               SQLITE_TRANSIENT);
    }
    case Variant::Type::DateTime: {
      std::string text = SQLiteDateTimeText(v.AsFloat());
      return sqlite3_bind_text(stmt, i, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
    }
  }
  return sqlite3_bind_null(stmt, i);
}

using TStatementPtr = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// The statement in UTF-8: itself when it is ASCII, as nearly every one is,
// or UTF-8 already, else its conversion in buffer.
const std::string& ToUtf8(const std::string& sql, std::string& buffer, TTextCoding coding) {
  if (coding == TTextCoding::Utf8 || IsAscii(sql)) return sql;
  buffer = AnsiToUtf8(sql);
  return buffer;
}

// Resets a cached statement when its run ends, also by an error (read from
// the connection by then), so that it holds no lock and no snapshot.
class TResetOnExit {
 public:
  explicit TResetOnExit(sqlite3_stmt* stmt) : FStmt(stmt) {}
  ~TResetOnExit() { sqlite3_reset(FStmt); }
  TResetOnExit(const TResetOnExit&) = delete;
  TResetOnExit& operator=(const TResetOnExit&) = delete;

 private:
  sqlite3_stmt* FStmt;
};

class TSQLiteEngine : public TSqlEngine {
 public:
  TSQLiteEngine(const std::string& path, long long busyMs, const std::string& what,
                TStatementTrace& trace, bool statementShapes, bool readOnly)
      : FDb((LeaveOutMemoryStatistics(), QStringLiteral("QSQLITE"))),
        FTrace(trace),
        FShapes(statementShapes) {
    FDb->setDatabaseName(QString::fromUtf8(ToSystemPath(path)));
    FDb->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs) +
                           (readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    if (!FDb->open()) RaiseQtSqlError(what, FDb->lastError(), {});
    const QVariant handle = FDb->driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
      FNative = *static_cast<sqlite3* const*>(handle.constData());
    if (!FNative) throw EDBEngineError(what + ": the SQLite driver of Qt gives no handle", {});
    FStatements = std::make_unique<TSQLiteStatementCache>(FNative, kSQLiteStatementCacheSize);
    // A look at the database leaves its file as it was, journal mode included.
    if (readOnly) return;
    try {
      // Readers do not block the writer, and a commit does not wait for the disk twice.
      try {
        Execute("PRAGMA journal_mode=WAL", TTextCoding::Ansi);
      } catch (const EDBEngineError&) {
        // Another program writing in rollback mode: SQLite refuses the switch
        // at once rather than wait (its lock could never be had). The run
        // works in that mode too, and its BEGIN waits for the other writer.
        if ((sqlite3_extended_errcode(FNative) & 0xFF) != SQLITE_BUSY) throw;
      }
      Execute("PRAGMA synchronous=NORMAL", TTextCoding::Ansi);
      // A savepoint inside a transaction keeps the pages it may have to give
      // back in memory, not in a temporary file: a run writes each of its
      // blocks in one (a few pages each).
      Execute("PRAGMA temp_store=MEMORY", TTextCoding::Ansi);
    } catch (const EDBEngineError& e) {
      std::vector<std::string> errors = e.Errors();
      throw EDBEngineError(what + ": " + e.Message(), std::move(errors));
    }
  }

  long long Execute(const std::string& sql, TTextCoding coding) override {
    FTrace.Statement(sql, coding);
    std::string converted;
    const std::string& utf8 = ToUtf8(sql, converted, coding);
    if (sqlite3_stmt* stmt = FShapes ? FStatements->Bind(utf8) : nullptr) {
      TResetOnExit reset(stmt);
      int rc;
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) RaiseSQLiteError(FNative, sql);
      return sqlite3_stmt_readonly(stmt) != 0 ? -1 : sqlite3_changes(FNative);
    }
    const char* tail = utf8.c_str();
    const char* end = tail + utf8.size();
    long long rows = 0;
    while (tail < end) {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v2(FNative, tail, static_cast<int>(end - tail), &raw, &tail) != SQLITE_OK)
        RaiseSQLiteError(FNative, sql);
      if (!raw) continue;  // blanks or a comment
      TStatementPtr stmt(raw, sqlite3_finalize);
      int rc;
      while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) RaiseSQLiteError(FNative, sql);
      rows = sqlite3_stmt_readonly(raw) != 0 ? -1 : sqlite3_changes(FNative);
    }
    // "PRAGMA busy_timeout = N" put SQLite's own waiting back in place.
    if (FLockWaitHook && utf8.size() >= 19 &&
        AnsiSameText(utf8.substr(0, 19), "PRAGMA busy_timeout") &&
        utf8.find('=') != std::string::npos)
      WaitThroughHook();
    return rows;
  }

  void SetLockWaitHook(std::function<void(long long waitedMs)> hook) override {
    if (hook && !FLockWaitHook) {
      FLockWaitHook = std::move(hook);
      WaitThroughHook();
    } else if (!hook && FLockWaitHook) {
      FLockWaitHook = nullptr;
      sqlite3_busy_timeout(FNative, FBusyMs);
    } else {
      FLockWaitHook = std::move(hook);
    }
  }

  void OpenResultSet(const std::string& sql, TADOConnection::TResultSet& result,
                     TTextCoding coding) override {
    FTrace.Statement(sql, coding);
    std::string converted;
    const std::string& utf8 = ToUtf8(sql, converted, coding);
    if (sqlite3_stmt* stmt = FShapes ? FStatements->Bind(utf8) : nullptr) {
      TResetOnExit reset(stmt);
      ReadResultSet(stmt, sql, result, coding);
      return;
    }
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(FNative, utf8.c_str(), static_cast<int>(utf8.size()), &raw, nullptr) !=
        SQLITE_OK)
      RaiseSQLiteError(FNative, sql);
    if (!raw) return;
    TStatementPtr stmt(raw, sqlite3_finalize);
    ReadResultSet(raw, sql, result, coding);
  }

  void InsertRow(const std::string& sql, const std::function<std::string()>& shown,
                 const std::vector<Variant>& values, TADOConnection::TRowSink* sink,
                 TTextCoding coding) override {
    if (FTrace.IsOpen()) FTrace.Statement(shown(), coding);
    std::string converted;
    const std::string& utf8 = ToUtf8(sql, converted, coding);
    TStatementPtr own(nullptr, sqlite3_finalize);
    sqlite3_stmt* stmt = nullptr;
    if (FShapes) {
      stmt = FStatements->Prepare(utf8);
    } else {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v2(FNative, utf8.c_str(), static_cast<int>(utf8.size()), &raw, nullptr) ==
          SQLITE_OK)
        own.reset(stmt = raw);
    }
    if (!stmt) RaiseSQLiteError(FNative, shown());
    TResetOnExit reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (size_t i = 0; i < values.size(); ++i)
      if (SQLiteBind(stmt, static_cast<int>(i) + 1, values[i], coding) != SQLITE_OK)
        RaiseSQLiteError(FNative, shown());
    const int rc = sink ? ReadRows(stmt, *sink, coding) : sqlite3_step(stmt);
    if (rc != SQLITE_DONE) RaiseSQLiteError(FNative, shown());
  }

  bool InsertLiterals(const TLiteralInsert& insert, TADOConnection::TRowSink* sink,
                      TTextCoding coding, long long& changed) override {
    if (!FShapes) return false;
    // Kept between calls: a food's rows would allocate them anew each time.
    std::vector<std::string_view>& literals = FLiteralViews;
    insert.Values(literals);
    // Texts in Windows-1252 bind as UTF-8; the converted ones are kept here
    // (reserved, so the views stay valid).
    std::vector<std::string> converted;
    if (coding == TTextCoding::Ansi) {
      converted.reserve(literals.size());
      for (std::string_view& l : literals) {
        if (IsAscii(l)) continue;
        converted.push_back(AnsiToUtf8(l));
        l = converted.back();
      }
    }
    sqlite3_stmt* stmt = FStatements->BindLiterals(insert.Marks(), literals);
    if (!stmt) return false;
    if (FTrace.IsOpen()) FTrace.Statement(insert.Text(true), coding);
    TResetOnExit reset(stmt);
    int rc;
    if (sink) {
      rc = ReadRows(stmt, *sink, coding);
    } else {
      while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      }
    }
    if (rc != SQLITE_DONE) RaiseSQLiteError(FNative, insert.Text(true));
    changed = sqlite3_changes(FNative);
    return true;
  }

  bool StoresLiteralsAsComputed() override { return FStatements->ReadsRealsAsComputed(); }

  // BEGIN IMMEDIATE takes the write lock at once, so a second writer waits
  // (busy time-out) instead of failing at its first write.
  void BeginTrans(int level) override {
    Execute(level == 1 ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT " + SavepointName(level),
            TTextCoding::Ansi);
  }
  void CommitTrans(int level) override {
    Execute(level == 1 ? std::string("COMMIT") : "RELEASE " + SavepointName(level),
            TTextCoding::Ansi);
  }
  void RollbackTrans(int level) override {
    if (level == 1) {
      Execute("ROLLBACK", TTextCoding::Ansi);
      return;
    }
    // ROLLBACK TO keeps the savepoint open; RELEASE ends it.
    const std::string name = SavepointName(level);
    Execute("ROLLBACK TO " + name, TTextCoding::Ansi);
    Execute("RELEASE " + name, TTextCoding::Ansi);
  }

  bool TransactionOpen() override { return sqlite3_get_autocommit(FNative) == 0; }

  std::vector<std::string> TableNames() override { return FDb.TableNames(); }
  void MoveToThread(QThread* thread) override { FDb.MoveToThread(thread); }

 private:
  void ReadResultSet(sqlite3_stmt* stmt, const std::string& sql, TADOConnection::TResultSet& result,
                     TTextCoding coding) {
    TResultSetSink sink(result);
    if (ReadRows(stmt, sink, coding) != SQLITE_DONE) RaiseSQLiteError(FNative, sql);
  }

  // Steps the statement to its end, handing its rows to sink; the last
  // step's result code.
  int ReadRows(sqlite3_stmt* stmt, TADOConnection::TRowSink& sink, TTextCoding coding) {
    // The columns are read after the first step: a cached statement is
    // prepared anew there when the schema has changed since.
    int rc = sqlite3_step(stmt);
    const int count = sqlite3_column_count(stmt);
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) names.push_back(FromSystemPath(sqlite3_column_name(stmt, i)));
    sink.Columns(std::move(names));
    std::vector<TADOConnection::TValueView> values(static_cast<size_t>(count));
    std::vector<std::string> buffers(static_cast<size_t>(count));
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
      for (int i = 0; i < count; ++i) {
        const auto at = static_cast<size_t>(i);
        values[at] = SQLiteColumn(stmt, i, coding, buffers[at]);
      }
      sink.Row(values);
    }
    return rc;
  }

  // SQLite's busy time-out as it stands, and our handler in its place: the
  // same time-out, with the hook called while it waits. (A handler of one's
  // own makes "PRAGMA busy_timeout" read 0; it is installed only for a hook.)
  void WaitThroughHook() {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(FNative, "PRAGMA busy_timeout", -1, &raw, nullptr) == SQLITE_OK && raw) {
      if (sqlite3_step(raw) == SQLITE_ROW) FBusyMs = sqlite3_column_int(raw, 0);
      sqlite3_finalize(raw);
    }
    sqlite3_busy_handler(FNative, &TSQLiteEngine::Busy, this);
  }

  static int Busy(void* engine, int count) {
    auto* self = static_cast<TSQLiteEngine*>(engine);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) self->FWaitStart = now;
    const long long waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - self->FWaitStart).count();
    if (waited >= self->FBusyMs) return 0;
    try {
      if (self->FLockWaitHook) self->FLockWaitHook(waited);
    } catch (...) {
      // A hook that fails must not end the wait early or unwind through SQLite.
    }
    sqlite3_sleep(static_cast<int>(std::min<long long>(50, self->FBusyMs - waited)));
    return 1;
  }

  TQtSqlConnection FDb;
  TStatementTrace& FTrace;
  std::function<void(long long)> FLockWaitHook;
  int FBusyMs = 0;
  std::chrono::steady_clock::time_point FWaitStart;
  const bool FShapes;
  sqlite3* FNative = nullptr;
  // Prepared statements by shape, and the INSERTs of posted rows by text;
  // finalized before the handle closes, which would stay open otherwise.
  std::unique_ptr<TSQLiteStatementCache> FStatements;
  std::vector<std::string_view> FLiteralViews;
};

}  // namespace

std::string SQLiteDateTimeText(TDateTime dt) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dt, InvariantFormatSettings());
}

std::unique_ptr<TSqlEngine> OpenSQLiteEngine(const std::string& path, long long busyMs,
                                             const std::string& what, TStatementTrace& trace,
                                             bool statementShapes, bool readOnly) {
  return std::make_unique<TSQLiteEngine>(path, busyMs, what, trace, statementShapes, readOnly);
}
