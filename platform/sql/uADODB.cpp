// The connection (TADOConnection): chooses the engine by the Provider item,
// passes every statement through the T-SQL bridge where the dialect is
// SQLite's, keeps the transaction state and the statement trace, and knows the
// datasets attached to it. The engines live in uSQLiteEngine.cpp and
// uODBCEngine.cpp, connection strings in uADOConnectionString.cpp, datasets in
// uADODataSet.cpp.

#include "uADODB.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "uAnsi.h"
#include "uException.h"
#include "uFiles.h"
#include "uSQLEngine.h"
#include "uSQLTokens.h"
#include "uSQLiteDialect.h"

// Strings and date-times come out quoted, booleans as 1 or 0 and numbers bare, so the result can
// stand in a statement text as it is.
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
      if (std::isinf(d)) return d > 0 ? "9e999" : "-9e999";
      char buf[40];
      auto res = std::to_chars(buf, buf + sizeof buf, d);
      std::string s(buf, res.ptr);
      // to_chars writes the shortest digits that read back as the same double, so 3.0 arrives as
      // "3" and would pass for an integer; it leaves as "3.0".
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

// ---------------------------------------------------------------------------
// TADOConnection

TADOConnection::TADOConnection() : FTrace(std::make_unique<TStatementTrace>()) {}

// Close runs first, while the datasets can still reach this connection; only then do they drop
// their pointer to it. A Close that throws does not stop that last step.
TADOConnection::~TADOConnection() {
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; the engine is gone either way.
  }
  for (TADOQuery* ds : FDataSets) ds->ConnectionGone();
}

void TADOConnection::SetConnectionString(std::string connectionString) {
  FConnectionString = std::move(connectionString);
}

