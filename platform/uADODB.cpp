/*
 * Runs SQL on SQLite or over ODBC and offers results as an in-memory dataset with a cursor, a
 * filter and appended rows. TADOConnection picks the engine from the connection string, translates
 * statements where the SQLite dialect applies, and sends them to the native sqlite3 handle or to
 * QSqlQuery. TADOQuery::Open copies the whole result into FRows; FVisible lists the rows that pass
 * the filter, and FCurrent is an index into FVisible. A row started by Append is filled through
 * TField::SetValue and reaches the engine in Post. Connection and datasets hold plain pointers to
 * each other, so attaching and detaching must stay paired.
 */
#include "uADODB.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "uAnsi.h"
#include "uException.h"
#include "uFiles.h"
#include "uSQLTokens.h"
#include "uSQLiteDialect.h"

// ---------------------------------------------------------------------------
// Connection strings

std::vector<TConnectionItem> ParseConnectionString(std::string_view cs) {
  // Items keep their order and duplicates are kept. Text without '=' becomes a key with an empty
  // value: "A=1;B" gives A with 1 and B with nothing.
  std::vector<TConnectionItem> items;
  size_t i = 0;
  const size_t n = cs.size();
  while (i < n) {
    size_t eq = i;
    while (eq < n && cs[eq] != '=' && cs[eq] != ';') ++eq;
    std::string key = Trim(cs.substr(i, eq - i));
    std::string value;
    i = eq;
    if (i < n && cs[i] == '=') {
      ++i;
      while (i < n && (cs[i] == ' ' || cs[i] == '\t')) ++i;
      // A quoted value is taken as it stands and may contain ';'. Whatever follows the closing
      // quote up to the next ';' is dropped, and without a closing quote the value takes the rest
      // of the string.
      if (i < n && (cs[i] == '"' || cs[i] == '\'')) {
        const char q = cs[i++];
        while (i < n) {
          if (cs[i] == q) {
            // A doubled quote stands for one: "a""b" yields a"b.
            if (i + 1 < n && cs[i + 1] == q) {
              value += q;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          value += cs[i++];
        }
        while (i < n && cs[i] != ';') ++i;
      } else {
        size_t end = cs.find(';', i);
        if (end == std::string_view::npos) end = n;
        value = Trim(cs.substr(i, end - i));
        i = end;
      }
    }
    if (i < n && cs[i] == ';') ++i;
    // Drops the empty items that ";;" or a trailing ';' leaves behind.
    if (!key.empty() || !value.empty()) items.push_back({std::move(key), std::move(value)});
  }
  return items;
}

std::string ConnectionItemValue(const std::vector<TConnectionItem>& items,
                                std::initializer_list<std::string_view> keys) {
  // The last matching item wins, whichever of the keys it uses: "Server=a;Data Source=b" gives b.
  std::string value;
  for (const TConnectionItem& item : items)
    for (std::string_view k : keys)
      if (AnsiSameText(item.Key, k)) value = item.Value;
  return value;
}

namespace {

bool KeyIn(std::string_view key, std::initializer_list<std::string_view> keys) {
  for (std::string_view k : keys)
    if (AnsiSameText(key, k)) return true;
  return false;
}

// An ODBC attribute value: braced when it holds characters that end or open one.
std::string OdbcValue(const std::string& v) {
  // Blanks at either end also call for braces, as they would otherwise be lost. A closing brace
  // inside is doubled: "a}b" becomes "{a}}b}".
  if (v.find_first_of(";{}") == std::string::npos && Trim(v) == v) return v;
  return "{" + StringReplaceAll(v, "}", "}}") + "}";
}

}  // namespace

// Renames the OLE DB keys to their ODBC names and passes unknown keys through.
// "Provider=SQLOLEDB;Data Source=srv;User ID=u" becomes "DRIVER={FreeTDS};SERVER=srv;UID=u".
std::string OleDbToOdbcConnectionString(std::string_view connectionString) {
  std::string driver = "FreeTDS";
  std::string out;
  for (const TConnectionItem& item : ParseConnectionString(connectionString)) {
    std::string key;
    std::string value = item.Value;
    if (KeyIn(item.Key, {"Provider", "Persist Security Info"})) {
      continue;
    } else if (KeyIn(item.Key, {"Driver"})) {
      driver = item.Value;
      // The braces come off because the return statement puts its own around the driver name.
      if (driver.size() >= 2 && driver.front() == '{' && driver.back() == '}')
        driver = driver.substr(1, driver.size() - 2);
      continue;
    } else if (KeyIn(item.Key, {"Data Source", "Server"})) {
      key = "SERVER";
    } else if (KeyIn(item.Key, {"Initial Catalog", "Database"})) {
      key = "DATABASE";
    } else if (KeyIn(item.Key, {"User ID", "UID", "User"})) {
      key = "UID";
    } else if (KeyIn(item.Key, {"Password", "PWD"})) {
      key = "PWD";
    } else if (KeyIn(item.Key, {"Integrated Security", "Trusted_Connection"})) {
      // A value that does not ask for integrated login drops the whole item; it is not passed on
      // as "no".
      if (!KeyIn(item.Value, {"SSPI", "true", "yes"})) continue;
      key = "Trusted_Connection";
      value = "yes";
    } else {
      key = item.Key;
    }
    out += ";" + key + "=" + OdbcValue(value);
  }
  return "DRIVER={" + driver + "}" + out;
}

// Only the last part of a path counts, so a driver that merely lies in a directory called sqlite
// does not match, while "/usr/lib/libsqlite3odbc.so" does.
bool IsSQLiteOdbcDriver(std::string_view driver) {
  const size_t slash = driver.rfind('/');
  if (slash != std::string_view::npos) driver.remove_prefix(slash + 1);
  return AnsiPosText("sqlite", driver) > 0;
}

std::string MaskConnectionString(std::string_view connectionString) {
  // Rebuilt from the parsed items so that a quoted value is masked whole.
  std::string out;
  bool first = true;
  for (const TConnectionItem& item : ParseConnectionString(connectionString)) {
    if (!first) out += ';';
    first = false;
    // A key that carries a credential has to be in this list to be masked; other items are shown
    // with their values.
    if (KeyIn(item.Key, {"User ID", "UID", "User", "User Name", "Username", "Password", "PWD"}))
      out += item.Key + "=***";
    else if (item.Key.empty())
      out += item.Value;
    else
      out += item.Key + "=" + item.Value;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Engine access

class TSqlEngine {
 public:
  explicit TSqlEngine(QString name) : Name(std::move(name)) {}
  // The order matters: SQLite will not close a handle with statements still open, and Qt wants
  // every query and QSqlDatabase object of a connection gone before removeDatabase.
  ~TSqlEngine() {
    for (auto& [sql, stmt] : Prepared) sqlite3_finalize(stmt);
    Prepared.clear();
    Exec.reset();
    if (Db) {
      Db->close();
      Db.reset();
    }
    QSqlDatabase::removeDatabase(Name);
  }

  QString Name;
  // Optional, so that the destructor can end this object before it removes the connection name.
  std::optional<QSqlDatabase> Db;
  std::unique_ptr<QSqlQuery> Exec;
  // SQLite: the driver's own handle. Statements run on it directly, in UTF-8,
  // as the sqlite3 shell runs them; Qt only opens and closes the file.
  sqlite3* Native = nullptr;
  // Prepared INSERTs of posted rows, by their text (a few distinct tables).
  std::unordered_map<std::string, sqlite3_stmt*> Prepared;
};

namespace {

// Declared early because SQLiteBind needs it before its definition further down.
std::string SQLiteDateTimeText(TDateTime dt);

// Reads the message and code that db keeps for its latest failure, so it has to run before another
// call on db replaces them.
[[noreturn]] void RaiseSQLiteError(sqlite3* db, const std::string& statement) {
  std::string message = FromSystemPath(sqlite3_errmsg(db));
  std::vector<std::string> errors{
      message, "Driver: SQLite (native error " + IntToStr(sqlite3_extended_errcode(db)) + ")"};
  if (!statement.empty()) errors.push_back("Statement: " + statement);
  throw EDBEngineError(message, std::move(errors));
}

// Runs every statement of sql on db; result rows are dropped. The rows
// changed by the last statement, -1 when it was a read.
long long SQLiteExecute(sqlite3* db, const std::string& ansiSql) {
  const std::string utf8 = AnsiToUtf8(ansiSql);
  const char* tail = utf8.c_str();
  const char* end = tail + utf8.size();
  long long rows = 0;
  while (tail < end) {
    sqlite3_stmt* stmt = nullptr;
    // Compiles one statement and moves tail behind it, so "A; B" takes two rounds. Statements
    // before a failing one have already taken effect.
    if (sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &stmt, &tail) != SQLITE_OK)
      RaiseSQLiteError(db, ansiSql);
    if (!stmt) continue;  // blanks or a comment
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    // Asked before the statement is finalized. SQLite also counts COMMIT and ROLLBACK as
    // read-only, so they give -1 as well.
    const bool read = sqlite3_stmt_readonly(stmt) != 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) RaiseSQLiteError(db, ansiSql);
    rows = read ? -1 : sqlite3_changes(db);
  }
  return rows;
}

Variant SQLiteColumn(sqlite3_stmt* stmt, int i) {
  // SQLite types each value, not the column, so one column may deliver an Integer in one row and a
  // String in the next.
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return Variant::FromInt(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
      return Variant::FromFloat(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return Variant::FromString(
          Utf8ToAnsi(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i)))));
    }
    case SQLITE_BLOB: {
      // SQLite returns a null pointer for a blob of length zero. Blob bytes are kept unchanged,
      // without the conversion that text gets.
      const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, i));
      return Variant::FromString(
          std::string(blob ? blob : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    }
    default:
      return Variant::Null();
  }
}

// Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, which is needed because
// the strings here end with the function.
int SQLiteBind(sqlite3_stmt* stmt, int i, const Variant& v) {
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
      std::string utf8 = AnsiToUtf8(v.AsString());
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

}  // namespace

namespace {

// Gives each connection its own name in Qt's registry, also when several threads open one at the
// same time.
std::atomic<int> gConnectionNumber{0};

// Builds two things: a list of sub-errors for the details, and one message that joins the caller's
// text with the engine's.
[[noreturn]] void RaiseSqlError(const std::string& message, const QSqlError& e,
                                const std::string& statement) {
  // The engine's text; an ODBC driver's records ("[Vendor][Server]text")
  // arrive joined by blanks or line ends: one sub-error each, repeats dropped.
  std::vector<std::string> errors;
  const std::string engineText = QStringToAnsi(e.databaseText());
  size_t start = 0;
  while (start < engineText.size()) {
    size_t end = engineText.find('\n', start);
    size_t record = engineText.find(" [", start);
    // Only text that starts with '[' is split at " [". "[A][S]one [A][S]two" yields two records;
    // the search resumes after the blank, at the next bracket.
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
  // Added after engineMessage is joined, so driver and statement show up in the details but not in
  // the message.
  if (!driverText.empty() || !code.empty())
    errors.push_back("Driver: " + driverText +
                     (code.empty() ? "" : " (native error " + code + ")"));
  if (!statement.empty()) errors.push_back("Statement: " + statement);
  std::string text = message;
  // With no text from the engine, the driver's own text has to explain the failure.
  if (engineMessage.empty()) engineMessage = Trim(driverText);
  if (!text.empty() && !engineMessage.empty()) text += ": ";
  text += engineMessage;
  throw EDBEngineError(text, std::move(errors));
}

TDateTime FromQDateTime(const QDateTime& dt) {
  const QDate d = dt.date();
  const QTime t = dt.time();
  return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

// Gives ODBC values the same few types the native SQLite path delivers, plus date-times and
// booleans. Types not listed become text through Qt's own conversion.
Variant FromQVariant(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Bool:
      return Variant::FromBool(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      return Variant::FromInt(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return Variant::FromFloat(v.toDouble());
    // Bytes are taken over as they are, with no code page conversion.
    case QMetaType::QByteArray: {
      const QByteArray b = v.toByteArray();
      return Variant::FromString(std::string(b.constData(), static_cast<size_t>(b.size())));
    }
    case QMetaType::QDateTime:
      return Variant::FromDateTime(FromQDateTime(v.toDateTime()));
    case QMetaType::QDate:
      return Variant::FromDateTime(FromQDateTime(QDateTime(v.toDate(), QTime(0, 0))));
    case QMetaType::QTime: {
      const QTime t = v.toTime();
      // A time alone becomes a fraction on day 0: 18:00 is 0.75.
      return Variant::FromDateTime((t.msecsSinceStartOfDay()) / 86400000.0);
    }
    default:
      return Variant::FromString(QStringToAnsi(v.toString()));
  }
}

std::string SQLiteDateTimeText(TDateTime dt) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", dt, InvariantFormatSettings());
}

QVariant ToQVariant(const Variant& v, TDatabaseEngine engine) {
  switch (v.VarType()) {
    case Variant::Type::Null:
      // A null that still has a type, so the driver knows what kind of parameter it is binding.
      return QVariant(QMetaType(QMetaType::QString));
    case Variant::Type::Integer:
      return QVariant(static_cast<qlonglong>(v.AsInt64()));
    case Variant::Type::Boolean:
      return QVariant(v.AsBoolean() ? 1 : 0);
    case Variant::Type::Float:
      return QVariant(v.AsFloat());
    case Variant::Type::String:
      return QVariant(AnsiToQString(v.AsString()));
    case Variant::Type::DateTime: {
      if (engine == TDatabaseEngine::SQLite)
        return QVariant(AnsiToQString(SQLiteDateTimeText(v.AsFloat())));
      int y, mo, d, h, mi, s, ms;
      DecodeDateTime(v.AsFloat(), y, mo, d, h, mi, s, ms);
      return QVariant(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
    }
  }
  return {};
}

// A value as an SQL literal, for the trace and error details.
std::string SQLLiteral(const Variant& v) {
  switch (v.VarType()) {
    case Variant::Type::Null:
      return "NULL";
    case Variant::Type::Integer:
      return IntToStr(v.AsInt64());
    case Variant::Type::Boolean:
      return v.AsBoolean() ? "1" : "0";
    case Variant::Type::Float: {
      const double d = v.AsFloat();
      if (std::isnan(d)) return "NULL";
      // SQLite reads a literal too large for a double as infinity, and it stores NaN as NULL; both
      // literals follow that.
      if (std::isinf(d)) return d > 0 ? "9e999" : "-9e999";
      char buf[40];
      auto res = std::to_chars(buf, buf + sizeof buf, d);
      std::string s(buf, res.ptr);
      // Keeps a whole number a floating-point literal: 3 is written "3.0".
      if (s.find_first_of(".e") == std::string::npos) s += ".0";
      return s;
    }
    case Variant::Type::String:
      return QuotedStr(v.AsString());
    case Variant::Type::DateTime:
      return QuotedStr(SQLiteDateTimeText(v.AsFloat()));
  }
  return "NULL";
}

}  // namespace

// ---------------------------------------------------------------------------
// TADOConnection

TADOConnection::TADOConnection() = default;

TADOConnection::~TADOConnection() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; the engine is gone either way.
  }
  // Datasets can outlive the connection and are told here that it is gone. FDataSets must not
  // change while this loop runs.
  for (TADOQuery* ds : FDataSets) ds->ConnectionGone();
}

// Only stored; an open connection goes on as it is until it is closed and opened again.
void TADOConnection::SetConnectionString(std::string connectionString) {
  FConnectionString = std::move(connectionString);
}

bool TADOConnection::Connected() const {
  return FSql && FSql->Db && FSql->Db->isOpen();
}

void TADOConnection::CheckConnected(const char* action) const {
  if (!Connected())
    throw EDBEngineError(std::string("Cannot ") + action + ": the database connection " +
                             (FName.empty() ? "" : "\"" + FName + "\" ") + "is not open",
                         {});
}

std::string TADOConnection::Provider() const {
  return FProvider;
}

// The SQL Server providers are matched by their beginning, so "SQLNCLI11" is accepted, while
// SQLite must match in full. FProvider is set only after the engine has opened.
void TADOConnection::Open() {
  if (Connected()) return;
  const std::vector<TConnectionItem> items = ParseConnectionString(FConnectionString);
  const std::string provider = ConnectionItemValue(items, {"Provider"});
  const std::string upper = AnsiUpperCase(provider);
  if (upper == "SQLITE") {
    OpenSQLite(items);
  } else if (upper.rfind("SQLOLEDB", 0) == 0 || upper.rfind("SQLNCLI", 0) == 0 ||
             upper.rfind("MSOLEDBSQL", 0) == 0) {
    OpenODBC(items);
  } else {
    throw EDBEngineError(
        "Cannot open the database: " +
            (provider.empty() ? std::string("the connection string names no provider")
                              : "the provider \"" + provider + "\" is not supported") +
            " (use Provider=SQLite with Data Source=<database file>, or "
            "Provider=SQLOLEDB, SQLNCLI or MSOLEDBSQL for SQL Server)",
        {});
  }
  FProvider = provider;
  FInTransaction = false;
}

void TADOConnection::OpenSQLite(const std::vector<TConnectionItem>& items) {
  const std::string path = ConnectionItemValue(items, {"Data Source"});
  if (path.empty())
    throw EDBEngineError(
        "Cannot open the SQLite database: the connection string names no file (Data Source=...)",
        {});
  const std::string what = "Cannot open the SQLite database \"" + path + "\"";
  // The engine would create a missing file; an empty database is never wanted.
  if (DirectoryExists(path)) throw EDBEngineError(what + ": it is a directory", {});
  if (!FileExists(path)) throw EDBEngineError(what + ": the file does not exist", {});

  // Built in a local pointer and moved into FSql after a successful open. If a step before that
  // throws, the engine's destructor also removes the name from Qt.
  auto sql =
      std::make_unique<TSqlEngine>(QStringLiteral("importdgepc-db-%1").arg(++gConnectionNumber));
  sql->Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sql->Name);
  sql->Db->setDatabaseName(QString::fromUtf8(ToSystemPath(path)));
  // Seconds become milliseconds: 30 gives 30000. The product is formed in 64 bits and capped at
  // INT_MAX; zero or less waits as long as an int allows.
  const long long busyMs =
      FConnectionTimeout > 0 ? std::min<long long>(FConnectionTimeout * 1000LL, INT_MAX) : INT_MAX;
  sql->Db->setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
  if (!sql->Db->open()) RaiseSqlError(what, sql->Db->lastError(), {});
  const QVariant handle = sql->Db->driver()->handle();
  // The variant holds the driver's pointer, and its type name is checked before the cast. The
  // handle still belongs to Qt's driver and must not be closed here.
  if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
    sql->Native = *static_cast<sqlite3* const*>(handle.constData());
  if (!sql->Native) throw EDBEngineError(what + ": the SQLite driver of Qt gives no handle", {});
  sql->Exec = std::make_unique<QSqlQuery>(*sql->Db);
  sql->Exec->setForwardOnly(true);
  FSql = std::move(sql);
  FEngine = TDatabaseEngine::SQLite;
  FSQLiteDialect = true;
  try {
    // Readers do not block the writer, and a commit does not wait for the disk twice.
    ExecuteRaw("PRAGMA journal_mode=WAL");
    ExecuteRaw("PRAGMA synchronous=NORMAL");
  } catch (const EDBEngineError& e) {
    FSql.reset();
    FEngine = TDatabaseEngine::None;
    FSQLiteDialect = false;
    std::vector<std::string> errors = e.Errors();
    throw EDBEngineError(what + ": " + e.Message(), std::move(errors));
  }
}

