#pragma once
// The engines behind TADOConnection, internal to platform_sql: SQLite on the
// Qt driver's own handle (uSQLiteEngine.cpp), and any ODBC driver through Qt
// SQL (uODBCEngine.cpp). A statement reaches an engine in the engine's own
// dialect (the connection applies the T-SQL bridge first where it belongs);
// the engine writes it to the statement trace as it sends it.
//
// Transactions nest: level 1 is the engine's transaction, every deeper level
// a savepoint inside it. Every failure raises EDBEngineError.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uADODB.h"
#include "uStatementTrace.h"
#include "uVariant.h"

class QThread;

// Rows of an INSERT given as value literals (TADOConnection::InsertLiterals):
// rows [First, First + Rows) of Literals, Columns literals each.
struct TLiteralInsert {
  std::string Head;  // INSERT INTO table (columns)
  size_t Columns = 0;
  const std::vector<std::string>* Literals = nullptr;
  size_t First = 0, Rows = 0;
  bool Returning = false;  // the rows as stored come back

  // Head VALUES (?, ?), ... [RETURNING *]
  std::string Marks() const;
  // The statement with the literals in place: on SQLite with RETURNING *
  // after the values, otherwise with OUTPUT INSERTED.* before them.
  std::string Text(bool sqlite) const;
  // The literals of the rows, in order, in place of what values held.
  void Values(std::vector<std::string_view>& values) const;
};

// Keeps the rows handed over as a result set.
class TResultSetSink final : public TADOConnection::TRowSink {
 public:
  explicit TResultSetSink(TADOConnection::TResultSet& result) : FResult(result) {}
  void Columns(std::vector<std::string> names) override { FResult.FieldNames = std::move(names); }
  void Row(const std::vector<TADOConnection::TValueView>& values) override;

 private:
  TADOConnection::TResultSet& FResult;
};

class TSqlEngine {
 public:
  virtual ~TSqlEngine() = default;

  // Runs every statement of sql, dropping result rows. The rows changed by the
  // last statement, -1 when it was a read or the engine does not tell.
  virtual long long Execute(const std::string& sql, TTextCoding coding) = 0;
  virtual void OpenResultSet(const std::string& sql, TADOConnection::TResultSet& result,
                             TTextCoding coding) = 0;
  // sql is an INSERT with one "?" per value; shown makes the same statement
  // with the values as literals, for the trace and error details (only then:
  // a run's journal rows are long). sink, when given, receives the rows the
  // statement gives back (its RETURNING or OUTPUT).
  virtual void InsertRow(const std::string& sql, const std::function<std::string()>& shown,
                         const std::vector<Variant>& values, TADOConnection::TRowSink* sink,
                         TTextCoding coding) = 0;
  // Binds the literals to a statement prepared once per number of rows, as
  // the statement text would read them; sink, when given, receives the rows
  // as stored. False when the engine does not bind them (the connection then
  // runs the text).
  // changed gets the rows the statement wrote.
  virtual bool InsertLiterals(const TLiteralInsert& insert, TADOConnection::TRowSink* sink,
                              TTextCoding coding, long long& changed) {
    (void)insert;
    (void)sink;
    (void)coding;
    (void)changed;
    return false;
  }
  // Whether SQLiteStoredValue tells what this engine stores for a literal.
  virtual bool StoresLiteralsAsComputed() { return false; }
  // The same in the program's Windows-1252.
  long long Execute(const std::string& sql) { return Execute(sql, TTextCoding::Ansi); }
  void OpenResultSet(const std::string& sql, TADOConnection::TResultSet& result) {
    OpenResultSet(sql, result, TTextCoding::Ansi);
  }

  // level 1 begins, commits or rolls back the transaction; a deeper level a
  // savepoint inside it.
  virtual void BeginTrans(int level) = 0;
  virtual void CommitTrans(int level) = 0;
  virtual void RollbackTrans(int level) = 0;
  // Whether the engine still holds the transaction begun at level 1; false
  // once it has ended it on its own (a full disk, an I/O error, a trigger's
  // RAISE(ROLLBACK), a deadlock). Asked only while the connection has one.
  virtual bool TransactionOpen() = 0;

  // Tables and views of the database, system tables included.
  virtual std::vector<std::string> TableNames() = 0;

  // Hands the engine to another thread: called on the thread that opened it.
  virtual void MoveToThread(QThread* thread) = 0;

  // Called about every 50 ms while a statement waits for another writer's
  // lock, with the milliseconds waited so far; empty: the engine just waits.
  // The engine's lock time-out holds either way. An engine whose driver
  // cannot call back while it waits ignores the hook.
  virtual void SetLockWaitHook(std::function<void(long long waitedMs)> hook) { (void)hook; }

 protected:
  // The savepoint of a nested level, the same name on every engine.
  static std::string SavepointName(int level) { return "importdgepc_sp" + std::to_string(level); }
};

// The SQLite database file at path (it must exist), in WAL mode with
// synchronous=NORMAL and a busy time-out of busyMs. what names the database in
// errors. The trace is borrowed and may be closed. With statementShapes off
// every statement runs as text (the reference the shapes are tested against).
// readOnly opens the file read-only and changes nothing (no journal mode).
std::unique_ptr<TSqlEngine> OpenSQLiteEngine(const std::string& path, long long busyMs,
                                             const std::string& what, TStatementTrace& trace,
                                             bool statementShapes = true, bool readOnly = false);

// An ODBC connection with the ODBC connection string; sqliteDialect when the
// driver is SQLite's own (its savepoints use SQLite's syntax).
std::unique_ptr<TSqlEngine> OpenODBCEngine(const std::string& odbcConnectionString,
                                           int connectionTimeout, bool sqliteDialect,
                                           const std::string& what, TStatementTrace& trace);

// An engine that open() makes, opened on a thread of its own: a driver may
// wait for ever on a server that accepted the connection and never answers,
// whatever its own time-outs say. Waits at most seconds (at least 1), calling
// keepWaiting (when given) about every 50 ms; false from it abandons the
// attempt. An abandoned attempt goes on alone and closes what it opens. Raises
// what open() raises, or EDBEngineError "Die Datenbank hat nicht innerhalb
// von N Sekunden geantwortet." (what names the database in the details), or
// EDBEngineError "Die Verbindungsprüfung wurde abgebrochen." when abandoned.
std::unique_ptr<TSqlEngine> OpenEngineWithin(std::function<std::unique_ptr<TSqlEngine>()> open,
                                             int seconds, const std::function<bool()>& keepWaiting,
                                             const std::string& what);

// A value as an SQL literal, for the trace and error details.
std::string SQLLiteral(const Variant& v);
// A date-time as SQLite stores it: yyyy-mm-dd hh:nn:ss.zzz.
std::string SQLiteDateTimeText(TDateTime dt);
