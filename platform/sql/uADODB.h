#pragma once
// The database components the program was written against (ADO connection
// and query dataset), over Qt SQL. Texts are Windows-1252 here and Unicode in
// Qt; every crossing converts.
//
// The connection string is a list of "Key=Value" items joined by ";"; a value
// may be quoted with " or ' to hold a ";". The Provider item chooses the engine:
//   Provider=SQLite; Data Source=<file>          SQLite (the file must exist;
//                                                with Mode=Read opened read-only,
//                                                its journal mode left as it is)
//   Provider=SQLOLEDB... / SQLNCLI... / MSOLEDBSQL...   SQL Server through ODBC
// On SQLite every statement passes the T-SQL bridge (uSQLiteDialect.h), also
// through SQLite's own ODBC driver (Driver=SQLite3, a stand-in for SQL Server
// in tests); on SQL Server statements pass unchanged.
//
// Every failure of the engine raises EDBEngineError: the engine's message,
// and the driver's sub-errors (and the statement) as Errors().

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uException.h"
#include "uLocale.h"
#include "uStringList.h"
#include "uVariant.h"

struct TConnectionItem {
  std::string Key;
  std::string Value;
};

// The items of a connection string: keys and values trimmed, quotes around a
// value removed (a doubled quote inside stands for one), empty items dropped.
std::vector<TConnectionItem> ParseConnectionString(std::string_view connectionString);
// The value of the last item whose key is one of keys (letter case ignored); empty if none.
std::string ConnectionItemValue(const std::vector<TConnectionItem>& items,
                                std::initializer_list<std::string_view> keys);
// A connection-string value that stays one value whatever it holds: a ";"
// in a password must not end the item and start another one. Quoted (a quote
// inside doubled) when it holds ; " ' { } or blanks at its ends.
std::string QuoteConnectionItemValue(std::string_view value);
// The ODBC connection string for an OLE DB style SQL Server connection string:
// Data Source/Server -> SERVER, Initial Catalog/Database -> DATABASE,
// User ID/UID/User -> UID, Password/PWD -> PWD, Integrated Security=SSPI (or
// true/yes) -> Trusted_Connection=yes, Driver -> DRIVER (default FreeTDS);
// Provider, Persist Security Info and Mode are dropped, other items pass unchanged.
// For FreeTDS (FreeTDS is also the default) TDS_Version=7.4 is added when no
// TDS_Version item is given, and values are written the way FreeTDS parses
// them; a value holding "};" raises EDBEngineError with a German message.
std::string OleDbToOdbcConnectionString(std::string_view connectionString);
// True for FreeTDS: the Driver item's name contains "freetds", or its library
// file is libtdsodbc, letter case ignored.
bool IsFreeTdsDriver(std::string_view driver);
// True for SQLite's ODBC driver: the name of the Driver item ("SQLite3",
// "{SQLite}") or its library file (".../libsqlite3odbc.so") contains "sqlite",
// letter case ignored.
bool IsSQLiteOdbcDriver(std::string_view driver);
// The connection string with the values of user and password items
// (User ID, UID, User, User Name, Password, PWD) replaced by "***", for logs.
std::string MaskConnectionString(std::string_view connectionString);

enum class TDatabaseEngine { None, SQLite, ODBC };

// Whether every connect has ended, waiting at most waitMs for them. A connect
// abandoned at its deadline (LoginTimeout, OnConnectWait) goes on alone in its
// driver and then closes what it opened through Qt SQL; the process must not
// run its static destructors, which take Qt SQL's registry, while one does.
bool ConnectAttemptsEnded(int waitMs);

// How text crosses to the engine: in the program's Windows-1252, or in UTF-8
// as the engine stores it, for what must come back byte for byte (the import
// journal). Statement texts, values and field names alike.
enum class TTextCoding { Ansi, Utf8 };

class TADOQuery;
class TSqlEngine;
class TStatementTrace;

// One database connection. Datasets attached to it are closed when it closes
// and detached when it is destroyed; it owns none of them. Not thread-safe.
class TADOConnection {
 public:
  TADOConnection();
  ~TADOConnection();
  TADOConnection(const TADOConnection&) = delete;
  TADOConnection& operator=(const TADOConnection&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }

  // The string given; after Open, the string in effect (the same items).
  const std::string& ConnectionString() const { return FConnectionString; }
  // Takes effect with the next Open.
  void SetConnectionString(std::string connectionString);