void TADOConnection::OpenODBC(const std::vector<TConnectionItem>& items) {
  const std::string server = ConnectionItemValue(items, {"Data Source", "Server"});
  const std::string database = ConnectionItemValue(items, {"Initial Catalog", "Database"});
  // Error texts name the server and the database only, not the rest of the connection string.
  std::string what = "Cannot connect to the SQL Server \"" + server + "\"";
  if (!database.empty()) what += " (database \"" + database + "\")";

  auto sql =
      std::make_unique<TSqlEngine>(QStringLiteral("importdgepc-db-%1").arg(++gConnectionNumber));
  sql->Db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), sql->Name);
  if (!sql->Db->isValid())
    throw EDBEngineError(what + ": the ODBC driver of Qt is not installed", {});
  sql->Db->setDatabaseName(AnsiToQString(OleDbToOdbcConnectionString(FConnectionString)));
  // Seconds, for both the login and later requests. Zero or less leaves the driver's defaults in
  // place.
  if (FConnectionTimeout > 0)
    sql->Db->setConnectOptions(
        QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
            .arg(FConnectionTimeout));
  // Decimal columns as numbers, not as text.
  sql->Db->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
  if (!sql->Db->open()) RaiseSqlError(what, sql->Db->lastError(), {});
  sql->Exec = std::make_unique<QSqlQuery>(*sql->Db);
  sql->Exec->setForwardOnly(true);
  FSql = std::move(sql);
  // The engine stays ODBC even with an SQLite driver. Only the dialect flag changes, so
  // transactions and parameters still go through Qt.
  FEngine = TDatabaseEngine::ODBC;
  // SQLite's driver takes the statements in SQLite's dialect, like the engine itself.
  FSQLiteDialect = IsSQLiteOdbcDriver(ConnectionItemValue(items, {"Driver"}));
}