bool TADOConnection::Connected() const {
  return FSql != nullptr;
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

void TADOConnection::Open() {
  if (Connected()) return;
  const std::vector<TConnectionItem> items = ParseConnectionString(FConnectionString);
  const std::string provider = ConnectionItemValue(items, {"Provider"});
  const std::string upper = AnsiUpperCase(provider);
  // SQLite must match whole, the SQL Server names only from their start, so SQLOLEDB.1 passes with
  // its version suffix.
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
  FTransactionLevel = 0;
  FTransactionEnded = false;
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
  // Seconds become milliseconds in long long arithmetic: 15 gives 15000, 3000000 is capped at
  // INT_MAX, and 0 (no limit) becomes INT_MAX too, nearly 25 days.
  const long long busyMs =
      FConnectionTimeout > 0 ? std::min<long long>(FConnectionTimeout * 1000LL, INT_MAX) : INT_MAX;
  // "Mode=Read" (ADO's read-only mode): a look that leaves the file as it was.
  const bool readOnly = AnsiSameText(ConnectionItemValue(items, {"Mode"}), "Read");
  FSql = OpenSQLiteEngine(path, busyMs, what, *FTrace, FStatementCache, readOnly);
  if (FLockWaitHook) FSql->SetLockWaitHook(FLockWaitHook);
  FEngine = TDatabaseEngine::SQLite;
  FSQLiteDialect = true;
  FDatabaseFile = path;
}

void TADOConnection::OpenODBC(const std::vector<TConnectionItem>& items) {
  const std::string server = ConnectionItemValue(items, {"Data Source", "Server"});
  const std::string database = ConnectionItemValue(items, {"Initial Catalog", "Database"});
  std::string what = "Cannot connect to the SQL Server \"" + server + "\"";
  if (!database.empty()) what += " (database \"" + database + "\")";
  // SQLite's driver takes the statements in SQLite's dialect, like the engine itself.
  const bool sqliteDialect = IsSQLiteOdbcDriver(ConnectionItemValue(items, {"Driver"}));
  const std::string odbc = OleDbToOdbcConnectionString(FConnectionString);
  const int connectionTimeout = FConnectionTimeout;
  TStatementTrace* trace = FTrace.get();
  FSql = OpenEngineWithin(
      [odbc, connectionTimeout, sqliteDialect, what, trace] {
        return OpenODBCEngine(odbc, connectionTimeout, sqliteDialect, what, *trace);
      },
      FLoginTimeout, OnConnectWait, what);
  FEngine = TDatabaseEngine::ODBC;
  FSQLiteDialect = sqliteDialect;
  // SQLite's ODBC driver gets its file through the Database item, so that item names the file
  // here; for a server the field stays empty.
  if (sqliteDialect) FDatabaseFile = database;
}

void TADOConnection::SetLockWaitHook(std::function<void(long long waitedMs)> hook) {
  FLockWaitHook = std::move(hook);
  if (FSql) FSql->SetLockWaitHook(FLockWaitHook);
}

// The order matters: datasets close while the engine still exists, the roll-back of level 1 takes
// the savepoints inside it along, and the observers are told once the level is 0 but before the
// engine is destroyed.
void TADOConnection::Close() {
  for (TADOQuery* ds : FDataSets) ds->Close();
  const bool open = FSql && FTransactionLevel > 0;
  if (open) {
    try {
      FSql->RollbackTrans(1);
    } catch (...) {
      // Closing ends the transaction anyway.
    }
  }
  FTransactionLevel = 0;
  FTransactionEnded = false;
  if (open)
    for (TTransactionObserver* o : FObservers) o->Ended(1, false);
  FSql.reset();
  FEngine = TDatabaseEngine::None;
  FSQLiteDialect = false;
  FDatabaseFile.clear();
  FTrace->Flush();
}

// Refuses the call when the transaction is known to have ended. An engine error is examined and
// then passed on unchanged. The check stands outside the try, so its own ETransactionEnded is not
// examined as a new error.
template <class F>
auto TADOConnection::Engine(F&& call) {
  CheckTransaction();
  try {
    return call();
  } catch (const EDBEngineError& e) {
    NoteEngineError(e);
    throw;
  }
}

// Only the first error that ends a transaction is kept: once FTransactionEnded is set, later ones
// return at once and the reason stays the original cause.
void TADOConnection::NoteEngineError(const EDBEngineError& e) {
  if (FTransactionLevel == 0 || FTransactionEnded || !FSql) return;
  bool open = false;
  try {
    // When this throws, open stays false and the transaction counts as ended, so later statements
    // are refused instead of committing alone.
    open = FSql->TransactionOpen();
  } catch (const std::exception&) {
    // An engine that cannot answer holds no transaction the program can use.
  }
  if (!open) MarkTransactionEnded(e.Message(), e.Errors());
}

void TADOConnection::MarkTransactionEnded(std::string reason, std::vector<std::string> errors) {
  FTransactionEnded = true;
  FEndedReason = std::move(reason);
  FEndedErrors = std::move(errors);
}

void TADOConnection::CheckTransaction() const {
  if (FTransactionEnded) throw ETransactionEnded(FEndedReason, FEndedErrors);
}

std::string TADOConnection::TakeTransactionEndedReason() {
  std::string reason = std::move(FEndedReason);
  FEndedReason.clear();
  return reason;
}

// The counter rises only when the engine has done its part, so a failed begin leaves the level as
// it was. From level 1 the engine is asked for level 2, a savepoint, and observers then hear 2.
int TADOConnection::BeginTrans() {
  CheckConnected("begin a transaction");
  if (FTransactionLevel > 0) {
    CheckTransaction();
    // Outside a transaction a savepoint would begin one of its own, which its
    // release would commit.
    bool open = false;
    try {
      open = FSql->TransactionOpen();
    } catch (const std::exception&) {
    }
    // The transaction can end without an error having reached NoteEngineError. That is recorded
    // now, and the CheckTransaction below throws, so the savepoint is not tried.
    if (!open) {
      MarkTransactionEnded("the transaction was ended by the database", {});
      CheckTransaction();
    }
  }
  Engine([&] { FSql->BeginTrans(FTransactionLevel + 1); });
  if (FTransactionLevel == 0) FTransactionEnded = false;
  ++FTransactionLevel;
  for (TTransactionObserver* o : FObservers) o->Began(FTransactionLevel);
  return FTransactionLevel;
}

// Observers come first so that what they write still belongs to the transaction. The level drops
// only after the engine has committed; if an observer or the engine throws, it stays open and can
// be rolled back.
void TADOConnection::CommitTrans() {
  CheckConnected("commit a transaction");
  if (FTransactionLevel == 0)
    throw EDBEngineError("Cannot commit: no transaction is in progress", {});
  const int level = FTransactionLevel;
  for (TTransactionObserver* o : FObservers) o->BeforeCommit(level);
  Engine([&] { FSql->CommitTrans(level); });
  --FTransactionLevel;
  for (TTransactionObserver* o : FObservers) o->Ended(level, true);
}

// The level is given up before the engine is asked: from level 2 the counter goes to 1, and
// observers get Ended(2, false) even when the engine throws.
void TADOConnection::RollbackTrans() {
  CheckConnected("roll back a transaction");
  if (FTransactionLevel == 0)
    throw EDBEngineError("Cannot roll back: no transaction is in progress", {});
  // A failed roll-back leaves no level the program could still use.
  const int level = FTransactionLevel--;
  // Its destructor does the telling, so the early returns and a throwing engine call are covered
  // alike. Ended must not throw, because a destructor is noexcept by default.
  struct TTell {
    const std::vector<TTransactionObserver*>& Observers;
    int Level;
    ~TTell() {
      for (TTransactionObserver* o : Observers) o->Ended(Level, false);
    }
  } tell{FObservers, level};
  // When the engine has ended a transaction at level 3, the first two roll-backs only count down.
  // The third clears the flag, so that statements are accepted again, and ignores an engine error.
  if (FTransactionEnded) {
    // Nothing is left to undo; the outermost level still ends the driver's
    // transaction mode.
    if (level > 1) return;
    FTransactionEnded = false;
    try {
      FSql->RollbackTrans(1);
    } catch (const std::exception&) {
    }
    return;
  }
  FSql->RollbackTrans(level);
}

// An observer added twice is told twice. The callbacks run while this list is being walked, so
// they must not add or remove observers.
void TADOConnection::AddTransactionObserver(TTransactionObserver* observer) {
  FObservers.push_back(observer);
}

void TADOConnection::RemoveTransactionObserver(TTransactionObserver* observer) {
  FObservers.erase(std::remove(FObservers.begin(), FObservers.end(), observer), FObservers.end());
}

long long TADOConnection::Execute(const std::string& statement, TTextCoding coding) {
  CheckConnected("execute a statement");
  if (OnWillExecute) OnWillExecute(statement);
  std::string buffer;
  const std::string& sql = FSQLiteDialect ? TSqlToSQLite(statement, buffer) : statement;
  // The bridge can leave nothing of a statement; then no engine call is made and 0 rows count as
  // affected. On SQL Server an empty text still goes to the engine.
  if (FSQLiteDialect && sql.empty()) return 0;
  return Engine([&] { return FSql->Execute(sql, coding); });
}

void TADOConnection::OpenResultSet(const std::string& statement, TResultSet& result,
                                   TTextCoding coding) {
  CheckConnected("run a query");
  if (OnWillExecute) OnWillExecute(statement);
  result.FieldNames.clear();
  result.Rows.clear();
  std::string buffer;
  const std::string& sql = FSQLiteDialect ? TSqlToSQLite(statement, buffer) : statement;
  if (sql.empty()) return;
  Engine([&] { FSql->OpenResultSet(sql, result, coding); });
}

void TADOConnection::InsertRow(const std::string& table, const std::vector<std::string>& names,
                               const std::vector<Variant>& values, TTextCoding coding) {
  InsertRow(table, names, values, nullptr, coding);
}

void TADOConnection::InsertRows(const std::string& table, const std::vector<std::string>& names,
                                const std::vector<std::vector<Variant>>& rows, TTextCoding coding) {
  InsertRows(table, names, rows, nullptr, coding);
}

void TADOConnection::InsertRow(const std::string& table, const std::vector<std::string>& names,
                               const std::vector<Variant>& values, TRowSink* inserted,
                               TTextCoding coding) {
  CheckConnected("insert a row");
  if (names.empty()) {
    // Rows that come back need a column list to place OUTPUT in.
    if (inserted) throw EDBEngineError("Cannot insert rows: no columns given", {});
    const std::string sql = "INSERT INTO " + table + " DEFAULT VALUES";
    if (OnWillExecute) OnWillExecute(sql);
    Engine([&] {
      FSql->InsertRow(
          sql, [&] { return sql; }, values, nullptr, coding);
    });
    return;
  }
  InsertRows(table, names, {values}, inserted, coding);
}

// Keeps a statement within 1000 rows and, where a row allows it, 2000 values: 1 column gives 1000
// rows, 3 give 666, 10 give 200. With 2500 columns the division yields 0, and the outer max makes
// it 1 so that InsertRows still advances.
size_t TADOConnection::RowsPerStatement(size_t columns) {
  return std::max<size_t>(1, std::min<size_t>(1000, 2000 / std::max<size_t>(columns, 1)));
}

// Splits the rows into statements and sends each as it is built. With 10 columns, 450 rows go out
// as 200, 200 and 50. No rows means no statement and no error.
void TADOConnection::InsertRows(const std::string& table, const std::vector<std::string>& names,
                                const std::vector<std::vector<Variant>>& rows, TRowSink* inserted,
                                TTextCoding coding) {
  CheckConnected("insert rows");
  if (names.empty()) throw EDBEngineError("Cannot insert rows: no columns given", {});
  std::string columns, marks;
  for (size_t i = 0; i < names.size(); ++i) {
    columns += (i ? ", " : "") + names[i];
    marks += i ? ", ?" : "(?";
  }
  marks += ')';
  // SQLite gives the rows back after the values, SQL Server before them.
  std::string head = "INSERT INTO " + table + " (" + columns + ")";
  if (inserted && !FSQLiteDialect) head += " OUTPUT INSERTED.*";
  head += " VALUES ";
  const std::string tail = inserted && FSQLiteDialect ? " RETURNING *" : "";
  const size_t perStatement = RowsPerStatement(names.size());
  for (size_t first = 0; first < rows.size(); first += perStatement) {
    const size_t end = std::min(rows.size(), first + perStatement);
    std::string sql = head;
    std::vector<Variant> values;
    values.reserve((end - first) * names.size());
    for (size_t r = first; r < end; ++r) {
      // Checked while the batch is built: a row of the wrong size stops its own batch before it is
      // sent, but earlier batches have already gone to the engine.
      if (rows[r].size() != names.size())
        throw EDBEngineError("Cannot insert rows: a row has " + IntToStr(rows[r].size()) +
                                 " values for " + IntToStr(names.size()) + " columns",
                             {});
      sql += (r > first ? ", " : "") + marks;
      values.insert(values.end(), rows[r].begin(), rows[r].end());
    }
    sql += tail;
    // The statement with literals in place of the marks, built only if the engine calls the
    // function. It refers to locals of this turn of the loop, so it must not be kept.
    auto shown = [&] {
      std::string text = head;
      for (size_t r = first; r < end; ++r) {
        text += r > first ? ", (" : "(";
        for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + SQLLiteral(rows[r][i]);
        text += ')';
      }
      return text + tail;
    };
    if (OnWillExecute) OnWillExecute(sql);
    Engine([&] { FSql->InsertRow(sql, shown, values, inserted, coding); });
  }
}

// The form for bound values; its RETURNING at the end suits SQLite. Two columns and two rows give
// "(?, ?), (?, ?)" after VALUES. Columns must be at least 1, which InsertLiterals ensures.
std::string TLiteralInsert::Marks() const {
  std::string row = "(?";
  for (size_t i = 1; i < Columns; ++i) row += ", ?";
  row += ')';
  std::string sql = Head + " VALUES ";
  sql.reserve(sql.size() + Rows * (row.size() + 2) + 13);
  for (size_t r = 0; r < Rows; ++r) {
    if (r) sql += ", ";
    sql += row;
  }
  if (Returning) sql += " RETURNING *";
  return sql;
}

std::string TLiteralInsert::Text(bool sqlite) const {
  std::string sql = Head;
  if (Returning && !sqlite) sql += " OUTPUT INSERTED.*";
  sql += " VALUES ";
  for (size_t r = 0; r < Rows; ++r) {
    sql += r ? ", (" : "(";
    for (size_t i = 0; i < Columns; ++i) {
      if (i) sql += ", ";
      // The literals lie flat, row after row: with First 1000 and 3 columns, the last value of
      // this statement's first row is at (1000 + 0) * 3 + 2 = 3002.
      sql += (*Literals)[(First + r) * Columns + i];
    }
    sql += ')';
  }
  if (Returning && sqlite) sql += " RETURNING *";
  return sql;
}

// Takes the same slice as Text: First 1000, Rows 500 and 3 columns give the literals 3000 to 4499.
// The views point into the strings of Literals, which must stay unchanged while they are used.
void TLiteralInsert::Values(std::vector<std::string_view>& values) const {
  values.assign(Literals->begin() + static_cast<std::ptrdiff_t>(First * Columns),
                Literals->begin() + static_cast<std::ptrdiff_t>((First + Rows) * Columns));
}

// Booleans travel as an integer and date-times as a double; Type tells VariantOf what to make of
// them. Text is only a view, so the Variant has to outlive it.
TADOConnection::TValueView TADOConnection::ViewOf(const Variant& value) {
  TValueView view;
  view.Type = value.VarType();
  switch (view.Type) {
    case Variant::Type::Integer:
    case Variant::Type::Boolean:
      view.Integer = value.AsInt64();
      break;
    case Variant::Type::Float:
    case Variant::Type::DateTime:
      view.Float = value.AsFloat();
      break;
    case Variant::Type::String:
      view.Text = value.Text();
      break;
    case Variant::Type::Null:
      break;
  }
  return view;
}

void TADOConnection::ViewsOf(const std::vector<Variant>& row, std::vector<TValueView>& views) {
  views.clear();
  for (const Variant& v : row) views.push_back(ViewOf(v));
}

Variant TADOConnection::VariantOf(const TValueView& value) {
  switch (value.Type) {
    case Variant::Type::Integer:
      return Variant::FromInt(value.Integer);
    case Variant::Type::Boolean:
      return Variant::FromBool(value.Integer != 0);
    case Variant::Type::Float:
      return Variant::FromFloat(value.Float);
    case Variant::Type::DateTime:
      return Variant::FromDateTime(value.Float);
    case Variant::Type::String:
      return Variant::FromString(std::string(value.Text));
    case Variant::Type::Null:
      break;
  }
  return Variant::Null();
}

// The texts are valid only during this call, hence the copy of each value into a Variant before
// the row is stored.
void TResultSetSink::Row(const std::vector<TADOConnection::TValueView>& values) {
  std::vector<Variant> row;
  row.reserve(values.size());
  for (const TADOConnection::TValueView& v : values) row.push_back(TADOConnection::VariantOf(v));
  FResult.Rows.push_back(std::move(row));
}

long long TADOConnection::InsertLiterals(const std::string& table,
                                         const std::vector<std::string>& names,
                                         const std::vector<std::string>& literals,
                                         TResultSet* inserted, TTextCoding coding) {
  if (!inserted)
    return InsertLiterals(table, names, literals, static_cast<TRowSink*>(nullptr), coding);
  inserted->FieldNames.clear();
  inserted->Rows.clear();
  TResultSetSink sink(*inserted);
  return InsertLiterals(table, names, literals, &sink, coding);
}

long long TADOConnection::InsertLiterals(const std::string& table,
                                         const std::vector<std::string>& names,
                                         const std::vector<std::string>& literals,
                                         TRowSink* inserted, TTextCoding coding) {
  CheckConnected("insert rows");
  if (names.empty() || literals.size() % names.size() != 0)
    throw EDBEngineError("Cannot insert rows: " + IntToStr(literals.size()) + " values for " +
                             IntToStr(names.size()) + " columns",
                         {});
  TLiteralInsert insert;
  insert.Head = "INSERT INTO " + table + " (";
  for (size_t i = 0; i < names.size(); ++i) insert.Head += (i ? ", " : "") + names[i];
  insert.Head += ')';
  insert.Columns = names.size();
  insert.Literals = &literals;
  insert.Returning = inserted != nullptr;
  const size_t rows = literals.size() / names.size();
  long long written = 0;
  // A part whose count the engine does not tell leaves the whole untold.
  const auto add = [&written](long long changed) {
    written = written < 0 || changed < 0 ? -1 : written + changed;
  };
  for (size_t first = 0; first < rows; first += 1000) {
    insert.First = first;
    insert.Rows = std::min<size_t>(1000, rows - first);
    if (OnWillExecute) OnWillExecute(insert.Text(FSQLiteDialect));
    long long changed = -1;
    if (Engine([&] { return FSql->InsertLiterals(insert, inserted, coding, changed); })) {
      add(changed);
      continue;
    }
    // The text, through the bridge where it applies.
    std::string buffer;
    const std::string text = insert.Text(false);
    const std::string& sql = FSQLiteDialect ? TSqlToSQLite(text, buffer) : text;
    if (!inserted) {
      add(Engine([&] { return FSql->Execute(sql, coding); }));
      continue;
    }
    TResultSet part;
    Engine([&] { FSql->OpenResultSet(sql, part, coding); });
    inserted->Columns(part.FieldNames);
    std::vector<TValueView> values;
    for (const std::vector<Variant>& row : part.Rows) {
      ViewsOf(row, values);
      inserted->Row(values);
    }
    add(static_cast<long long>(part.Rows.size()));
  }
  return written;
}

bool TADOConnection::StoresLiteralsAsComputed() {
  CheckConnected("tell how literals are stored");
  return FSql->StoresLiteralsAsComputed();
}

void TADOConnection::GetTableNames(TStringList& list) {
  CheckConnected("list the tables");
  list.Clear();
  for (std::string& name : FSql->TableNames()) {
    // AnsiPosText counts from 1, so 1 means the name begins with sqlite_, the prefix SQLite
    // reserves for its own tables; my_sqlite_copy stays in the list.
    if (FSQLiteDialect && AnsiPosText("sqlite_", name) == 1) continue;
    list.Add(std::move(name));
  }
}

void TADOConnection::SetStatementTrace(const std::string& path) {
  FTrace->Open(path);
}

void TADOConnection::AttachDataSet(TADOQuery* dataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), dataSet) == FDataSets.end())
    FDataSets.push_back(dataSet);
}

void TADOConnection::DetachDataSet(TADOQuery* dataSet) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), dataSet), FDataSets.end());
}

// ---------------------------------------------------------------------------
// TTransaction

TTransaction::TTransaction(TADOConnection& connection)
    : FConnection(connection), FLevel(connection.BeginTrans()) {}

// Works from the innermost level outwards: with FLevel 2 and the connection at level 3, level 3
// and then 2 are rolled back, and level 1 stays open.
TTransaction::~TTransaction() {
  if (FCommitted) return;
  try {
    while (FConnection.TransactionLevel() >= FLevel) FConnection.RollbackTrans();
  } catch (const std::exception&) {
  }
}

// CommitTrans ends the innermost level, so units begun inside this one must have ended before.
// FCommitted is set only after success; when the commit throws, the destructor still rolls back.
void TTransaction::Commit() {
  FConnection.CommitTrans();
  FCommitted = true;
}