  // Seconds; 0 means no limit. The command time-out is kept for the callers;
  // the engines here run a statement until it ends.
  int CommandTimeout() const { return FCommandTimeout; }
  void SetCommandTimeout(int seconds) { FCommandTimeout = seconds; }
  int ConnectionTimeout() const { return FConnectionTimeout; }
  void SetConnectionTimeout(int seconds) { FConnectionTimeout = seconds; }
  // Seconds an ODBC connect may take at most, whatever the driver does (at
  // least 1): Open then raises "Die Datenbank hat nicht innerhalb von N
  // Sekunden geantwortet." (OpenEngineWithin).
  int LoginTimeout() const { return FLoginTimeout; }
  void SetLoginTimeout(int seconds) { FLoginTimeout = seconds; }
  // Called about every 50 ms while an ODBC connect waits (a window keeps
  // answering); false abandons the connect. Not set: Open just waits.
  std::function<bool()> OnConnectWait;
  // Called about every 50 ms while a statement waits for another writer's
  // lock (SQLite), with the milliseconds waited; the lock time-out holds as
  // without it. Kept for the connections opened later; empty removes it.
  void SetLockWaitHook(std::function<void(long long waitedMs)> hook);
  // SQLite: statements prepared once per shape and posted rows once per text
  // (default), or every one anew (for diagnosis). Applies to the next Open.
  void SetStatementCache(bool on) { FStatementCache = on; }
  // Kept for the callers; this platform never prompts.
  bool LoginPrompt() const { return FLoginPrompt; }
  void SetLoginPrompt(bool on) { FLoginPrompt = on; }

  // Opens with the connection string; nothing when open already. Raises
  // EDBEngineError naming what failed (the database file, the server).
  void Open();
  // Rolls back an open transaction, closes every attached dataset.
  void Close();
  bool Connected() const;
  void SetConnected(bool on) { on ? Open() : Close(); }

  // Transactions nest: the first level is the engine's transaction (on
  // SQLite BEGIN IMMEDIATE, so a second writer waits for the busy time-out
  // instead of failing later), each deeper level a savepoint inside it, so a
  // unit of work can be undone alone while an enclosing transaction goes on.
  // BeginTrans returns the new level (1 for the outermost); commit and roll
  // back end the innermost level. Raise EDBEngineError when closed, or for
  // commit and roll-back when no transaction is in progress.
  int BeginTrans();
  void CommitTrans();
  // A failed roll-back still ends the level.
  void RollbackTrans();
  bool InTransaction() const { return FTransactionLevel > 0; }
  int TransactionLevel() const { return FTransactionLevel; }

  // Told of every transaction level's begin and end, so that work held for
  // the commit (the import journal's entries) is written inside the
  // transaction, or dropped with the rows it describes. Ended(level) ends that
  // level and every level inside it, committed or not (a roll-back, a failed
  // one, closing the connection). BeforeCommit may raise: the commit then
  // raises that and the level stays open, as when the engine refuses a commit.
  class TTransactionObserver {
   public:
    virtual void Began(int level) = 0;
    virtual void BeforeCommit(int level) = 0;
    virtual void Ended(int level, bool committed) = 0;

   protected:
    ~TTransactionObserver() = default;
  };
  // Borrowed: removed before it goes.
  void AddTransactionObserver(TTransactionObserver* observer);
  void RemoveTransactionObserver(TTransactionObserver* observer);

  // An engine may end the whole transaction on its own (SQLite on a full disk,
  // an I/O error or a RAISE(ROLLBACK) trigger; SQL Server under XACT_ABORT or
  // as a deadlock victim); statements after that would each commit alone. So
  // after every engine error inside a transaction, and before every savepoint,
  // the connection asks the engine; once the transaction has ended, every
  // statement, savepoint and commit raises ETransactionEnded with the engine's
  // reason until the program rolls the outermost level back.
  // Raises ETransactionEnded when the engine has ended the transaction.
  void CheckTransaction() const;
  // The engine's reason when it ended a transaction since the last call (empty
  // when none); reading clears it.
  std::string TakeTransactionEndedReason();

  // Runs a statement; a result set is dropped. Returns the rows affected, -1
  // when the statement returned rows or the engine does not tell.
  long long Execute(const std::string& statement, TTextCoding coding = TTextCoding::Ansi);

  // Names of the tables and views, no system tables; the list is cleared first.
  void GetTableNames(TStringList& list);

