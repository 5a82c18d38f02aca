#pragma once
// Internal to platform_sql: what both engines take from Qt SQL.

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

class QThread;

#include <optional>
#include <string>
#include <vector>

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
  // Hands the driver to another thread (called on the thread that has it).
  void MoveToThread(QThread* thread);

 private:
  QString FName;
  std::optional<QSqlDatabase> FDb;
};

// Raises EDBEngineError for an error that Qt SQL reports: message, then the
// engine's text; an ODBC driver's records become one sub-error each.
[[noreturn]] void RaiseQtSqlError(const std::string& message, const QSqlError& e,
                                  const std::string& statement);
