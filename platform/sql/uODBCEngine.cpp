// The ODBC engine path: SQL Server (or any ODBC driver) through Qt SQL's
// ODBC driver. Values cross as QVariants; the driver's error records become
// the sub-errors of EDBEngineError.

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <optional>

#include "uAnsi.h"
#include "uException.h"
#include "uQtSqlConnection.h"
#include "uSQLEngine.h"

namespace {

TDateTime FromQDateTime(const QDateTime& dt) {
  const QDate d = dt.date();
  const QTime t = dt.time();
  return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QString ToQString(const std::string& text, TTextCoding coding) {
  return coding == TTextCoding::Utf8
             ? QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
             : AnsiToQString(text);
}

Variant FromQVariant(const QVariant& v, TTextCoding coding) {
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
      return Variant::FromDateTime((t.msecsSinceStartOfDay()) / 86400000.0);
    }
    default: {
      const QString text = v.toString();
      if (coding == TTextCoding::Ansi) return Variant::FromString(QStringToAnsi(text));
      const QByteArray utf8 = text.toUtf8();
      return Variant::FromString(std::string(utf8.constData(), static_cast<size_t>(utf8.size())));
    }
  }
}

QVariant ToQVariant(const Variant& v, TTextCoding coding) {
  switch (v.VarType()) {
    case Variant::Type::Null:
      return QVariant(QMetaType(QMetaType::QString));
    case Variant::Type::Integer:
      return QVariant(static_cast<qlonglong>(v.AsInt64()));
    case Variant::Type::Boolean:
      return QVariant(v.AsBoolean() ? 1 : 0);
    case Variant::Type::Float:
      return QVariant(v.AsFloat());
    case Variant::Type::String:
      return QVariant(ToQString(v.AsString(), coding));
    case Variant::Type::DateTime: {
      int y, mo, d, h, mi, s, ms;
      DecodeDateTime(v.AsFloat(), y, mo, d, h, mi, s, ms);
      return QVariant(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)));
    }
  }
  return {};
}