  // The Provider item of the connection string in effect ("SQLite", "SQLOLEDB.1").
  std::string Provider() const;
  TDatabaseEngine Engine() const { return FEngine; }
  // The database file of a SQLite database, also one reached through SQLite's
  // ODBC driver; empty for a server.
  const std::string& DatabaseFile() const { return FDatabaseFile; }
  // True while statements pass the T-SQL bridge: on SQLite, directly or
  // through its ODBC driver.
  bool SQLiteDialect() const { return FSQLiteDialect; }

  // Appends every statement, as the engine receives it, to the file (UTF-8,
  // one statement a line, ";"-ended, bound values as literals), so the sqlite3
  // shell can replay it. An empty path ends the trace. Raises EFCreateError.
  void SetStatementTrace(const std::string& path);

  // Called with every command text as the program hands it over (before the
  // bridge), like the connection's OnWillExecute event.
  std::function<void(const std::string& commandText)> OnWillExecute;

  // For datasets: a whole result set, read at once.
  struct TResultSet {
    std::vector<std::string> FieldNames;
    std::vector<std::vector<Variant>> Rows;
  };
  void OpenResultSet(const std::string& statement, TResultSet& result,
                     TTextCoding coding = TTextCoding::Ansi);
  // One value of a row as the engine delivers it, without a Variant: Type
  // says where it is (Integer and Boolean in Integer, Float and DateTime in
  // Float, String in Text). A text is a view that lives as long as the call
  // it is handed to.
  struct TValueView {
    Variant::Type Type = Variant::Type::Null;
    long long Integer = 0;
    double Float = 0;
    std::string_view Text;
  };
  static TValueView ViewOf(const Variant& value);
  // A row of values as views, in place of what views held.
  static void ViewsOf(const std::vector<Variant>& row, std::vector<TValueView>& views);
  static Variant VariantOf(const TValueView& value);
  // Takes the rows a statement gives back one at a time, for a caller that
  // sums them up instead of keeping them.
  class TRowSink {
   public:
    // The result's columns, before its first row (once for every statement).
    virtual void Columns(std::vector<std::string> names) = 0;
    virtual void Row(const std::vector<TValueView>& values) = 0;

   protected:
    ~TRowSink() = default;
  };
  // INSERT INTO table (names) VALUES (bound values).
  void InsertRow(const std::string& table, const std::vector<std::string>& names,
                 const std::vector<Variant>& values, TTextCoding coding = TTextCoding::Ansi);
  // The rows in as few statements as the engines allow (SQL Server: 1,000
  // rows and 2,100 values a statement): INSERT INTO table (names) VALUES
  // (...), (...), values bound. Each statement is whole or not at all; an
  // error names the rows that statement held, those before it stay.
  void InsertRows(const std::string& table, const std::vector<std::string>& names,
                  const std::vector<std::vector<Variant>>& rows,
                  TTextCoding coding = TTextCoding::Ansi);
  // The same, the rows as stored handed to inserted as they come back
  // (RETURNING * on SQLite, OUTPUT INSERTED.* elsewhere), their text in the
  // coding.
  void InsertRow(const std::string& table, const std::vector<std::string>& names,
                 const std::vector<Variant>& values, TRowSink* inserted,
                 TTextCoding coding = TTextCoding::Ansi);
  void InsertRows(const std::string& table, const std::vector<std::string>& names,
                  const std::vector<std::vector<Variant>>& rows, TRowSink* inserted,
                  TTextCoding coding = TTextCoding::Ansi);
  // The rows InsertRows puts in one statement, of columns values each.
  static size_t RowsPerStatement(size_t columns);
  // The same with the values as a statement text holds them (QuotedStr,
  // FloatToSQL, IntToStr), names.size() a row, row after row: the statement
  // is the text INSERT INTO table (names) VALUES (...), (...), and the trace
  // shows it so. SQLite binds them to a statement prepared once per number of
  // rows, reading each as it reads the literal (no bridge, no parse of the
  // text); other engines, and literals SQLite's binder does not take, run the
  // text. inserted, when given, gets the rows as stored (OUTPUT INSERTED.*,
  // RETURNING * on SQLite), their text in the coding. At most 1,000 rows a
  // statement, each whole or not at all. Returns the rows written (fewer
  // where the table's conflict clause ignores some), -1 when the engine does
  // not tell.
  long long InsertLiterals(const std::string& table, const std::vector<std::string>& names,
                           const std::vector<std::string>& literals, TResultSet* inserted = nullptr,
                           TTextCoding coding = TTextCoding::Ansi);
  // The same, the rows as stored handed to inserted as they come back.
  long long InsertLiterals(const std::string& table, const std::vector<std::string>& names,
                           const std::vector<std::string>& literals, TRowSink* inserted,
                           TTextCoding coding = TTextCoding::Ansi);
  // Whether SQLiteStoredValue tells what InsertLiterals stores here: on the
  // embedded engine whose SQLite reads reals as the program computes them.
  bool StoresLiteralsAsComputed();

