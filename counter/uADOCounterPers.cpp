/*
 * Keeps named counters as rows of one database table, each found by counter name, prefix and
 * postfix together. The constructor first brings the table and its version entry into being and
 * only then makes FQuery, which OpenRead reuses for one result at a time. Changes go straight to
 * the connection. IncrementValue and a following ReadValue are two statements, so a caller that
 * needs its own number has to put both in one transaction; IncrementAndRead does the work in one
 * statement where the database allows it.
 */
#include "uADOCounterPers.h"

#include <algorithm>

#include "uADODB.h"
#include "uAnsi.h"
#include "uError.h"
#include "uLog.h"
#include "uStringRoutines.h"
#include "uVersion.h"

namespace {
const char* const kClass = "TADOCounterPersistence";
const char* const kVersion = "CounterAdoPersistence1.1";
const char* const kVersionInfo = "Initial version - with version control";

std::string CounterName(const std::string& p, const std::string& n, const std::string& s) {
  return p + n + s;
}
}  // namespace

TADOCounterPersistence::TADOCounterPersistence(TADOConnection* connection, std::string tableName)
    : FTableName(std::move(tableName)), FConnection(connection) {
  GlobalLog->Write(std::string(kClass) + ".Create", "Class created!", 1);
  {
    // Freed also when a step fails.
    const auto version = std::make_unique<TVersionControl>(FConnection);
    // A reset comes before the other steps: with the table and its version entry gone, the code
    // below finds nothing and builds both anew.
    if (version->ResetRequested(kVersion)) {
      DropCounterTable();
      version->DeleteModule(kVersion);
    }
    if (version->AdjustRequested(kVersion)) version->RegisterVersion(kVersion, kVersionInfo);
    // CreateMissingTable registers the version itself, so the check is needed only for a table
    // that was there before or that another program made meanwhile.
    if (TableExists() || !CreateMissingTable(*version)) version->CheckVersion(kVersion, true);
  }
  FQuery = std::make_unique<TADOQuery>();
  FQuery->SetConnection(FConnection);
}

TADOCounterPersistence::~TADOCounterPersistence() {
  if (FQuery) FQuery->Close();
  FQuery.reset();
  GlobalLog->Write(std::string(kClass) + ".Destroy", "Object destroyed!", 1);
}

bool TADOCounterPersistence::TableExists() {
  TStringList names;
  FConnection->GetTableNames(names);
  return names.IndexOf(FTableName) >= 0;
}

// True means that this call made the table. False means that a table was found after all, and the
// constructor then checks its version.
bool TADOCounterPersistence::CreateMissingTable(TVersionControl& version) {
  FConnection->BeginTrans();
  try {
    // Asked again inside the transaction: on SQLite it holds the write lock,
    // so a second program starting on the same new database waits here and
    // then finds the table with its version row.
    if (TableExists()) {
      FConnection->CommitTrans();
      return false;
    }
    // Table, index and version entry share one transaction, so a failure in a later step does not
    // leave a table without its version.
    CreateCounterTable();
    version.RegisterVersion(kVersion, kVersionInfo);
    FConnection->CommitTrans();
    return true;
  } catch (const std::exception&) {
    if (FConnection->InTransaction()) {
      // An error of the rollback is swallowed so that the rethrow below passes on the error that
      // stopped the creation, which tells more.
      try {
        FConnection->RollbackTrans();
      } catch (const std::exception&) {
      }
    }
    // Another program may have created the table since the look-up (SQL
    // Server); that table serves as well.
    if (TableExists()) return false;
    throw;
  }
}

// All three parts are compared, even when empty: prefix "a", counter "inv" and no postfix give
// COUNTER='INV' AND PREFIX='A' AND POSTFIX=''. The upper case matches what NewCounter stores, so
// callers may use any letter case.
std::string TADOCounterPersistence::CounterWhereClause(const std::string& prefix,
                                                       const std::string& counter,
                                                       const std::string& postfix) {
  return "COUNTER=" + QuotedStr(AnsiUpperCase(counter)) + " AND " + "PREFIX" + "=" +
         QuotedStr(AnsiUpperCase(prefix)) + " AND " + "POSTFIX" + "=" +
         QuotedStr(AnsiUpperCase(postfix));
}

// Closing first drops a result left open by an earlier read that failed. The new result stays
// open, so the caller must copy what it needs and close the query before the next read.
void TADOCounterPersistence::OpenRead(const std::string& statement) {
  FQuery->Close();
  FQuery->SetSQLText(statement);
  FQuery->Open();
}

void TADOCounterPersistence::StartTransaction() {
  FConnection->BeginTrans();
}
void TADOCounterPersistence::CommitTransaction() {
  FConnection->CommitTrans();
}
void TADOCounterPersistence::RollbackTransaction() {
  FConnection->RollbackTrans();
}