// Datasets close first, then an open transaction is rolled back while FSql still exists, and only
// then is the engine released. A second call finds nothing left to do.
void TADOConnection::Close() {
  for (TADOQuery* ds : FDataSets) ds->Close();
  if (FSql && FInTransaction) {
    try {
      RollbackTrans();
    } catch (...) {
      // Closing ends the transaction anyway.
    }
  }
  FInTransaction = false;
  FSql.reset();
  FEngine = TDatabaseEngine::None;
  FSQLiteDialect = false;
  if (FTrace.is_open()) FTrace.flush();
}

int TADOConnection::BeginTrans() {
  CheckConnected("begin a transaction");
  if (FInTransaction)
    throw EDBEngineError("Cannot begin a transaction: a transaction is in progress already", {});
  if (FEngine == TDatabaseEngine::SQLite) {
    // Takes the write lock right away, so waiting for another writer happens here and not at the
    // first change inside the transaction.
    ExecuteRaw("BEGIN IMMEDIATE");
  } else if (!FSql->Db->transaction()) {
    RaiseSqlError("Cannot begin a transaction", FSql->Db->lastError(), {});
  }
  FInTransaction = true;
  return 1;
}

void TADOConnection::CommitTrans() {
  CheckConnected("commit a transaction");
  if (!FInTransaction) throw EDBEngineError("Cannot commit: no transaction is in progress", {});
  if (FEngine == TDatabaseEngine::SQLite) {
    ExecuteRaw("COMMIT");
  } else if (!FSql->Db->commit()) {
    RaiseSqlError("Cannot commit the transaction", FSql->Db->lastError(), {});
  }
  // Reached only when the commit worked. After a failed one the transaction still counts as open,
  // so the caller can retry or roll back.
  FInTransaction = false;
}

void TADOConnection::RollbackTrans() {
  CheckConnected("roll back a transaction");
  if (!FInTransaction) throw EDBEngineError("Cannot roll back: no transaction is in progress", {});
  // A failed roll-back leaves no transaction the program could still use.
  FInTransaction = false;
  if (FEngine == TDatabaseEngine::SQLite) {
    ExecuteRaw("ROLLBACK");
  } else if (!FSql->Db->rollback()) {
    RaiseSqlError("Cannot roll back the transaction", FSql->Db->lastError(), {});
  }
}

long long TADOConnection::Execute(const std::string& statement) {
  CheckConnected("execute a statement");
  // The handler sees the statement as the caller wrote it, before any translation.
  if (OnWillExecute) OnWillExecute(statement);
  if (FSQLiteDialect) {
    const std::string sql = TSqlToSQLite(statement);
    // The translation may leave nothing to run, which counts as zero rows.
    if (sql.empty()) return 0;
    return ExecuteRaw(sql);
  }
  return ExecuteRaw(statement);
}

// Takes a statement already in the engine's dialect and needs an open connection. The trace line
// is written before the run, so a failing statement appears in it too.
long long TADOConnection::ExecuteRaw(const std::string& engineStatement) {
  if (FTrace.is_open()) Trace(SQLScriptLine(engineStatement));
  if (FSql->Native) return SQLiteExecute(FSql->Native, engineStatement);
  QSqlQuery& query = *FSql->Exec;
  if (!query.exec(AnsiToQString(engineStatement))) {
    // Copied before finish(), which clears the query's error.
    const QSqlError error = query.lastError();
    query.finish();
    RaiseSqlError({}, error, engineStatement);
  }
  const long long rows = query.isSelect() ? -1 : query.numRowsAffected();
  query.finish();
  return rows;
}