 private:
  friend class TADOQuery;
  void AttachDataSet(TADOQuery* dataSet);
  void DetachDataSet(TADOQuery* dataSet);
  void CheckConnected(const char* action) const;
  void OpenSQLite(const std::vector<TConnectionItem>& items);
  void OpenODBC(const std::vector<TConnectionItem>& items);
  // After an engine error: is the transaction still the engine's?
  void NoteEngineError(const EDBEngineError& e);
  void MarkTransactionEnded(std::string reason, std::vector<std::string> errors);
  // Runs an engine call; an engine error is checked for an ended transaction.
  template <class F>
  auto Engine(F&& call);

  std::string FName;
  std::string FConnectionString;
  std::string FProvider;
  int FCommandTimeout = 30;
  int FConnectionTimeout = 15;
  int FLoginTimeout = 15;
  bool FLoginPrompt = true;
  int FTransactionLevel = 0;
  bool FTransactionEnded = false;  // the engine ended the open transaction
  std::string FEndedReason;        // its message, kept until taken
  std::vector<std::string> FEndedErrors;
  TDatabaseEngine FEngine = TDatabaseEngine::None;
  bool FSQLiteDialect = false;
  std::string FDatabaseFile;
  std::unique_ptr<TSqlEngine> FSql;
  std::function<void(long long)> FLockWaitHook;
  bool FStatementCache = true;
  std::vector<TADOQuery*> FDataSets;
  std::vector<TTransactionObserver*> FObservers;
  std::unique_ptr<TStatementTrace> FTrace;
};

// One transaction level around a unit of work: rolled back when the scope is
// left without Commit (an error unwinding), so the unit is written whole or
// not at all. Borrows the connection.
class TTransaction {
 public:
  explicit TTransaction(TADOConnection& connection);
  // Rolls back what is still open of this level (and any level left open
  // inside it). Raises nothing: the error that ended the unit is the one that
  // matters, and the engine may have rolled back on its own (SQLite does on a
  // full disk).
  ~TTransaction();
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  void Commit();
  int Level() const { return FLevel; }

 private:
  TADOConnection& FConnection;
  int FLevel;
  bool FCommitted = false;
};

// How SQLite converts a value written into a column: by the column's
// declared type, as SQLite's own rules read it.
enum class TSQLiteAffinity { Text, Numeric, Integer, Real, Blob };
TSQLiteAffinity SQLiteAffinity(std::string_view declaredType);
// The value the embedded engine stores for a value literal as InsertLiterals
// takes it (UTF-8) in a column of that affinity, as the row comes back from
// it: a quoted text, a whole number, a real as SQLiteDecimalReal reads it
// (true only where the connection StoresLiteralsAsComputed). False where only
// the engine can tell: another literal (NULL, a blob, an out-of-range
// number), or a conversion the affinity makes of it (a number into a text
// column, a text into a numeric one, a real into a NUMERIC one). A text's
// view points into literal or into unquoted.
bool SQLiteStoredValue(std::string_view literal, TSQLiteAffinity affinity,
                       TADOConnection::TValueView& value, std::string& unquoted);

class TField;

enum class TDataSetState { dsInactive, dsBrowse, dsInsert };

// ExecuteOptions flags of a dataset.
enum TExecuteOption : unsigned {
  eoAsyncExecute = 1,
  eoAsyncFetch = 2,
  eoAsyncFetchNonBlocking = 4,
  eoExecuteNoRecords = 8
};
using TExecuteOptions = unsigned;

// The SQL lines of a query; changing them closes the query.
class TQuerySQL {
 public:
  explicit TQuerySQL(TADOQuery& owner) : FOwner(owner) {}
  void Clear();
  int Add(std::string line);
  int Count() const { return FLines.Count(); }
  const std::string& Strings(int i) const { return FLines[i]; }
  // Lines joined by line ends (no line end after the last).
  std::string Text() const;
  void SetText(std::string_view text);

 private:
  TADOQuery& FOwner;
  TStringList FLines;
};

