#pragma once
// The engines behind TADOConnection, internal to platform_sql: SQLite on the
// Qt driver's own handle (uSQLiteEngine.cpp), and any ODBC driver through Qt
// SQL (uODBCEngine.cpp). A statement reaches an engine in the engine's own
// dialect (the connection applies the T-SQL bridge first where it belongs);
// the engine writes it to the statement trace as it sends it.
//
// Transactions nest: level 1 is the engine's transaction, every deeper level
// a savepoint inside it. Every failure raises EDBEngineError.

#include <QSqlDatabase>
#include <QString>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "uADODB.h"
#include "uVariant.h"

// The statement trace: every statement as the engine received it, one line
// each, in a form the sqlite3 shell replays. Closed, it records nothing.
class TStatementTrace {
 public:
  // An empty path closes the trace. Raises EFCreateError.
  void Open(const std::string& path);
  void Flush();
  bool IsOpen() const { return FFile.is_open(); }
  // The statement (Windows-1252) as one script line, UTF-8.
  void Statement(std::string_view sql);

 private:
  std::ofstream FFile;
};

class TSqlEngine {
 public:
  virtual ~TSqlEngine() = default;

  // Runs every statement of sql, dropping result rows. The rows changed by the
  // last statement, -1 when it was a read or the engine does not tell.
  virtual long long Execute(const std::string& sql) = 0;
  virtual void OpenResultSet(const std::string& sql, TADOConnection::TResultSet& result) = 0;
  // sql is an INSERT with one "?" per value; shown is the same statement with
  // the values as literals, for the trace and error details.
  virtual void InsertRow(const std::string& sql, const std::string& shown,
                         const std::vector<Variant>& values) = 0;

  // level 1 begins, commits or rolls back the transaction; a deeper level a
  // savepoint inside it.
  virtual void BeginTrans(int level) = 0;
  virtual void CommitTrans(int level) = 0;
  virtual void RollbackTrans(int level) = 0;

  // Tables and views of the database, system tables included.
  virtual std::vector<std::string> TableNames() = 0;

 protected:
  // The savepoint of a nested level, the same name on every engine.
  static std::string SavepointName(int level) { return "importdgepc_sp" + std::to_string(level); }
};

// The SQLite database file at path (it must exist), in WAL mode with
// synchronous=NORMAL and a busy time-out of busyMs. what names the database in
// errors. The trace is borrowed and may be closed. With statementShapes off
// every statement runs as text (the reference the shapes are tested against).
std::unique_ptr<TSqlEngine> OpenSQLiteEngine(const std::string& path, long long busyMs,
                                             const std::string& what, TStatementTrace& trace,
                                             bool statementShapes = true);

// An ODBC connection with the ODBC connection string; sqliteDialect when the
// driver is SQLite's own (its savepoints use SQLite's syntax).
std::unique_ptr<TSqlEngine> OpenODBCEngine(const std::string& odbcConnectionString,
                                           int connectionTimeout, bool sqliteDialect,
                                           const std::string& what, TStatementTrace& trace);

// A Qt SQL connection under a name of its own, for the life of one engine:
// added and given its driver on construction, closed and removed on
// destruction (uQtSqlConnection.cpp). An engine declares it before the
// statements it holds, so that they end before the connection closes.
class TQtSqlConnection {
 public:
  // driver is Qt's driver name ("QSQLITE", "QODBC"); the database is not
  // valid when that driver is not installed.
  explicit TQtSqlConnection(const QString& driver);
  ~TQtSqlConnection();
  TQtSqlConnection(const TQtSqlConnection&) = delete;
  TQtSqlConnection& operator=(const TQtSqlConnection&) = delete;

  QSqlDatabase& Database() { return *FDb; }
  QSqlDatabase* operator->() { return &*FDb; }
  // Tables and views, system tables included.
  std::vector<std::string> TableNames();

 private:
  QString FName;
  std::optional<QSqlDatabase> FDb;
};

// Raises EDBEngineError for an error that Qt SQL reports: message, then the
// engine's text; an ODBC driver's records become one sub-error each.
[[noreturn]] void RaiseQtSqlError(const std::string& message, const QSqlError& e,
                                  const std::string& statement);

// A value as an SQL literal, for the trace and error details.
std::string SQLLiteral(const Variant& v);
// A date-time as SQLite stores it: yyyy-mm-dd hh:nn:ss.zzz.
std::string SQLiteDateTimeText(TDateTime dt);