void TADOConnection::OpenResultSet(const std::string& statement, TResultSet& result) {
  CheckConnected("run a query");
  if (OnWillExecute) OnWillExecute(statement);
  // Cleared before anything can return early: a result without field names is how TADOQuery::Open
  // learns that there was no result set.
  result.FieldNames.clear();
  result.Rows.clear();
  const std::string sql = FSQLiteDialect ? TSqlToSQLite(statement) : statement;
  if (sql.empty()) return;
  if (FTrace.is_open()) Trace(SQLScriptLine(sql));
  if (FSql->Native) {
    OpenSQLiteResultSet(sql, result);
    return;
  }
  // A query of its own instead of the shared Exec, which ExecuteRaw uses.
  QSqlQuery query(*FSql->Db);
  query.setForwardOnly(true);
  if (!query.exec(AnsiToQString(sql))) RaiseSqlError({}, query.lastError(), sql);
  const QSqlRecord record = query.record();
  const int count = record.count();
  result.FieldNames.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) result.FieldNames.push_back(QStringToAnsi(record.fieldName(i)));
  while (query.next()) {
    std::vector<Variant> row;
    row.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
      row.push_back(query.isNull(i) ? Variant::Null() : FromQVariant(query.value(i)));
    result.Rows.push_back(std::move(row));
  }
  // next() returns false at the end and on an error alike; only the error object tells them apart,
  // and without this check a broken read would pass as a short result.
  if (query.lastError().isValid()) RaiseSqlError({}, query.lastError(), sql);
}

// names and values run in parallel and must have the same length. Two texts are built: "INSERT
// INTO t (a) VALUES (?)" is executed with bound values, and "INSERT INTO t (a) VALUES (1)" serves
// the trace and the error details.
void TADOConnection::InsertRow(const std::string& table, const std::vector<std::string>& names,
                               const std::vector<Variant>& values) {
  CheckConnected("insert a row");
  std::string columns, marks, literals;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) {
      columns += ", ";
      marks += ", ";
      literals += ", ";
    }
    columns += names[i];
    marks += '?';
    literals += SQLLiteral(values[i]);
  }
  const std::string head = "INSERT INTO " + table;
  // Without columns an empty pair of parentheses would not be valid SQL, so the row is made from
  // defaults.
  const std::string sql =
      names.empty() ? head + " DEFAULT VALUES" : head + " (" + columns + ") VALUES (" + marks + ")";
  const std::string shown =
      names.empty() ? sql : head + " (" + columns + ") VALUES (" + literals + ")";
  if (OnWillExecute) OnWillExecute(sql);
  if (FTrace.is_open()) Trace(SQLScriptLine(shown));
  if (FSql->Native) {
    InsertSQLiteRow(sql, shown, values);
    return;
  }
  QSqlQuery query(*FSql->Db);
  if (!query.prepare(AnsiToQString(sql))) RaiseSqlError({}, query.lastError(), shown);
  for (const Variant& v : values) query.addBindValue(ToQVariant(v, FEngine));
  if (!query.exec()) RaiseSqlError({}, query.lastError(), shown);
}

// Runs the first statement of the text only, unlike SQLiteExecute, which runs them all.
void TADOConnection::OpenSQLiteResultSet(const std::string& sql, TResultSet& result) {
  sqlite3* db = FSql->Native;
  const std::string utf8 = AnsiToUtf8(sql);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, utf8.c_str(), static_cast<int>(utf8.size()), &stmt, nullptr) !=
      SQLITE_OK)
    RaiseSQLiteError(db, sql);
  // Blanks or a comment compile to no statement; the result stays without fields.
  if (!stmt) return;
  // Finalizes the statement on every way out, including an exception while a row is being
  // converted.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(stmt, sqlite3_finalize);
  const int count = sqlite3_column_count(stmt);
  result.FieldNames.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    result.FieldNames.push_back(FromSystemPath(sqlite3_column_name(stmt, i)));
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<Variant> row;
    row.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) row.push_back(SQLiteColumn(stmt, i));
    result.Rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) RaiseSQLiteError(db, sql);
}

void TADOConnection::InsertSQLiteRow(const std::string& sql, const std::string& shown,
                                     const std::vector<Variant>& values) {
  sqlite3* db = FSql->Native;
  // A reference into the map: the first use of a text creates a null entry, and the prepare call
  // below writes the statement straight into it. TSqlEngine's destructor finalizes what is kept
  // here.
  sqlite3_stmt*& stmt = FSql->Prepared[sql];
  if (!stmt) {
    const std::string utf8 = AnsiToUtf8(sql);
    if (sqlite3_prepare_v2(db, utf8.c_str(), static_cast<int>(utf8.size()), &stmt, nullptr) !=
        SQLITE_OK) {
      // Removes the null entry so the next attempt starts afresh. stmt refers to that entry and
      // must not be used after this.
      FSql->Prepared.erase(sql);
      RaiseSQLiteError(db, shown);
    }
  }
  // A kept statement may come from an earlier insert that failed halfway. SQLite binds only to a
  // reset statement, and old values stay until they are cleared.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  for (size_t i = 0; i < values.size(); ++i)
    if (SQLiteBind(stmt, static_cast<int>(i) + 1, values[i]) != SQLITE_OK)
      RaiseSQLiteError(db, shown);
  const int rc = sqlite3_step(stmt);
  // Reset at once, so the kept statement does not stay active and hold the database between
  // inserts. The step's error is still available on db afterwards.
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) RaiseSQLiteError(db, shown);
}

void TADOConnection::GetTableNames(TStringList& list) {
  CheckConnected("list the tables");
  list.Clear();
  QStringList names = FSql->Db->tables(QSql::Tables);
  names += FSql->Db->tables(QSql::Views);
  for (const QString& name : names) {
    std::string n = QStringToAnsi(name);
    // Position 1 means that the name starts with "sqlite_", the prefix SQLite reserves for its own
    // tables.
    if (FSQLiteDialect && AnsiPosText("sqlite_", n) == 1) continue;
    list.Add(std::move(n));
  }
}

// An empty path just ends the trace. An existing file is continued, not overwritten.
void TADOConnection::SetStatementTrace(const std::string& path) {
  if (FTrace.is_open()) FTrace.close();
  FTracePath = path;
  if (path.empty()) return;
  FTrace.open(ToSystemPath(path), std::ios::binary | std::ios::app);
  if (!FTrace.is_open())
    throw EFCreateError("Cannot open the statement trace file \"" + path + "\" for writing");
}

void TADOConnection::Trace(std::string_view line) {
  // The engine received Unicode; the shell reads UTF-8.
  FTrace << AnsiToUtf8(line) << '\n';
}

// Adds a dataset once at most. The list does not own its entries; TADOQuery::SetConnection and the
// query's destructor keep it up to date.
void TADOConnection::AttachDataSet(TADOQuery* dataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end())
    FDataSets.push_back(dataSet);
}

void TADOConnection::DetachDataSet(TADOQuery* dataSet) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), dataSet), FDataSets.end());
}

// ---------------------------------------------------------------------------
// Dataset filter