// ReadValue reports a missing row by raising, and any other error is caught here as well. False
// therefore means that no value could be read, whatever the cause.
bool TADOCounterPersistence::CounterExists(const std::string& prefix, const std::string& counter,
                                           const std::string& postfix) {
  try {
    Variant scratch;
    ReadValue(prefix, counter, postfix, scratch);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TADOCounterPersistence::ListCounters(TStringList& list) {
  OpenRead("SELECT COUNTER, PREFIX, POSTFIX FROM " + FTableName + " with (nolock) ");
  // Cleared only after the query has opened, so a failing statement leaves the caller's list as it
  // was.
  list.Clear();
  for (FQuery->First(); !FQuery->Eof(); FQuery->Next())
    list.Add(FQuery->FieldByName("PREFIX").AsString() + FQuery->FieldByName("COUNTER").AsString() +
             FQuery->FieldByName("POSTFIX").AsString());
  FQuery->Close();
}

void TADOCounterPersistence::GetDescription(const std::string& prefix, const std::string& counter,
                                            const std::string& postfix, std::string& description) {
  OpenRead("SELECT DESCRIPTION FROM " + FTableName + " with (nolock) WHERE " +
           CounterWhereClause(prefix, counter, postfix));
  // The query is closed before RaiseError because control does not come back from there. The
  // message joins the parts without a separator: "A", "INV" and "1" give "Counter AINV1 not
  // found!".
  if (FQuery->Eof()) {
    description.clear();
    FQuery->Close();
    RaiseError(nullptr, ReplaceMacro("Counter %counter% not found!", "counter",
                                     CounterName(prefix, counter, postfix)));
  }
  description = FQuery->Fields(0).AsString();
  FQuery->Close();
}

void TADOCounterPersistence::GetMaxValue(const std::string& table, const std::string& field,
                                         Variant& value) {
  try {
    // Both names enter the statement unquoted, so they must be valid SQL names as they stand.
    OpenRead("SELECT MAX(" + field + ") FROM " + table + " with (nolock) ");
    // MAX returns one row even for an empty table, with null in it, so no test for a missing row
    // is needed.
    value = FQuery->Fields(0).Value();
    FQuery->Close();
  } catch (const std::exception&) {
    FQuery->Close();
    RaiseError(nullptr, ReplaceMacro("Field %field% not found!", "field", table + "." + field));
  }
}

void TADOCounterPersistence::ReadValue(const std::string& prefix, const std::string& counter,
                                       const std::string& postfix, Variant& value) {
  OpenRead("SELECT VALUE FROM " + FTableName + " with (nolock) WHERE " +
           CounterWhereClause(prefix, counter, postfix));
  // A missing counter raises and leaves value untouched; CounterExists builds on this.
  if (FQuery->Eof()) {
    FQuery->Close();
    RaiseError(nullptr, ReplaceMacro("Counter %counter% not found!", "counter",
                                     CounterName(prefix, counter, postfix)));
  }
  value = FQuery->Fields(0).Value();
  FQuery->Close();
}

// The database does the addition, so two programs cannot both start from the same old value. The
// step is the row's own: VALUE 10 with INCREMENT 5 becomes 15. Callers must append a WHERE clause,
// or every counter moves.
std::string TADOCounterPersistence::Increment() const {
  return "UPDATE " + FTableName + " with (rowlock) SET VALUE=VALUE+INCREMENT";
}

// An unknown counter is no error here: the update touches no row and the result is false.
bool TADOCounterPersistence::IncrementValue(const std::string& prefix, const std::string& counter,
                                            const std::string& postfix) {
  return FConnection->Execute(Increment() + " WHERE " +
                              CounterWhereClause(prefix, counter, postfix)) != 0;
}

// False means that no number was obtained, either because this form is not usable or because no
// row matched; value is then unchanged.
bool TADOCounterPersistence::IncrementAndRead(const std::string& prefix, const std::string& counter,
                                              const std::string& postfix, Variant& value) {
  if (!RowsComeBack()) return false;
  TADOConnection::TResultSet result;
  try {
    // The bridge turns OUTPUT INSERTED.* into SQLite's RETURNING *.
    FConnection->OpenResultSet(
        Increment() + " OUTPUT INSERTED.* WHERE " + CounterWhereClause(prefix, counter, postfix),
        result);
  } catch (const std::exception&) {
    FConnection->CheckTransaction();  // an ended transaction is the caller's to hear of
    return false;
  }
  if (result.Rows.empty()) return false;
  // The returned columns come in table order, so VALUE is looked up by name instead of by a fixed
  // position.
  const auto column = std::find_if(result.FieldNames.begin(), result.FieldNames.end(),
                                   [](const std::string& n) { return AnsiSameText(n, "VALUE"); });
  if (column == result.FieldNames.end()) {
    // The row has already been incremented at this point. Returning false could lead the caller to
    // increment it again, so the new value is read separately.
    ReadValue(prefix, counter, postfix, value);
  } else {
    value = result.Rows[0][static_cast<size_t>(column - result.FieldNames.begin())];
  }
  return true;
}

// Not through ODBC: the form is untried against a real SQL Server. Not where a
// trigger is on the table: an AFTER trigger may change the value after the
// statement gave it back, and the key handed out must be the one stored.
bool TADOCounterPersistence::RowsComeBack() {
  if (FRowsComeBack) return *FRowsComeBack;
  // Set before anything is asked, so an early return or an error also leaves an answer. The
  // database is queried at most once per object, and doubt counts as no.
  FRowsComeBack = false;
  if (FConnection->Engine() != TDatabaseEngine::SQLite) return false;
  try {
    TADOConnection::TResultSet result;
    FConnection->OpenResultSet(
        "select count(*) from sqlite_master where type = 'trigger' and upper(tbl_name) = " +
            QuotedStr(AnsiUpperCase(FTableName)),
        result);
    // Only a single row with a count of 0 proves that the table has no trigger.
    FRowsComeBack =
        result.Rows.size() == 1 && !result.Rows[0].empty() && result.Rows[0][0].AsInt64() == 0;
  } catch (const std::exception&) {
    FConnection->CheckTransaction();
  }
  return *FRowsComeBack;
}

bool TADOCounterPersistence::NewCounter(const std::string& prefix, const std::string& counter,
                                        const std::string& postfix, const std::string& description,
                                        int increment, int startValue) {
  // Another program may insert the same counter between this test and the INSERT. The unique index
  // then refuses the second row and the error passes on to the caller. The start value is stored
  // as it is, so with startValue 100 and increment 5 the first increment yields 105.
  if (CounterExists(prefix, counter, postfix)) return false;
  // Stored in the form the where clause compares with: SQLite's NOCASE folds
  // ASCII letters only, so a lower-case "ä" would never be found again, and
  // the unique index would refuse the second attempt to create the counter.
  FConnection->Execute("INSERT INTO " + FTableName + " (" + "COUNTER" + ", " + "PREFIX" + ", " +
                       "POSTFIX" + ", " + "DESCRIPTION" + ", " + "INCREMENT" + ", " + "VALUE" +
                       ")" + " VALUES(" + QuotedStr(AnsiUpperCase(counter)) + ", " +
                       QuotedStr(AnsiUpperCase(prefix)) + ", " + QuotedStr(AnsiUpperCase(postfix)) +
                       ", " + QuotedStr(description) + ", " + IntToStr(increment) + ", " +
                       IntToStr(startValue) + ")");
  return true;
}

void TADOCounterPersistence::SetDescription(const std::string& prefix, const std::string& counter,
                                            const std::string& postfix,
                                            const std::string& description) {
  // An unknown counter is passed over silently, unlike in GetDescription, which raises.
  if (!CounterExists(prefix, counter, postfix)) return;
  FConnection->Execute("UPDATE " + FTableName + " with (rowlock) " + " SET " + "DESCRIPTION" + "=" +
                       QuotedStr(description) + " WHERE " +
                       CounterWhereClause(prefix, counter, postfix));
}

// The key columns refuse null because null never equals anything in a comparison; an absent prefix
// or postfix is stored as empty text, which CounterWhereClause can find. It runs inside the
// transaction of CreateMissingTable, so table and index come into being together.
void TADOCounterPersistence::CreateCounterTable() {
  FConnection->Execute("CREATE TABLE " + FTableName + " ( " + "COUNTER" +
                       " VARCHAR(50) NOT NULL, " + "PREFIX" + " VARCHAR(50) NOT NULL, " +
                       "POSTFIX" + " VARCHAR(50) NOT NULL, " + "DESCRIPTION" + " VARCHAR(100), " +
                       "INCREMENT" + " INT, " + "VALUE" + " INT " + ")");
  // One row per counter, also when two processes create the same counter at once.
  FConnection->Execute("CREATE UNIQUE INDEX UX_" + FTableName + "_COUNTER ON " + FTableName +
                       " (COUNTER, PREFIX, POSTFIX)");
  GlobalLog->Write(std::string(kClass) + ".CreateCounterTable", "Table " + FTableName + " created!",
                   1);
}

// All counter values are lost with the table. Its index goes too, so CreateCounterTable can use
// the same index name again.
void TADOCounterPersistence::DropCounterTable() {
  FConnection->Execute("DROP TABLE " + FTableName);
}