// A query dataset: runs its SQL on its connection and holds the whole result
// in memory; browse it with First/Next/Eof, read fields by index or name
// (letter case ignored). Insert mode: Append or Insert, set fields, Post
// writes an INSERT into the table of the SELECT with bound values. Owns its
// fields; borrows its connection. Errors of the engine raise EDBEngineError,
// misuse EDatabaseError "<name>: <what>".
class TADOQuery {
 public:
  TADOQuery();
  ~TADOQuery();
  TADOQuery(const TADOQuery&) = delete;
  TADOQuery& operator=(const TADOQuery&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  TADOConnection* Connection() const { return FConnection; }
  void SetConnection(TADOConnection* connection);
  int CommandTimeout() const { return FCommandTimeout; }
  void SetCommandTimeout(int seconds) { FCommandTimeout = seconds; }
  TExecuteOptions ExecuteOptions() const { return FExecuteOptions; }
  void SetExecuteOptions(TExecuteOptions options) { FExecuteOptions = options; }

  TQuerySQL& SQL() { return FSQL; }
  const TQuerySQL& SQL() const { return FSQL; }
  void SetSQLText(std::string_view text) { FSQL.SetText(text); }

  // Runs the SQL and reads the rows; nothing when active already.
  void Open();
  // Drops the rows and a row being inserted.
  void Close();
  bool Active() const { return FState != TDataSetState::dsInactive; }
  void SetActive(bool on) { on ? Open() : Close(); }
  TDataSetState State() const { return FState; }
  // Runs the SQL as a command; the rows affected.
  long long ExecSQL();

  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TField& Fields(int index);
  // Raises EDatabaseError "<name>: Field '<field>' not found".
  TField& FieldByName(std::string_view fieldName);
  TField* FindField(std::string_view fieldName);

  void First();
  void Next();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  // Rows visible through the filter.
  int RecordCount() const;

  // A filter of comparisons "Field op value" (op one of = <> < > <= >= LIKE,
  // value a number or a quoted text, "*" and "%" wild in LIKE), joined by AND
  // and OR (AND binds tighter). Applies while Filtered is on.
  const std::string& Filter() const { return FFilter; }
  void SetFilter(std::string filter);
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool on);

  void Append();
  void Insert() { Append(); }
  void Post();
  void Cancel();

 private:
  friend class TField;
  friend class TADOConnection;
  friend class TQuerySQL;
  void CheckActive(const char* action) const;
  [[noreturn]] void Fail(const std::string& what) const;
  void ApplyFilter();
  const Variant& CurrentValue(int index) const;
  void ConnectionGone() { FConnection = nullptr; }

  std::string FName;
  TADOConnection* FConnection = nullptr;
  int FCommandTimeout = 30;
  TExecuteOptions FExecuteOptions = 0;
  TQuerySQL FSQL{*this};
  TDataSetState FState = TDataSetState::dsInactive;
  std::vector<std::unique_ptr<TField>> FFields;
  std::vector<std::vector<Variant>> FRows;
  std::vector<size_t> FVisible;  // indexes into FRows, in order
  size_t FCurrent = 0;           // index into FVisible
  bool FEof = true;
  bool FBof = true;
  std::vector<Variant> FNewRow;
  std::vector<bool> FNewRowSet;
  std::string FFilter;
  bool FFiltered = false;
};

// One column of a dataset: its value in the current row, or in the row being
// inserted. Read as text, a null value is empty; as a number, 0.
class TField {
 public:
  TField(TADOQuery& dataSet, int index, std::string fieldName)
      : FDataSet(dataSet), FIndex(index), FFieldName(std::move(fieldName)) {}

  const std::string& FieldName() const { return FFieldName; }
  int Index() const { return FIndex; }
  // Null on an empty dataset.
  const Variant& Value() const { return FDataSet.CurrentValue(FIndex); }
  bool IsNull() const { return Value().IsNull(); }
  std::string AsString() const;
  int AsInteger() const;
  long long AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  // A date-time value, or text in the form yyyy-mm-dd[ hh:nn:ss[.zzz]].
  TDateTime AsDateTime() const;

  // Only while the dataset inserts a row; raises EDatabaseError otherwise.
  void SetValue(Variant value);
  void SetAsString(std::string value) { SetValue(Variant::FromString(std::move(value))); }
  void SetAsInteger(long long value) { SetValue(Variant::FromInt(value)); }
  void SetAsFloat(double value) { SetValue(Variant::FromFloat(value)); }
  void Clear() { SetValue(Variant::Null()); }

 private:
  TADOQuery& FDataSet;
  int FIndex;
  std::string FFieldName;
};