namespace {

// Wildcard match, letter case ignored: "*" and "%" stand for any text.
bool LikeMatch(std::string_view s, std::string_view p) {
  // star remembers the last wildcard and mark the text position it has reached. With "abcbd" and
  // "a*bd" the first b fits but c does not, so the search returns to the wildcard, moves on to the
  // second b and succeeds. Other characters, '_' and '?' included, stand for themselves.
  size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '*' || p[pi] == '%')) {
      star = pi++;
      mark = si;
    } else if (pi < p.size() && AnsiUpperChar(p[pi]) == AnsiUpperChar(s[si])) {
      ++pi;
      ++si;
    } else if (star != std::string_view::npos) {
      // Lets the wildcard swallow one more character. Only the latest wildcard needs retrying,
      // because the parts before it already match as early as they can.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && (p[pi] == '*' || p[pi] == '%')) ++pi;
  return pi == p.size();
}

// Or and And use Children alone; Compare uses Field, Relation and Literal.
struct TFilterNode {
  enum class Op { Or, And, Compare } Kind = Op::Compare;
  std::vector<TFilterNode> Children;
  // Index of the field in the dataset, and so of the value in each row.
  int Field = -1;
  std::string Relation;  // = <> < > <= >= LIKE
  Variant Literal;
};

// Recursive descent: ParseOr calls ParseAnd, which calls ParseTerm, so "and" binds tighter than
// "or". "a = 'x' or b = 'y' and c = 'z'" becomes Or(a, And(b, c)). The parser only refers to the
// filter text and the field names, which must outlive it.
class TFilterParser {
 public:
  TFilterParser(std::string_view text, const std::vector<std::string>& fields)
      : S(text), Fields(fields) {
    // With blanks and comments gone, P moves from one meaningful token to the next.
    for (const TSQLToken& t : SQLTokenize(text))
      if (t.Kind != TSQLTokenKind::Space && t.Kind != TSQLTokenKind::Comment) T.push_back(t);
  }

  TFilterNode Parse() {
    TFilterNode node = ParseOr();
    // Anything left after a complete expression makes the whole filter invalid.
    if (P != T.size()) Error();
    return node;
  }

 private:
  [[noreturn]] void Error() const {
    throw EDatabaseError("The filter \"" + std::string(S) + "\" is not valid");
  }
  bool Word(std::string_view w) const { return P < T.size() && SQLTokenIsWord(S, T[P], w); }
  bool Sym(char c) const { return P < T.size() && SQLTokenIsSymbol(S, T[P], c); }

  TFilterNode ParseOr() {
    TFilterNode left = ParseAnd();
    // A single operand is returned as it is; a longer chain becomes one node with all its operands
    // side by side.
    if (!Word("or")) return left;
    TFilterNode node;
    node.Kind = TFilterNode::Op::Or;
    node.Children.push_back(std::move(left));
    while (Word("or")) {
      ++P;
      node.Children.push_back(ParseAnd());
    }
    return node;
  }

  TFilterNode ParseAnd() {
    TFilterNode left = ParseTerm();
    if (!Word("and")) return left;
    TFilterNode node;
    node.Kind = TFilterNode::Op::And;
    node.Children.push_back(std::move(left));
    while (Word("and")) {
      ++P;
      node.Children.push_back(ParseTerm());
    }
    return node;
  }

  TFilterNode ParseTerm() {
    if (Sym('(')) {
      ++P;
      TFilterNode node = ParseOr();
      if (!Sym(')')) Error();
      ++P;
      return node;
    }
    if (P >= T.size()) Error();
    std::string name(T[P].Text(S));
    if (T[P].Kind == TSQLTokenKind::QuotedName)
      name = name.substr(1, name.size() - 2);
    else if (T[P].Kind != TSQLTokenKind::Word)
      Error();
    ++P;
    TFilterNode node;
    for (size_t i = 0; i < Fields.size(); ++i)
      if (AnsiSameText(Fields[i], name)) node.Field = static_cast<int>(i);
    if (node.Field < 0) throw EDatabaseError("Field '" + name + "' not found");
    if (Word("like")) {
      node.Relation = "LIKE";
      ++P;
    } else {
      // Operators arrive as single characters and are joined: '<' and '>' make "<>". The check
      // against kOps also refuses a missing operator, which leaves Relation empty.
      while (P < T.size() && (Sym('=') || Sym('<') || Sym('>') || Sym('!'))) {
        node.Relation += S[T[P].Start];
        ++P;
      }
      if (node.Relation == "!=") node.Relation = "<>";
      static const char* const kOps[] = {"=", "<>", "<", ">", "<=", ">="};
      if (std::none_of(std::begin(kOps), std::end(kOps),
                       [&](const char* o) { return node.Relation == o; }))
        Error();
    }
    node.Literal = ParseLiteral();
    return node;
  }

  Variant ParseLiteral() {
    if (P >= T.size()) Error();
    if (T[P].Kind == TSQLTokenKind::String) {
      std::string_view q = T[P++].Text(S);
      std::string v;
      // Skips the outer quotes and writes a doubled quote once: 'it''s' gives it's.
      for (size_t i = 1; i + 1 < q.size(); ++i) {
        v += q[i];
        if (q[i] == '\'') ++i;
      }
      return Variant::FromString(v);
    }
    if (Word("null")) {
      ++P;
      return Variant::Null();
    }
    std::string number;
    if (Sym('-') || Sym('+')) number += S[T[P++].Start];
    while (P < T.size() && (T[P].Kind == TSQLTokenKind::Word || Sym('.'))) number += T[P++].Text(S);
    double d;
    // A filter writes its numbers with a decimal point in every locale.
    if (!TryStrToFloat(number, d, InvariantFormatSettings())) Error();
    return Variant::FromFloat(d);
  }

  std::string_view S;
  const std::vector<std::string>& Fields;
  std::vector<TSQLToken> T;
  size_t P = 0;
};