class TODBCEngine : public TSqlEngine {
 public:
  TODBCEngine(const std::string& odbcConnectionString, int connectionTimeout, bool sqliteDialect,
              const std::string& what, TStatementTrace& trace)
      : FDb(QStringLiteral("QODBC")), FTrace(trace), FSQLiteDialect(sqliteDialect) {
    if (!FDb->isValid())
      throw EDBEngineError(what + ": the ODBC driver of Qt is not installed", {});
    FDb->setDatabaseName(AnsiToQString(odbcConnectionString));
    if (connectionTimeout > 0)
      FDb->setConnectOptions(
          QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
              .arg(connectionTimeout));
    // Decimal columns as numbers, not as text.
    FDb->setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!FDb->open()) RaiseQtSqlError(what, FDb->lastError(), {});
    FExec.emplace(FDb.Database());
    FExec->setForwardOnly(true);
  }

  long long Execute(const std::string& sql, TTextCoding coding) override {
    FTrace.Statement(sql, coding);
    ++FStatements;
    QSqlQuery& query = *FExec;
    if (!query.exec(ToQString(sql, coding))) {
      const QSqlError error = query.lastError();
      query.finish();
      RaiseQtSqlError({}, error, sql);
    }
    const long long rows = query.isSelect() ? -1 : query.numRowsAffected();
    query.finish();
    return rows;
  }

  void OpenResultSet(const std::string& sql, TADOConnection::TResultSet& result,
                     TTextCoding coding) override {
    FTrace.Statement(sql, coding);
    ++FStatements;
    QSqlQuery query(FDb.Database());
    PrepareForRows(query);
    if (!query.exec(ToQString(sql, coding))) RaiseQtSqlError({}, query.lastError(), sql);
    result.FieldNames = ColumnNames(query);
    ReadRows(query, coding, sql,
             [&](std::vector<Variant>& row) { result.Rows.push_back(std::move(row)); });
  }

  void InsertRow(const std::string& sql, const std::function<std::string()>& shown,
                 const std::vector<Variant>& values, TADOConnection::TRowSink* sink,
                 TTextCoding coding) override {
    if (FTrace.IsOpen()) FTrace.Statement(shown(), coding);
    ++FStatements;
    QSqlQuery query(FDb.Database());
    if (sink) PrepareForRows(query);
    if (!query.prepare(ToQString(sql, coding))) RaiseQtSqlError({}, query.lastError(), shown());
    for (const Variant& v : values) query.addBindValue(ToQVariant(v, coding));
    if (!query.exec()) RaiseQtSqlError({}, query.lastError(), shown());
    if (!sink) return;
    sink->Columns(ColumnNames(query));
    std::vector<TADOConnection::TValueView> views;
    ReadRows(query, coding, shown(), [&](std::vector<Variant>& row) {
      TADOConnection::ViewsOf(row, views);
      sink->Row(views);
    });
  }

  // The outer level is the driver's manual-commit mode; a nested level is a
  // savepoint in the server's syntax (SQL Server has no release: a savepoint
  // ends with the transaction).
  void BeginTrans(int level) override {
    if (level > 1) {
      Execute((FSQLiteDialect ? "SAVEPOINT " : "SAVE TRANSACTION ") + SavepointName(level),
              TTextCoding::Ansi);
    } else if (!FDb->transaction()) {
      RaiseQtSqlError("Cannot begin a transaction", FDb->lastError(), {});
    }
  }
  void CommitTrans(int level) override {
    if (level > 1) {
      if (FSQLiteDialect) Execute("RELEASE " + SavepointName(level), TTextCoding::Ansi);
    } else if (!FDb->commit()) {
      RaiseQtSqlError("Cannot commit the transaction", FDb->lastError(), {});
    }
  }
  void RollbackTrans(int level) override {
    if (level > 1) {
      const std::string name = SavepointName(level);
      if (!FSQLiteDialect) {
        Execute("ROLLBACK TRANSACTION " + name, TTextCoding::Ansi);
        return;
      }
      Execute("ROLLBACK TO " + name, TTextCoding::Ansi);
      Execute("RELEASE " + name, TTextCoding::Ansi);
    } else if (!FDb->rollback()) {
      RaiseQtSqlError("Cannot roll back the transaction", FDb->lastError(), {});
    }
  }

  bool TransactionOpen() override {
    // Before its first statement the transaction has not begun in the engine.
    if (FStatements == 0) return true;
    QSqlQuery probe(FDb.Database());
    if (FSQLiteDialect) {
      // SQLite's driver cannot be asked; BEGIN fails exactly while a
      // transaction is open. One that it does begin stays, for the driver's
      // own roll-back at the end of the level.
      if (probe.exec(QStringLiteral("BEGIN"))) return false;
      return probe.lastError().databaseText().contains(QStringLiteral("within a transaction"));
    }
    // In the driver's manual-commit mode SQL Server begins the transaction
    // with the first statement that touches a table (implicit transactions).
    // A driver that cannot say leaves the statement's own error to speak.
    if (!probe.exec(QStringLiteral("SELECT @@TRANCOUNT, XACT_STATE()")) || !probe.next())
      return true;
    const long long count = probe.value(0).toLongLong();
    const long long state = probe.value(1).toLongLong();
    if (state == -1) return false;  // doomed: only a roll-back is left
    return count > 0;
  }

  std::vector<std::string> TableNames() override { return FDb.TableNames(); }
  void MoveToThread(QThread* thread) override { FDb.MoveToThread(thread); }

 private:
  static void PrepareForRows(QSqlQuery& query) {
    query.setForwardOnly(true);
    // Reals as the driver's doubles (SQL_C_DOUBLE), every bit of them, not as
    // its text of them.
    query.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
  }

  static std::vector<std::string> ColumnNames(const QSqlQuery& query) {
    const QSqlRecord record = query.record();
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(record.count()));
    for (int i = 0; i < record.count(); ++i) names.push_back(QStringToAnsi(record.fieldName(i)));
    return names;
  }

  // The rows of an executed query, each handed to take, which may keep it.
  template <class TTake>
  static void ReadRows(QSqlQuery& query, TTextCoding coding, const std::string& sql, TTake&& take) {
    const int count = query.record().count();
    while (query.next()) {
      std::vector<Variant> row;
      row.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i)
        row.push_back(query.isNull(i) ? Variant::Null() : FromQVariant(query.value(i), coding));
      take(row);
    }
    if (query.lastError().isValid()) RaiseQtSqlError({}, query.lastError(), sql);
  }

  long long FStatements = 0;  // statements since the transaction began
  TQtSqlConnection FDb;
  TStatementTrace& FTrace;
  bool FSQLiteDialect;
  // The query that runs statements without results; ends before the connection.
  std::optional<QSqlQuery> FExec;
};

}  // namespace

std::unique_ptr<TSqlEngine> OpenODBCEngine(const std::string& odbcConnectionString,
                                           int connectionTimeout, bool sqliteDialect,
                                           const std::string& what, TStatementTrace& trace) {
  return std::make_unique<TODBCEngine>(odbcConnectionString, connectionTimeout, sqliteDialect, what,
                                       trace);
}
