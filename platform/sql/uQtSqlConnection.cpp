// What both engines take from Qt SQL: a named connection for the life of an
// engine, and the translation of Qt SQL's errors into EDBEngineError.

#include "uQtSqlConnection.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>

#include <algorithm>
#include <atomic>

#include "uAnsi.h"
#include "uException.h"
#include "uSQLEngine.h"

namespace {

// Qt SQL keeps connections in a registry by name: every engine gets its own.
std::atomic<int> gConnectionNumber{0};

}  // namespace

TQtSqlConnection::TQtSqlConnection(const QString& driver)
    : FName(QStringLiteral("importdgepc-%1").arg(++gConnectionNumber)),
      FDb(QSqlDatabase::addDatabase(driver, FName)) {}

TQtSqlConnection::~TQtSqlConnection() {
  FDb->close();
  FDb.reset();
  QSqlDatabase::removeDatabase(FName);
}

std::vector<std::string> TQtSqlConnection::TableNames() {
  std::vector<std::string> names;
  for (const QString& name : FDb->tables(QSql::Tables) + FDb->tables(QSql::Views))
    names.push_back(QStringToAnsi(name));
  return names;
}

void TQtSqlConnection::MoveToThread(QThread* thread) {
  if (QSqlDriver* driver = FDb->driver()) driver->moveToThread(thread);
}

void RaiseQtSqlError(const std::string& message, const QSqlError& e, const std::string& statement) {
  // The engine's text; an ODBC driver's records ("[Vendor][Server]text")
  // arrive joined by blanks or line ends: one sub-error each, repeats dropped.
  std::vector<std::string> errors;
  const std::string engineText = QStringToAnsi(e.databaseText());
  size_t start = 0;
  while (start < engineText.size()) {
    size_t end = engineText.find('\n', start);
    size_t record = engineText.find(" [", start);
    if (engineText[start] == '[' && record != std::string::npos && record < end) end = record;
    if (end == std::string::npos) end = engineText.size();
    std::string line = Trim(engineText.substr(start, end - start));
    if (!line.empty() && std::find(errors.begin(), errors.end(), line) == errors.end())
      errors.push_back(line);
    start = end + 1;
  }
  std::string engineMessage;
  for (const std::string& line : errors) engineMessage += (engineMessage.empty() ? "" : " ") + line;
  const std::string driverText = QStringToAnsi(e.driverText());
  const std::string code = QStringToAnsi(e.nativeErrorCode());
  if (!driverText.empty() || !code.empty())
    errors.push_back("Driver: " + driverText +
                     (code.empty() ? "" : " (native error " + code + ")"));
  if (!statement.empty()) errors.push_back("Statement: " + statement);
  std::string text = message;
  if (engineMessage.empty()) engineMessage = Trim(driverText);
  if (!text.empty() && !engineMessage.empty()) text += ": ";
  text += engineMessage;
  throw EDBEngineError(text, std::move(errors));
}