// Evaluates the tree for one row; the row must have as many values as the field list given to the
// parser.
bool FilterMatches(const TFilterNode& node, const std::vector<Variant>& row) {
  switch (node.Kind) {
    case TFilterNode::Op::Or:
      return std::any_of(node.Children.begin(), node.Children.end(),
                         [&](const TFilterNode& c) { return FilterMatches(c, row); });
    case TFilterNode::Op::And:
      return std::all_of(node.Children.begin(), node.Children.end(),
                         [&](const TFilterNode& c) { return FilterMatches(c, row); });
    case TFilterNode::Op::Compare:
      break;
  }
  const Variant& v = row[static_cast<size_t>(node.Field)];
  const std::string& rel = node.Relation;
  // With null, "=" and "<>" test for null and non-null; any other relation matches nothing.
  if (node.Literal.IsNull()) {
    if (rel == "=") return v.IsNull();
    if (rel == "<>") return !v.IsNull();
    return false;
  }
  // A null value fails every comparison with a real literal, "<>" included.
  if (v.IsNull()) return false;
  int cmp;
  // The literal decides how to compare. A value of 9 is less than the number 10, but greater than
  // the text '10', because text goes character by character.
  if (node.Literal.VarType() == Variant::Type::String) {
    const std::string text = v.AsString();
    if (rel == "LIKE") return LikeMatch(text, node.Literal.AsString());
    cmp = AnsiCompareText(text, node.Literal.AsString());
  } else {
    double d;
    // A value that does not convert to a number just fails to match, so one odd row does not end
    // the whole filter run.
    try {
      d = v.AsFloat();
    } catch (const Exception&) {
      return false;
    }
    const double l = node.Literal.AsFloat();
    if (rel == "LIKE") return false;
    cmp = d < l ? -1 : (d > l ? 1 : 0);
  }
  if (rel == "=") return cmp == 0;
  if (rel == "<>") return cmp != 0;
  if (rel == "<") return cmp < 0;
  if (rel == ">") return cmp > 0;
  if (rel == "<=") return cmp <= 0;
  return cmp >= 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// TQuerySQL

void TQuerySQL::Clear() {
  // Each change to the text closes the dataset first, since its rows and fields belong to the old
  // statement.
  FOwner.Close();
  FLines.Clear();
}

int TQuerySQL::Add(std::string line) {
  FOwner.Close();
  return FLines.Add(std::move(line));
}

std::string TQuerySQL::Text() const {
  std::string text;
  for (int i = 0; i < FLines.Count(); ++i) {
    if (i) text += '\n';
    text += FLines[i];
  }
  return text;
}

void TQuerySQL::SetText(std::string_view text) {
  FOwner.Close();
  FLines.SetText(text);
}

// ---------------------------------------------------------------------------
// TADOQuery

TADOQuery::TADOQuery() = default;

// Detaches, so that the connection is not left with a pointer to a destroyed query.
TADOQuery::~TADOQuery() {
  Close();
  if (FConnection) FConnection->DetachDataSet(this);
}

// Rows from the old connection are dropped, and the query leaves the old list before it joins the
// new one.
void TADOQuery::SetConnection(TADOConnection* connection) {
  if (connection == FConnection) return;
  Close();
  if (FConnection) FConnection->DetachDataSet(this);
  FConnection = connection;
  if (FConnection) FConnection->AttachDataSet(this);
}

void TADOQuery::Fail(const std::string& what) const {
  throw EDatabaseError(FName.empty() ? what : FName + ": " + what);
}

void TADOQuery::CheckActive(const char* action) const {
  if (!Active()) Fail(std::string("Cannot ") + action + " on a closed dataset");
}

// Does nothing on an open dataset. The result goes to a local variable first, so a failing query
// leaves the dataset closed and unchanged.
void TADOQuery::Open() {
  if (Active()) return;
  if (!FConnection) Fail("Missing Connection");
  const std::string text = FSQL.Text();
  if (Trim(text).empty()) Fail("The SQL text is empty");
  TADOConnection::TResultSet result;
  FConnection->OpenResultSet(text, result);
  // The statement has already run when this is raised; an UPDATE opened by mistake has made its
  // changes.
  if (result.FieldNames.empty()) Fail("The statement returns no result set");
  FFields.clear();
  for (size_t i = 0; i < result.FieldNames.size(); ++i)
    FFields.push_back(std::make_unique<TField>(*this, static_cast<int>(i), result.FieldNames[i]));
  FRows = std::move(result.Rows);
  FState = TDataSetState::dsBrowse;
  // A filter that cannot be parsed closes the dataset again, so Open ends either fully open or
  // closed.
  try {
    ApplyFilter();
  } catch (...) {
    Close();
    throw;
  }
  First();
}

// A row still being inserted is thrown away, not posted. The TField objects are destroyed, so
// references from Fields or FieldByName end here.
void TADOQuery::Close() {
  FState = TDataSetState::dsInactive;
  FFields.clear();
  FRows.clear();
  FVisible.clear();
  FNewRow.clear();
  FNewRowSet.clear();
  FCurrent = 0;
  FEof = FBof = true;
}

// Leaves rows that are already loaded as they are.
long long TADOQuery::ExecSQL() {
  if (!FConnection) Fail("Missing Connection");
  return FConnection->Execute(FSQL.Text());
}

TField& TADOQuery::Fields(int index) {
  if (index < 0 || index >= FieldCount()) Fail("Field index out of range");
  return *FFields[static_cast<size_t>(index)];
}

TField* TADOQuery::FindField(std::string_view fieldName) {
  for (auto& f : FFields)
    if (AnsiSameText(f->FieldName(), fieldName)) return f.get();
  return nullptr;
}

TField& TADOQuery::FieldByName(std::string_view fieldName) {
  TField* f = FindField(fieldName);
  if (!f) Fail("Field '" + std::string(fieldName) + "' not found");
  return *f;
}

void TADOQuery::First() {
  CheckActive("move to the first row");
  // Moving away from a new row posts it, which may raise; the cursor has not moved then.
  if (FState == TDataSetState::dsInsert) Post();
  FCurrent = 0;
  FBof = true;
  FEof = FVisible.empty();
}

void TADOQuery::Next() {
  CheckActive("move to the next row");
  if (FState == TDataSetState::dsInsert) Post();
  // On the last row FCurrent stays and only FEof changes, so the fields still show that row. With
  // two rows, the first call moves to index 1 and the second sets FEof.
  if (FCurrent + 1 < FVisible.size()) {
    ++FCurrent;
    FBof = false;
  } else {
    FEof = true;
  }
}

int TADOQuery::RecordCount() const {
  CheckActive("count the rows");
  return static_cast<int>(FVisible.size());
}

void TADOQuery::SetFilter(std::string filter) {
  FFilter = std::move(filter);
  // On an open dataset the change works at once and the cursor returns to the first visible row.
  if (Active()) {
    ApplyFilter();
    First();
  }
}

void TADOQuery::SetFiltered(bool on) {
  FFiltered = on;
  if (Active()) {
    ApplyFilter();
    First();
  }
}

// Rebuilds FVisible as indexes into FRows: of three rows where the middle one fails, 0 and 2
// remain. FRows itself is untouched, so a wider filter needs no new query.
void TADOQuery::ApplyFilter() {
  FVisible.clear();
  FVisible.reserve(FRows.size());
  if (!FFiltered || Trim(FFilter).empty()) {
    for (size_t i = 0; i < FRows.size(); ++i) FVisible.push_back(i);
    return;
  }
  std::vector<std::string> names;
  for (auto& f : FFields) names.push_back(f->FieldName());
  TFilterNode filter;
  try {
    filter = TFilterParser(FFilter, names).Parse();
  } catch (const EDatabaseError& e) {
    // Raised again through Fail to put the dataset's name in front of the message.
    Fail(e.Message());
  }
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FilterMatches(filter, FRows[i])) FVisible.push_back(i);
}

void TADOQuery::Append() {
  CheckActive("insert a row");
  if (FState == TDataSetState::dsInsert) Post();
  FNewRow.assign(FFields.size(), Variant::Null());
  // Marks which fields get a value; Post names only those in the INSERT.
  FNewRowSet.assign(FFields.size(), false);
  FState = TDataSetState::dsInsert;
}

void TADOQuery::Post() {
  // Lets callers post without asking for the state first.
  if (FState != TDataSetState::dsInsert) return;
  if (!FConnection) Fail("Missing Connection");
  const std::string table = SQLSelectTableName(FSQL.Text());
  if (table.empty()) Fail("Cannot post the row: the SQL text names no table");
  std::vector<std::string> names;
  std::vector<Variant> values;
  for (size_t i = 0; i < FFields.size(); ++i) {
    // Fields that were not set are left out, so the engine applies its defaults to them. The local
    // copy shows null there until the query is opened again.
    if (!FNewRowSet[i]) continue;
    names.push_back(FFields[i]->FieldName());
    values.push_back(FNewRow[i]);
  }
  // Comes before any change to the local rows. If it throws, the dataset is still inserting with
  // its values intact, and the caller can post again or cancel.
  FConnection->InsertRow(table, names, values);
  FRows.push_back(std::move(FNewRow));
  FNewRow.clear();
  FNewRowSet.clear();
  // The new row becomes visible and current without passing through the filter.
  FVisible.push_back(FRows.size() - 1);
  FCurrent = FVisible.size() - 1;
  FEof = FBof = false;
  FState = TDataSetState::dsBrowse;
}

// FCurrent was not touched by Append, so the row that was current before it is current again.
void TADOQuery::Cancel() {
  if (FState != TDataSetState::dsInsert) return;
  FNewRow.clear();
  FNewRowSet.clear();
  FState = TDataSetState::dsBrowse;
}

const Variant& TADOQuery::CurrentValue(int index) const {
  // Gives the function something to return by reference when there is no row.
  static const Variant kNull;
  const size_t i = static_cast<size_t>(index);
  if (FState == TDataSetState::dsInsert) return FNewRow[i];
  if (FState == TDataSetState::dsInactive || FVisible.empty()) return kNull;
  // Two steps: with FVisible holding 0 and 2 and FCurrent at 1, the value comes from FRows[2].
  return FRows[FVisible[FCurrent]][i];
}

// ---------------------------------------------------------------------------
// TField

std::string TField::AsString() const {
  // A null field reads as empty text, and as zero or false in the methods below, where Variant
  // itself would raise.
  const Variant& v = Value();
  return v.IsNull() ? std::string() : v.AsString();
}

int TField::AsInteger() const {
  const Variant& v = Value();
  return v.IsNull() ? 0 : v.AsInteger();
}

long long TField::AsLargeInt() const {
  const Variant& v = Value();
  return v.IsNull() ? 0 : v.AsInt64();
}

double TField::AsFloat() const {
  const Variant& v = Value();
  return v.IsNull() ? 0.0 : v.AsFloat();
}

bool TField::AsBoolean() const {
  const Variant& v = Value();
  return v.IsNull() ? false : v.AsBoolean();
}

TDateTime TField::AsDateTime() const {
  const Variant& v = Value();
  if (v.IsNull()) return 0;
  // SQLite has no date type and returns dates as text, which is parsed below; other types already
  // hold the day number or convert to it.
  if (v.VarType() != Variant::Type::String) return v.AsFloat();
  const std::string s = Trim(v.AsString());
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
  // Reads a number of fixed width. from_chars stops at the first character that does not fit, so
  // the end pointer must show that the full width was used.
  auto num = [&](size_t pos, size_t len, int& out) {
    if (pos + len > s.size()) return false;
    auto res = std::from_chars(s.data() + pos, s.data() + pos + len, out);
    return res.ec == std::errc() && res.ptr == s.data() + pos + len;
  };
  bool ok =
      s.size() >= 10 && num(0, 4, y) && s[4] == '-' && num(5, 2, mo) && s[7] == '-' && num(8, 2, d);
  // Exactly ten characters are a date at midnight; anything longer needs at least the full time to
  // the second.
  if (ok && s.size() > 10)
    ok = s.size() >= 19 && (s[10] == ' ' || s[10] == 'T') && num(11, 2, h) && s[13] == ':' &&
         num(14, 2, mi) && s[16] == ':' && num(17, 2, sec);
  if (ok && s.size() > 19) {
    ok =
        s[19] == '.' && s.size() > 20 && s.find_first_not_of("0123456789", 20) == std::string::npos;
    // Keeps three digits and pads with zeros: ".5" is 500 milliseconds, and ".123456" is 123, cut
    // and not rounded.
    std::string frac = s.substr(20, 3);
    while (frac.size() < 3) frac += '0';
    ok = ok && std::from_chars(frac.data(), frac.data() + 3, ms).ec == std::errc();
  }
  // Checked here because EncodeDateTime takes month and day without a test.
  if (!ok || mo < 1 || mo > 12 || d < 1 || d > 31)
    throw EConvertError("'" + s + "' is not a valid date and time");
  return EncodeDateTime(y, mo, d, h, mi, sec, ms);
}

// Values can be set only between Append and Post or Cancel; rows already loaded are not changed.
void TField::SetValue(Variant value) {
  if (FDataSet.FState != TDataSetState::dsInsert)
    FDataSet.Fail("Dataset not in edit or insert mode");
  FDataSet.FNewRow[static_cast<size_t>(FIndex)] = std::move(value);
  // Separates a null set on purpose, which is sent to the engine, from a field never set, which is
  // left out.
  FDataSet.FNewRowSet[static_cast<size_t>(FIndex)] = true;
}
