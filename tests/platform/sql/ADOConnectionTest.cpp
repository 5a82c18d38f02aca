// The database components on real engines: SQLite files, the SQLite ODBC
// driver for the ODBC path, and a refused SQL Server address.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "NutritionDb.h"
#include "TestSupport.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uException.h"
#include "uFiles.h"
#include "uSQLEngine.h"

using testsupport::NutritionDb;
using testsupport::TempDir;

namespace {

// The escape stops at g, which is no hex digit, so the string is the two bytes B5 67. In UTF-8 the
// same text is C2 B5 67, the value the hex() checks below expect to find in the database file.
const std::string kMicroGram = "\xB5g";  // "µg" in Windows-1252

// Hands the caller an open connection that it owns. Open raises on failure, and the half-made
// connection is then freed by the unique_ptr, so a test never receives a closed one.
std::unique_ptr<TADOConnection> OpenConnection(const std::string& cs) {
  auto conn = std::make_unique<TADOConnection>();
  conn->SetConnectionString(cs);
  conn->Open();
  return conn;
}

// Returns a copy, so a test can sort the names without changing the list they came from.
std::vector<std::string> Names(const TStringList& list) {
  return list.Items();
}

// ---------------------------------------------------------------------------
// Connection strings

TEST(ConnectionString, ItemsAreTrimmedAndQuotedValuesMayHoldSemicolons) {
  // Empty items between semicolons yield nothing, which leaves four items of this text. Inside
  // double quotes a semicolon is plain text and a doubled quote stands for one, so "a;b""c" is
  // read as a;b"c; the blank between the closing quote and the next semicolon is dropped.
  auto items = ParseConnectionString(
      ";Provider=SQLOLEDB.1; Password=\"a;b\"\"c\" ;;User ID = sa ;Data Source='x'");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].Key, "Provider");
  EXPECT_EQ(items[1].Value, "a;b\"c");
  EXPECT_EQ(items[2].Key, "User ID");
  EXPECT_EQ(items[2].Value, "sa");
  // The item is found although its key is written "Data Source" in the text, and the single quotes
  // around x are not part of the value.
  EXPECT_EQ(ConnectionItemValue(items, {"data source"}), "x");
}

// One mapping from an OLE DB style connection string to the exact ODBC string expected for it.
// Name becomes part of the test's name, so it may hold only characters that GoogleTest accepts
// there, and no two cases may share one.
struct OdbcCase {
  const char* Name;
  const char* OleDb;
  const char* Odbc;
};

// FreeTDS (also the default driver) gets TDS 7.4 unless a version is given:
// without one it retries a closed login with TDS 5.0 and a clear-text
// password. It ends a braced value at the first "}" before ";" and keeps
// "}}" as it stands, so its values are braced as they are and every item ends
// with ";"; other drivers read ODBC's escaping.
const OdbcCase kOdbcCases[] = {
    {"SqlLogin",
     "Provider=SQLOLEDB.1;User ID=sa;Password=geheim;Data Source=srv\\SQL2019;Initial "
     "Catalog=Naehrwerte",
     "DRIVER={FreeTDS};UID=sa;PWD=geheim;SERVER=srv\\SQL2019;DATABASE=Naehrwerte;TDS_Version=7.4;"},
    {"IntegratedSecurity",
     "Provider=SQLNCLI11;Integrated Security=SSPI;Persist Security Info=False;Server=srv,1433;"
     "Database=db",
     "DRIVER={FreeTDS};Trusted_Connection=yes;SERVER=srv,1433;DATABASE=db;TDS_Version=7.4;"},
    {"DriverChosen", "Provider=MSOLEDBSQL;Driver={ODBC Driver 18 for SQL Server};Server=srv",
     "DRIVER={ODBC Driver 18 for SQL Server};SERVER=srv"},
    {"ShortKeysAndOtherItems", "Provider=SQLOLEDB;UID=u;PWD=p;TDS_Version=7.2;Port=1433",
     "DRIVER={FreeTDS};UID=u;PWD=p;TDS_Version=7.2;Port=1433;"},
    {"FreeTdsValueWithSemicolonIsBracedAsItStands", "Provider=SQLOLEDB;Password=\"a;b}\"",
     "DRIVER={FreeTDS};PWD={a;b}};TDS_Version=7.4;"},
    {"FreeTdsBraceWithoutSemicolonStaysBare", "Provider=SQLOLEDB;Password=a}b{;Driver=FreeTDS",
     "DRIVER={FreeTDS};PWD=a}b{;TDS_Version=7.4;"},
    {"FreeTdsByLibrary",
     "Provider=SQLOLEDB;Driver=/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so;PWD={x",
     "DRIVER={/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so};PWD={{x};TDS_Version=7.4;"},
    {"OtherDriverValueWithSemicolonIsEscaped",
     "Provider=MSOLEDBSQL;Driver={ODBC Driver 18 for SQL Server};Password=\"a;b}\"",
     "DRIVER={ODBC Driver 18 for SQL Server};PWD={a;b}}}"},
    {"IntegratedSecurityOff", "Provider=SQLOLEDB;Integrated Security=False;Server=s",
     "DRIVER={FreeTDS};SERVER=s;TDS_Version=7.4;"},
};

// Holds no state; it only carries the case, so that each entry of the table runs and fails as a
// test of its own.
class OdbcMapping : public ::testing::TestWithParam<OdbcCase> {};

TEST_P(OdbcMapping, MapsItemsToOdbcKeywords) {
  // The whole string is compared, so order counts as well: the driver comes first even when its
  // item stood later, the other items keep their order, and TDS_Version is put at the end only if
  // the text gives none. With TDS_Version=7.2 in the text, that item stays in its place and no 7.4
  // is added.
  EXPECT_EQ(OleDbToOdbcConnectionString(GetParam().OleDb), GetParam().Odbc);
}

INSTANTIATE_TEST_SUITE_P(Items, OdbcMapping, ::testing::ValuesIn(kOdbcCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// "};" ends a FreeTDS value wherever it stands: the rest would become items
// of their own (another port). Refused, naming the character.
TEST(ConnectionString, FreeTdsRefusesAValueThatItWouldCut) {
  // Braced as it stands, the first password would give PWD={a};Port=14331;y={}; and the driver
  // would end it after "a", taking Port=14331 as an item. The second string shows that the rule
  // also holds for a value other than the password and for a driver named explicitly.
  for (const char* cs : {"Provider=SQLOLEDB;Server=127.0.0.1;Password=\"a};Port=14331;y={\"",
                         "Provider=SQLOLEDB;Driver=FreeTDS;Database=\"x};\""}) {
    try {
      OleDbToOdbcConnectionString(cs);
      // ADD_FAILURE only records the miss and goes on, so the second string is still tried; FAIL
      // would leave the test here.
      ADD_FAILURE() << cs;
    } catch (const EDBEngineError& e) {
      EXPECT_NE(std::string(e.what()).find("das Zeichen \"}\" direkt vor \";\""), std::string::npos)
          << e.what();
    }
  }
  // A driver that reads ODBC's escaping can carry such a value: the closing brace is doubled, a};b
  // becomes {a}};b}, and the end of the value stays clear.
  EXPECT_NO_THROW(OleDbToOdbcConnectionString(
      "Provider=MSOLEDBSQL;Driver={ODBC Driver 18 for SQL Server};Password=\"a};b\""));
}

TEST(ConnectionString, MaskingHidesUsersAndPasswords) {
  // Each key keeps its spelling and only its value is replaced. The quoted password holds a
  // semicolon, so the text has to be split with regard to quotes; a plain split at semicolons
  // would leave b" readable in the result.
  EXPECT_EQ(MaskConnectionString(
                "Provider=SQLOLEDB.1;User ID=sa;Password=\"a;b\";UID=x;pwd=y;User=z;Data Source=s"),
            "Provider=SQLOLEDB.1;User ID=***;Password=***;UID=***;pwd=***;User=***;Data Source=s");
}

// ---------------------------------------------------------------------------
// SQLite connection

TEST(SQLiteConnection, OpensInWalModeAndReportsProvider) {
  // db is declared before conn, so the connection is destroyed before the database it works on.
  // The tests below keep the same order.
  NutritionDb db;
  auto conn = OpenConnection(db.ConnectionString());
  EXPECT_TRUE(conn->Connected());
  EXPECT_EQ(conn->Provider(), "SQLite");
  EXPECT_EQ(conn->ConnectionString(), db.ConnectionString());
  TADOConnection::TResultSet rs;
  conn->OpenResultSet("PRAGMA journal_mode", rs);
  EXPECT_EQ(rs.Rows.at(0).at(0).AsString(), "wal");
  // SQLite keeps synchronous for each connection and not in the file, so it has to be asked
  // through conn itself; another connection would report its own setting.
  conn->OpenResultSet("PRAGMA synchronous", rs);
  EXPECT_EQ(rs.Rows.at(0).at(0).AsInteger(), 1);  // NORMAL
  conn->Close();
  EXPECT_FALSE(conn->Connected());
}

TEST(SQLiteConnection, OpenFailuresNameWhatFailedAndCreateNothing) {
  TempDir dir;
  const std::string missing = dir.File("fehlt.sqlite");
  const std::string notADb = dir.File("text.sqlite");
  // The file exists and can be read, so the checks for a missing file and for a directory let it
  // pass. SQLite looks at the content only at the first access, so Open must touch the file to
  // report this error itself rather than leave it to the first statement.
  testsupport::WriteFile(notADb, "this is no database, just some text that is long enough\n");
  struct Case {
    std::string ConnectionString;
    std::string Message;
  } cases[] = {
      {"Provider=SQLite;Data Source=" + missing,
       "Cannot open the SQLite database \"" + missing + "\": the file does not exist"},
      {"Provider=SQLite;Data Source=" + dir.Path(),
       "Cannot open the SQLite database \"" + dir.Path() + "\": it is a directory"},
      {"Provider=SQLite",
       "Cannot open the SQLite database: the connection string names no file (Data Source=...)"},
      {"Provider=SQLite;Data Source=" + notADb,
       "Cannot open the SQLite database \"" + notADb + "\": file is not a database"},
      {"Data Source=x.db", "Cannot open the database: the connection string names no provider"},
      {"Provider=Jet.OLEDB.4.0;Data Source=x.mdb",
       "Cannot open the database: the provider \"Jet.OLEDB.4.0\" is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ConnectionString);
    TADOConnection conn;
    conn.SetConnectionString(c.ConnectionString);
    try {
      conn.Open();
      ADD_FAILURE() << "opened";
    } catch (const EDBEngineError& e) {
      // Only the beginning is compared, because a message may go on with further details. A
      // message shorter than the expected text fails the comparison too, as substr then returns
      // just what there is.
      EXPECT_EQ(e.Message().substr(0, c.Message.size()), c.Message);
    }
    EXPECT_FALSE(conn.Connected());
  }
  // SQLite can create a missing file when it opens a database, and a mistyped path would then
  // become an empty database. The failed Open must not have left one.
  EXPECT_FALSE(FileExists(missing));
}

TEST(SQLiteConnection, TextCrossesAsWindows1252AndIsStoredAsUtf8) {
  NutritionDb db;
  auto conn = OpenConnection(db.ConnectionString());
  // The bytes 80, 96 and 9A lie in the range where Windows-1252 has printable characters and
  // Latin-1 has control codes. A conversion that treated the text as Latin-1 would keep the
  // umlauts right and still fail here.
  const std::string name = "K\xE4se \x80 \x96 M\xFCsli \x9A";  // Käse € – Müsli š
  conn->Execute("insert into katnaehrwert (naehrwertcd, bezeichnung, dimensioncd) values ('XX', " +
                QuotedStr(name) + ", " + QuotedStr(kMicroGram) + ")");
  // Stored as Unicode text, as the nutrient list is.
  EXPECT_EQ(db.Scalar("select hex(dimensioncd) from katnaehrwert where naehrwertcd='XX'"),
            "C2B567");
  // What db reads is compared as UTF-8, what conn reads as Windows-1252. Checking both sides shows
  // that the text is converted on the way in and on the way out; two missing conversions would
  // cancel each other out in a check through conn alone.
  EXPECT_EQ(db.Scalar("select bezeichnung from katnaehrwert where naehrwertcd='XX'"),
            "Käse € – Müsli š");
  TADOConnection::TResultSet rs;
  conn->OpenResultSet(
      "select bezeichnung, dimensioncd from katnaehrwert where naehrwertcd in "
      "('XX', 'VA') order by naehrwertcd",
      rs);
  // VA sorts before XX, so row 0 comes from the nutrient list and row 1 is the one inserted above.
  ASSERT_EQ(rs.Rows.size(), 2u);
  EXPECT_EQ(rs.Rows[0][1].AsString(), kMicroGram);  // from the nutrient list
  EXPECT_EQ(rs.Rows[1][0].AsString(), name);
  EXPECT_EQ(rs.Rows[1][1].AsString(), kMicroGram);
  // A literal with µ finds the row.
  EXPECT_EQ(conn->Execute("update katnaehrwert set bezeichnung='x' where dimensioncd=" +
                          QuotedStr(kMicroGram) + " and naehrwertcd='XX'"),
            1);
}

TEST(SQLiteConnection, ExecuteReturnsRowsAffected) {
  NutritionDb db;
  auto conn = OpenConnection(db.ConnectionString());
  EXPECT_EQ(conn->Execute("insert into tblherkunft (herkunftcd, bezeichnung) values ('A','a')"), 1);
  EXPECT_EQ(conn->Execute("insert into tblherkunft (herkunftcd, bezeichnung) values ('B','b')"), 1);
  // SQLite's grammar has no table hints such as "with (rowlock)", so the hint must be gone before
  // the statement runs. The result 2 counts both rows inserted above.
  EXPECT_EQ(conn->Execute("update tblherkunft with (rowlock) set serial=1"), 2);
  // A statement that returns rows gives -1 instead of a count, so a caller can tell it from an
  // update that touched nothing, which would give 0.
  EXPECT_EQ(conn->Execute("select * from tblherkunft with (nolock)"), -1);
  EXPECT_EQ(conn->Execute("set deadlock_priority low"), 0);
  EXPECT_EQ(conn->Execute("delete from tblherkunft where herkunftcd='a'"), 1);  // NOCASE
}

TEST(SQLiteConnection, StatementErrorsCarryEngineMessageAndDetails) {
  NutritionDb db;
  auto conn = OpenConnection(db.ConnectionString());
  conn->Execute("insert into tblherkunft (herkunftcd) values ('A')");
  try {
    conn->Execute("select * from nichtda with (nolock)");
    FAIL() << "no error";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Message(), "no such table: nichtda");
    // The error details carry the statement as SQLite received it, with the hint already removed,
    // and not the text the caller passed in.
    EXPECT_NE(std::find(e.Errors().begin(), e.Errors().end(), "Statement: select * from nichtda"),
              e.Errors().end());
  }
  try {
    // 'a' collides with the stored 'A' because the column compares without regard to case.
    conn->Execute("insert into tblherkunft (herkunftcd) values ('a')");
    FAIL() << "no error";
  } catch (const EDBEngineError& e) {
    EXPECT_NE(e.Message().find("UNIQUE constraint failed: tblherkunft.herkunftcd"),
              std::string::npos);
    EXPECT_FALSE(e.Errors().empty());
  }
  // Closed: a clear error, not a crash.
  conn->Close();
  EXPECT_THROW(conn->Execute("select 1"), EDBEngineError);
}

// The path of a single transaction level: roll back, commit, commit with nothing open, and close
// in the middle. The counts are read through db, outside conn, so they show what has really
// reached the database.
TEST(SQLiteConnection, TransactionsCommitRollBackAndTrackState) {
  NutritionDb db;
  auto conn = OpenConnection(db.ConnectionString());
  EXPECT_FALSE(conn->InTransaction());
  EXPECT_EQ(conn->BeginTrans(), 1);
  EXPECT_TRUE(conn->InTransaction());
  conn->Execute("insert into tblherkunft (herkunftcd) values ('R')");
  conn->RollbackTrans();
  EXPECT_FALSE(conn->InTransaction());
  EXPECT_EQ(db.Scalar("select count(*) from tblherkunft"), "0");
  conn->BeginTrans();
  conn->Execute("insert into tblherkunft (herkunftcd) values ('C')");
  conn->CommitTrans();
  EXPECT_EQ(db.Scalar("select count(*) from tblherkunft"), "1");
  // The level is already 0 after the commit before, and a commit without an open transaction
  // raises instead of passing silently.
  EXPECT_THROW(conn->CommitTrans(), EDBEngineError);
  // Closing inside a transaction rolls it back.
  conn->BeginTrans();
  conn->Execute("insert into tblherkunft (herkunftcd) values ('D')");
  conn->Close();
  EXPECT_FALSE(conn->InTransaction());
  EXPECT_EQ(db.Scalar("select count(*) from tblherkunft"), "1");
}

TEST(SQLiteConnection, NestedLevelsAreSavepointsInsideTheOuterTransaction) {
  NutritionDb db;
  auto conn = OpenConnection(db.ConnectionString());
  // Reads through conn and so sees its uncommitted rows, while db.Scalar sees only committed ones.
  // In the middle of the outer transaction the two therefore differ: 2 here and 0 there.
  auto count = [&] {
    TADOConnection::TResultSet rs;
    conn->OpenResultSet("select count(*) from tblherkunft", rs);
    return rs.Rows.at(0).at(0).AsInteger();
  };
  // BeginTrans returns the new depth: 1 opens the real transaction, 2 and 3 open savepoints in it.
  // CommitTrans and RollbackTrans end the innermost level only, so each BeginTrans needs its own
  // counterpart.
  EXPECT_EQ(conn->BeginTrans(), 1);
  conn->Execute("insert into tblherkunft (herkunftcd) values ('A')");
  EXPECT_EQ(conn->BeginTrans(), 2);
  conn->Execute("insert into tblherkunft (herkunftcd) values ('B')");
  EXPECT_EQ(conn->BeginTrans(), 3);
  conn->Execute("insert into tblherkunft (herkunftcd) values ('C')");
  conn->RollbackTrans();  // C only
  EXPECT_EQ(conn->TransactionLevel(), 2);
  EXPECT_EQ(count(), 2);
  conn->CommitTrans();  // B stays inside the outer transaction
  EXPECT_EQ(conn->TransactionLevel(), 1);
  EXPECT_EQ(db.Scalar("select count(*) from tblherkunft"), "0");  // nothing committed yet
  // A failing statement inside a level leaves the others usable.
  conn->BeginTrans();
  // A violated UNIQUE constraint undoes the failing statement but not the transaction. The level
  // stays open, and the caller still has to end it with the rollback that follows.
  EXPECT_THROW(conn->Execute("insert into tblherkunft (herkunftcd) values ('A')"), EDBEngineError);
  conn->RollbackTrans();
  EXPECT_EQ(count(), 2);
  conn->RollbackTrans();  // the outer level takes the committed inner one with it
  EXPECT_FALSE(conn->InTransaction());
  EXPECT_EQ(db.Scalar("select count(*) from tblherkunft"), "0");

  // Only the second of the two commits writes to the database; the first merges the inner level
  // into the outer one.
  conn->BeginTrans();
  conn->BeginTrans();
  conn->Execute("insert into tblherkunft (herkunftcd) values ('D')");
  conn->CommitTrans();
  conn->CommitTrans();
  EXPECT_EQ(db.Scalar("select herkunftcd from tblherkunft"), "D");
}

TEST(SQLiteConnection, ATransactionTakesTheWriteLockAtItsBeginning) {
  NutritionDb db;
  auto first = OpenConnection(db.ConnectionString());
  auto second = OpenConnection(db.ConnectionString());
  // This SQL Server statement is turned into SQLite's busy_timeout, in milliseconds, and applies
  // to this connection only.
  second->Execute("set lock_timeout 50");  // wait only briefly in this test
  first->BeginTrans();
  // A second writer is held at its BEGIN, before it could read a stale value.
  try {
    second->BeginTrans();
    FAIL() << "second transaction began";
  } catch (const EDBEngineError& e) {
    EXPECT_NE(e.Message().find("database is locked"), std::string::npos) << e.Message();
  }
  // A BeginTrans that failed must not count as a level. Otherwise the BeginTrans further down
  // would open a savepoint in a transaction that does not exist.
  EXPECT_FALSE(second->InTransaction());
  // Readers are not blocked (WAL).
  TADOConnection::TResultSet rs;
  second->OpenResultSet("select count(*) from tblherkunft", rs);
  EXPECT_EQ(rs.Rows.at(0).at(0).AsInteger(), 0);
  first->CommitTrans();
  second->BeginTrans();
  second->CommitTrans();
}

TEST(SQLiteConnection, AWaitingWriterCallsItsHookAndKeepsItsTimeOut) {
  NutritionDb db;
  auto first = OpenConnection(db.ConnectionString());
  auto second = OpenConnection(db.ConnectionString());
  // Used only after the hook is gone: SQLite holds one busy handler for a connection, so a handler
  // installed for the hook takes the place of the built-in time-out, and that time-out has to be
  // set again afterwards.
  auto busyTimeout = [&second] {
    TADOConnection::TResultSet rs;
    second->OpenResultSet("PRAGMA busy_timeout", rs);
    return rs.Rows.at(0).at(0).AsInteger();
  };
  second->Execute("set lock_timeout 400");
  std::vector<long long> waited;
  // The hook receives the time waited so far, starting at 0. It writes to waited, which is
  // destroyed before second, so the hook is replaced and finally removed before the test ends.
  second->SetLockWaitHook([&waited](long long ms) { waited.push_back(ms); });
  first->BeginTrans();
  // The time-out holds with the hook: the wait ends as without it.
  EXPECT_THROW(second->BeginTrans(), EDBEngineError);
  // The hook must run several times within the 400 ms, never with a shorter time than before, and
  // no longer once the limit is reached.
  ASSERT_GE(waited.size(), 3u);
  EXPECT_EQ(waited.front(), 0);
  EXPECT_TRUE(std::is_sorted(waited.begin(), waited.end()));
  EXPECT_LT(waited.back(), 400);

  // A time-out set while the hook is there applies to it.
  second->Execute("set lock_timeout 60000");
  waited.clear();
  // The hook runs while the other writer still holds the lock: here it lets go.
  second->SetLockWaitHook([&](long long ms) {
    waited.push_back(ms);
    // The test has no second thread, so first can commit only from inside this hook, while
    // BeginTrans of second is waiting. The InTransaction check is needed because the hook may be
    // called again after that, and a second CommitTrans would raise.
    if (ms >= 150 && first->InTransaction()) first->CommitTrans();
  });
  second->BeginTrans();
  // The wait ended because the lock was released and not by time-out: the limit is 60000 ms by
  // now, and the hook lets go at the first call with 150 ms or more.
  EXPECT_GE(waited.back(), 150);
  second->CommitTrans();

  // Without a hook SQLite waits on its own again, with the same time-out.
  second->SetLockWaitHook(nullptr);
  EXPECT_EQ(busyTimeout(), 60000);
}

TEST(SQLiteConnection, InsertRowsTakesAsManyRowsAStatementAsSqlServerWould) {
  NutritionDb db;
  auto conn = OpenConnection(db.ConnectionString());
  std::vector<std::string> statements;
  // Called once for each statement sent, so the number of entries tells how the rows were split.
  conn->OnWillExecute = [&statements](const std::string& sql) { statements.push_back(sql); };
  // 2,000 values a statement at most: 400 rows of five columns.
  std::vector<std::vector<Variant>> rows;
  // 450 rows of five columns are 2250 values, more than one statement may take, so they go out as
  // 400 rows and then 50. Row 3 has lfdnr 30 and the double 0.1 * 3, which differs from 0.3 in its
  // last bits; the query below finds it only if that double was stored unchanged.
  for (int i = 1; i <= 450; ++i)
    rows.push_back({Variant::FromInt(i * 10), Variant::FromString("T"),
                    Variant::FromString("K\xE4se"), Variant::FromFloat(0.1 * i),
                    Variant::FromInt(7)});
  conn->InsertRows("tblrezeptzutat",
                   {"lfdnr", "herkunftcd", "lebensmittelcd", "grammmenge", "rezeptid"}, rows);
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(db.Scalar("select count(*) from tblrezeptzutat"), "450");
  // Bound, as a single row would be: the real to its last bit, the text in UTF-8.
  EXPECT_EQ(db.Scalar("select count(*) from tblrezeptzutat where lebensmittelcd = 'K\xC3\xA4se' "
                      "and grammmenge = 0.1 * 3 and lfdnr = 30"),
            "1");

  // A statement the database refuses is whole: the one before it stays.
  db.Exec("delete from tblrezeptzutat");
  // lfdnr 4200 belongs to row 420, which is in the second statement (rows 401 to 450). That
  // statement is undone as a whole, its first 19 rows included, while the 400 rows of the first
  // one stay.
  db.Exec(
      "create trigger no before insert on tblrezeptzutat when new.lfdnr = 4200 begin select "
      "raise(abort, 'nein'); end");
  EXPECT_THROW(
      conn->InsertRows("tblrezeptzutat",
                       {"lfdnr", "herkunftcd", "lebensmittelcd", "grammmenge", "rezeptid"}, rows),
      EDBEngineError);
  EXPECT_EQ(db.Scalar("select count(*) from tblrezeptzutat"), "400");
  // A row without a value for the named column is refused with an error.
  EXPECT_THROW(conn->InsertRows("tblrezeptzutat", {"lfdnr"}, {{}}), EDBEngineError);
}

// Rows given as literals store what the statement text with those literals
// stores, in every column affinity, bound or left to the text.
TEST(SQLiteConnection, LiteralRowsStoreWhatTheirTextStores) {
  // Each case is one whole row: its five literals go to the columns a to e, which are declared
  // with different types.
  const std::vector<std::vector<std::string>> cases = {
      // Bound: decimals as the dialect writes them (SQLite reads the first
      // one unit off the nearest double), signs, exponents, integers.
      {"0.7434689934", "-2.0000000000", "189.7000000000", "-0.0000000000", "1.5e-3"},
      {"5", "-9223372036854775807", "9223372036854775807", "007", ".5"},
      // Texts: quotes, Windows-1252, empty, a number as text.
      {"'it''s'", "'K\xE4se'", "''", "'1.5'", "' 2'"},
      // Left to the text: NULL, hex, beyond 64 bits, an expression.
      {"NULL", "0x10", "99999999999999999999", "-9223372036854775808", "2 - 3"},
  };
  NutritionDb db;
  db.Exec("create table bound (a, b FLOAT, c TEXT, d INT, e NUMERIC)");
  db.Exec("create table text (a, b FLOAT, c TEXT, d INT, e NUMERIC)");
  const std::string rows =
      "quote(a), typeof(a), quote(b), typeof(b), quote(c), typeof(c), "
      "quote(d), typeof(d), quote(e), typeof(e)";
  TempDir dir;
  const std::string trace = dir.File("trace.sql");
  auto conn = OpenConnection(db.ConnectionString());
  for (const std::vector<std::string>& literals : cases) {
    std::string values;
    for (const std::string& l : literals) values += (values.empty() ? "" : ", ") + l;
    TADOConnection::TResultSet textBack;
    // The text row is the yardstick: its literals stand in the SQL itself, so SQLite reads them.
    // "output inserted.*" is SQL Server's way to get the new row back and becomes RETURNING * for
    // SQLite.
    conn->OpenResultSet(
        "insert into text (a, b, c, d, e) output inserted.* values (" + values + ")", textBack);
    // Switched on only after the text insert and off right after InsertLiterals, so the last line
    // of the trace belongs to the insert under test.
    conn->SetStatementTrace(trace);
    TADOConnection::TResultSet inserted;
    // Each row twice: one statement of two rows.
    std::vector<std::string> two = literals;
    // InsertLiterals takes one flat list and cuts it into rows by the number of columns: ten
    // literals for five columns make two rows.
    two.insert(two.end(), literals.begin(), literals.end());
    conn->InsertLiterals("bound", {"a", "b", "c", "d", "e"}, two, &inserted);
    conn->SetStatementTrace("");
    SCOPED_TRACE(values);
    EXPECT_EQ(db.Scalar("select group_concat(r, ' | ') from (select " + rows +
                        " as r from bound order by rowid desc limit 1)"),
              db.Scalar("select group_concat(r, ' | ') from (select " + rows +
                        " as r from text order by rowid desc limit 1)"));
    EXPECT_EQ(testsupport::ReadLines(trace).back(),
              AnsiToUtf8("INSERT INTO bound (a, b, c, d, e) VALUES (" + values + "), (" + values +
                         ") RETURNING *;"));
    // The rows come back as the text's come back.
    ASSERT_EQ(inserted.Rows.size(), 2u);
    ASSERT_EQ(inserted.FieldNames, textBack.FieldNames);
    for (size_t i = 0; i < 5; ++i) {
      const Variant &back = inserted.Rows[1][i], &expected = textBack.Rows[0][i];
      EXPECT_EQ(back.VarType(), expected.VarType()) << i;
      // AsString raises on a NULL variant, so values are compared only where there is one. A wrong
      // type has already been reported by the line above.
      if (!expected.IsNull() && back.VarType() == expected.VarType()) {
        EXPECT_EQ(back.AsString(), expected.AsString()) << i;
      }
    }
  }
  // Four cases with two rows each.
  EXPECT_EQ(db.Scalar("select count(*) from bound"), "8");

  // A statement the database refuses is whole and names its text.
  db.Exec("create table once (a, c unique)");
  try {
    // Four literals for two columns make two rows, and both put 'neu' into the unique column c.
    // The second row fails and takes the first one with it, so the table stays empty.
    conn->InsertLiterals("once", {"a", "c"}, {"1", "'neu'", "2", "'neu'"});
    ADD_FAILURE() << "no error";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Errors().back(),
              "Statement: INSERT INTO once (a, c) VALUES (1, 'neu'), (2, 'neu')");
  }
  EXPECT_EQ(db.Scalar("select count(*) from once"), "0");
  // One literal cannot fill a row of two columns, so the list is refused.
  EXPECT_THROW(conn->InsertLiterals("once", {"a", "c"}, {"1"}), EDBEngineError);
}

// Reals the engine has read before are remembered; many of them, read again
// in another order, each keep the value their own text gives.
TEST(SQLiteConnection, RealLiteralsReadAgainKeepTheValueOfTheirText) {
  NutritionDb db;
  db.Exec("create table bound (k INT, v FLOAT)");
  db.Exec("create table text (k INT, v FLOAT)");
  auto conn = OpenConnection(db.ConnectionString());
  std::vector<std::string> reals;
  for (int i = 0; i < 12000; ++i) {
    // Ten decimals (some read one unit off the nearest double), and texts
    // just within and beyond the length a remembered real may have.
    reals.push_back(std::to_string(i % 997) + "." + std::to_string(1000000000 + i * 7919));
    if (i % 100 == 0) reals.back() += std::string(10 + i % 5, '0') + "1";
  }
  // Runs on through all three passes, so each of the 36000 rows has its own key, and a row in
  // bound can be matched with the one in text that got the same literal.
  int key = 0;
  for (int pass = 0; pass < 3; ++pass) {
    std::vector<std::string> literals;
    for (size_t i = 0; i < reals.size(); ++i) {
      // The second pass goes backwards: i = 0 takes the last real. A remembered value is thus met
      // in a different order from the one in which it was stored, and one handed to the wrong text
      // would show up in the join.
      const std::string& real = reals[pass == 1 ? reals.size() - 1 - i : i];
      literals.push_back(IntToStr(++key));
      literals.push_back(real);
      conn->Execute("insert into text (k, v) values (" + IntToStr(key) + ", " + real + ")");
    }
    conn->InsertLiterals("bound", {"k", "v"}, literals);
  }
  EXPECT_EQ(db.Scalar("select count(*) from bound"), "36000");
  // "is" compares the stored doubles exactly, so a difference in the last bit already lowers the
  // count below 36000.
  EXPECT_EQ(db.Scalar("select count(*) from bound b join text t on b.k = t.k where b.v is t.v"),
            "36000");
}

TEST(SQLiteConnection, WithoutTheStatementCacheNothingStaysPrepared) {
  NutritionDb db;
  TADOConnection conn;
  conn.SetStatementCache(false);
  conn.SetConnectionString(db.ConnectionString());
  conn.Open();
  // The second round repeats the InsertRow of the first with other values, which is where a
  // statement kept from the first round could have been used again.
  for (int i = 0; i < 2; ++i) {
    conn.Execute("insert into tblherkunft (herkunftcd, bezeichnung) values ('H" + IntToStr(i) +
                 "', 'x')");
    conn.InsertRow("katrezkategorie", {"rezkategorieid", "bezeichnung"},
                   {Variant::FromInt(i + 1), Variant::FromString("k")});
  }
  TADOConnection::TResultSet live;
  // sqlite_stmt lists the statements that are prepared on this connection at the moment. The query
  // reading it is itself one of them, so a single row with its own text means that nothing else
  // was left.
  conn.OpenResultSet("select sql from sqlite_stmt", live);
  ASSERT_EQ(live.Rows.size(), 1u);
  EXPECT_EQ(live.Rows[0][0].AsString(), "select sql from sqlite_stmt");
  EXPECT_EQ(db.Scalar("select count(*) from katrezkategorie"), "2");
}

TEST(SQLiteConnection, TableNamesListTablesAndViewsButNoSystemTables) {
  NutritionDb db;
  db.Exec("create view vwfood as select * from tbllebensmittel");
  db.Exec("create table tauto (id integer primary key autoincrement)");
  db.Exec("insert into tauto default values");  // makes sqlite_sequence
  auto conn = OpenConnection(db.ConnectionString());
  TStringList list;
  // An entry from before must be gone afterwards: GetTableNames replaces the content of the list
  // and does not add to it.
  list.Add("stale");
  conn->GetTableNames(list);
  std::vector<std::string> names = Names(list);
  // The order in which the names arrive is not part of the test. Upper case sorts before lower
  // case here, which is why TSYDBCHANGELOG comes first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"TSYDBCHANGELOG", "katnaehrwert", "katrezkategorie",
                                      "rezhatkat", "tauto", "tblherkunft", "tbllebensmittel",
                                      "tblnaehrwert", "tblrezept", "tblrezeptzutat", "vwfood"}));
}

TEST(SQLiteConnection, StatementTraceReplaysInTheSqliteShell) {
  NutritionDb db;
  NutritionDb replay;
  TempDir dir;
  const std::string trace = dir.File("trace.sql");
  auto conn = OpenConnection(db.ConnectionString());
  conn->SetStatementTrace(trace);
  conn->Execute("set lock_timeout 1800000");
  // This setting leaves no line in the trace; BEGIN IMMEDIATE follows directly after the
  // busy_timeout.
  conn->Execute("set implicit_transactions off");
  conn->BeginTrans();
  conn->Execute("insert into tblherkunft (herkunftcd, bezeichnung) values ('O''X', 'Zeile 1\r\n" +
                kMicroGram + " -- kein Kommentar\nZeile 3')");
  conn->CommitTrans();
  TADOQuery q;
  q.SetConnection(conn.get());
  // The condition lets no row through; the query is opened only to learn the columns, so that
  // Append has fields to fill.
  q.SetSQLText("select * from tblrezept with (nolock) where 1<0");
  q.Open();
  q.Append();
  q.FieldByName("rezeptid").SetAsInteger(7);
  q.FieldByName("bezeichnung").SetAsString("Kr\xE4uter's Suppe");
  q.FieldByName("anleitung").SetAsString(" Teig\r\nkneten\n");
  q.FieldByName("portionen").SetAsFloat(2.5);
  // A cleared field is written as NULL, while lebensmittelcd, which is never touched, does not
  // appear in the INSERT at all. The expected trace line below shows both.
  q.FieldByName("herkunftcd").Clear();
  q.Post();
  conn->SetStatementTrace("");
  conn->Execute("update tblherkunft set serial = 5");  // not traced

  const std::vector<std::string> lines = testsupport::ReadLines(trace);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "PRAGMA busy_timeout = 1800000;");
  EXPECT_EQ(lines[1], "BEGIN IMMEDIATE;");
  // Line breaks inside a text are written as char(13) and char(10), so each statement stays on one
  // line of the trace. The "--" inside the quotes is data and must not be cut off as a comment.
  EXPECT_EQ(lines[2],
            "insert into tblherkunft (herkunftcd, bezeichnung) values ('O''X', 'Zeile "
            "1'||char(13)||''||char(10)||'µg -- kein Kommentar'||char(10)||'Zeile 3');");
  EXPECT_EQ(lines[3], "COMMIT;");
  EXPECT_EQ(lines[4], "select * from tblrezept where 1<0;");
  EXPECT_EQ(lines[5],
            "INSERT INTO tblrezept (rezeptid, bezeichnung, anleitung, herkunftcd, portionen) "
            "VALUES (7, 'Kräuter''s Suppe', ' Teig'||char(13)||''||char(10)||'kneten'||char(10)||"
            "'', NULL, 2.5);");
  EXPECT_EQ(lines.size(), 6u);

  // With -bail the shell stops at the first error, and its exit code then tells whether the whole
  // trace could be run.
  auto shell = testsupport::RunProcess("sqlite3", {"-bail", replay.Path(), ".read " + trace});
  ASSERT_EQ(shell.ExitCode, 0) << shell.StdErr;
  const std::string herkunft = "select hex(herkunftcd), hex(bezeichnung) from tblherkunft";
  const std::string rezept =
      "select rezeptid, hex(bezeichnung), hex(anleitung), "
      "quote(herkunftcd), portionen from tblrezept";
  db.Exec("update tblherkunft set serial = null");
  EXPECT_EQ(replay.Rows(herkunft), db.Rows(herkunft));
  EXPECT_EQ(replay.Rows(rezept), db.Rows(rezept));
  // Two empty results would be equal as well, so this makes sure that there was a row to compare.
  EXPECT_EQ(replay.Rows(rezept).size(), 1u);
}

// ---------------------------------------------------------------------------
// Query dataset

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FConn = OpenConnection(FDb.ConnectionString());
    FConn->Execute(
        "insert into tbllebensmittel (herkunftcd, lebensmittelcd, bezeichnung) values "
        "('BLS','B1','Apfel'), ('BLS','B2','Birne'), ('DGE','B1',NULL), ('DGE','C3','Banane')");
    // The name is put in front of the dataset's error messages, which the tests compare in full.
    FQuery.SetName("ADOQuery1");
    FQuery.SetConnection(FConn.get());
  }
  // Members are destroyed in reverse order: the query goes first, then the connection, then the
  // database, so nothing outlives what it uses.
  NutritionDb FDb;
  std::unique_ptr<TADOConnection> FConn;
  TADOQuery FQuery;
};

TEST_F(QueryTest, BrowsesRowsAndFindsFieldsWithoutRegardToCase) {
  FQuery.SQL().Clear();
  // f and i are expressions without a declared column type, so the types checked below, Float and
  // Integer, can only come from the values themselves.
  FQuery.SQL().Add("select herkunftcd, lebensmittelcd, bezeichnung, 1.5 as f, 42 as i");
  FQuery.SQL().Add("from tbllebensmittel with (nolock) order by herkunftcd, lebensmittelcd");
  FQuery.Open();
  EXPECT_TRUE(FQuery.Active());
  EXPECT_EQ(FQuery.FieldCount(), 5);
  EXPECT_EQ(FQuery.RecordCount(), 4);
  EXPECT_EQ(FQuery.Fields(1).FieldName(), "lebensmittelcd");
  EXPECT_EQ(&FQuery.FieldByName("LEBENSMITTELCD"), &FQuery.Fields(1));
  EXPECT_EQ(FQuery.FindField("nichtda"), nullptr);
  try {
    FQuery.FieldByName("nichtda");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "ADOQuery1: Field 'nichtda' not found");
  }
  std::vector<std::string> seen;
  for (FQuery.First(); !FQuery.Eof(); FQuery.Next())
    seen.push_back(FQuery.FieldByName("herkunftcd").AsString() + "/" + FQuery.Fields(1).AsString() +
                   "/" + FQuery.Fields(2).AsString());
  EXPECT_EQ(seen,
            (std::vector<std::string>{"BLS/B1/Apfel", "BLS/B2/Birne", "DGE/B1/", "DGE/C3/Banane"}));
  // After Eof the last row stays current.
  EXPECT_EQ(FQuery.Fields(1).AsString(), "C3");
  EXPECT_EQ(FQuery.Fields(3).Value().VarType(), Variant::Type::Float);
  EXPECT_EQ(FQuery.Fields(4).Value().VarType(), Variant::Type::Integer);
  // Two steps from the first row lead to DGE/B1, the row whose bezeichnung is NULL. The field
  // turns NULL into 0 or an empty string, as the loop above shows, while the raw Value raises when
  // asked for text.
  FQuery.First();
  FQuery.Next();
  FQuery.Next();
  EXPECT_TRUE(FQuery.Fields(2).IsNull());
  EXPECT_EQ(FQuery.Fields(2).AsInteger(), 0);
  EXPECT_THROW(FQuery.Fields(2).Value().AsString(), EVariantTypeCastError);
  // Changing the SQL closes the query.
  FQuery.SQL().Clear();
  EXPECT_FALSE(FQuery.Active());
}

TEST_F(QueryTest, EmptyResultHasFieldsButNoRows) {
  FQuery.SetSQLText("select * from tblrezept with (nolock) where 1<0");
  FQuery.Open();
  EXPECT_TRUE(FQuery.Eof());
  EXPECT_EQ(FQuery.RecordCount(), 0);
  EXPECT_EQ(FQuery.FieldCount(), 6);
  // Reading a field is allowed without a current row and gives NULL.
  EXPECT_TRUE(FQuery.Fields(0).IsNull());
}

TEST_F(QueryTest, FilterShowsMatchingRowsWhileFiltered) {
  FQuery.SetSQLText("select * from tbllebensmittel order by herkunftcd, lebensmittelcd");
  FQuery.Open();
  // Compares without regard to case, so 'dge' finds both DGE rows, and "<> null" drops DGE/B1,
  // whose bezeichnung is NULL. Only C3 remains once the filter is switched on.
  FQuery.SetFilter("herkunftcd = 'dge' and bezeichnung <> null");
  EXPECT_EQ(FQuery.RecordCount(), 4);  // not filtered yet
  FQuery.SetFiltered(true);
  EXPECT_EQ(FQuery.RecordCount(), 1);
  EXPECT_EQ(FQuery.FieldByName("lebensmittelcd").AsString(), "C3");
  // The star matches any rest of the text: B1, B2 and the second B1 pass by their code and C3 by
  // its name, which makes all four rows. A new filter applies at once while Filtered is on.
  FQuery.SetFilter("lebensmittelcd like 'B*' or bezeichnung = 'Banane'");
  EXPECT_EQ(FQuery.RecordCount(), 4);
  FQuery.SetFilter("(lebensmittelcd = 'B1') and (herkunftcd = 'BLS')");
  EXPECT_EQ(FQuery.RecordCount(), 1);
  EXPECT_THROW(FQuery.SetFilter("nichtda = 1"), EDatabaseError);
  FQuery.SetFiltered(false);
  FQuery.SetFilter("");
  EXPECT_EQ(FQuery.RecordCount(), 4);
}

TEST_F(QueryTest, PostInsertsTheRowWithBoundValues) {
  FQuery.SetSQLText("select * from tblrezept with (nolock) where 1<0");
  FQuery.Open();
  // The query is open but only browsing. Fields can be set only after Append has begun a new row.
  EXPECT_THROW(FQuery.FieldByName("rezeptid").SetAsInteger(1), EDatabaseError);
  FQuery.Append();
  EXPECT_EQ(FQuery.State(), TDataSetState::dsInsert);
  FQuery.FieldByName("REZEPTID").SetAsInteger(42);
  FQuery.FieldByName("bezeichnung").SetAsString("Suppe mit ' und \"--");
  FQuery.FieldByName("anleitung").SetAsString(" 100 " + kMicroGram + "\r\numr\xFChren");
  FQuery.FieldByName("herkunftcd").SetAsString("BLS");
  FQuery.FieldByName("lebensmittelcd").SetAsString("R1");
  FQuery.FieldByName("portionen").SetAsInteger(4);
  FQuery.Post();
  EXPECT_EQ(FQuery.State(), TDataSetState::dsBrowse);
  // The query's own condition matches no row, so the posted row is kept in the dataset and not
  // fetched by running the query again.
  EXPECT_EQ(FQuery.RecordCount(), 1);
  EXPECT_EQ(FQuery.FieldByName("rezeptid").AsInteger(), 42);
  EXPECT_EQ(FDb.Rows("select rezeptid, bezeichnung, anleitung, herkunftcd, lebensmittelcd, "
                     "portionen from tblrezept"),
            (std::vector<std::string>{"42|Suppe mit ' und \"--| 100 µg\r\numrühren|BLS|R1|4"}));

  // A refused row raises the engine's error and stays in insert mode.
  FQuery.Append();
  // rezeptid 42 is already stored. After the refused Post the row stays open for correction, and
  // Cancel is needed to get back to browsing.
  FQuery.FieldByName("rezeptid").SetAsInteger(42);
  EXPECT_THROW(FQuery.Post(), EDBEngineError);
  EXPECT_EQ(FQuery.State(), TDataSetState::dsInsert);
  FQuery.Cancel();
  EXPECT_EQ(FQuery.State(), TDataSetState::dsBrowse);
}

TEST_F(QueryTest, ClosingOrDestroyingTheConnectionReleasesItsDatasets) {
  FQuery.SetSQLText("select * from tbllebensmittel");
  FQuery.Open();
  // Closing the connection closes the dataset but leaves the two linked, so the query can be
  // opened again as soon as the connection is.
  FConn->Close();
  EXPECT_FALSE(FQuery.Active());
  FConn->Open();
  FQuery.Open();
  EXPECT_EQ(FQuery.RecordCount(), 4);
  // Destroying the connection also clears the query's pointer to it. Open then raises an error
  // instead of following a pointer to freed memory.
  FConn.reset();
  EXPECT_FALSE(FQuery.Active());
  EXPECT_EQ(FQuery.Connection(), nullptr);
  EXPECT_THROW(FQuery.Open(), EDatabaseError);
}

TEST_F(QueryTest, MisuseRaisesClearErrors) {
  FQuery.SetSQLText("");
  EXPECT_THROW(FQuery.Open(), EDatabaseError);
  FQuery.SetSQLText("update tbllebensmittel set bezeichnung = bezeichnung");
  try {
    FQuery.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "ADOQuery1: The statement returns no result set");
  }
  // The same statement that Open rejects is run here for its effect, and the result is the number
  // of rows it changed.
  EXPECT_EQ(FQuery.ExecSQL(), 4);
  EXPECT_THROW(FQuery.RecordCount(), EDatabaseError);
  FQuery.SetSQLText("select * from nichtda");
  EXPECT_THROW(FQuery.Open(), EDBEngineError);
  EXPECT_FALSE(FQuery.Active());
}

// ---------------------------------------------------------------------------
// SQL Server path (ODBC)

// The ODBC path on a real driver: the SQLite ODBC driver stands in for SQL
// Server, so the mapping, Unicode crossing and transactions run for real.
TEST(OdbcConnection, RunsStatementsThroughAnOdbcDriver) {
  // This driver has no wide-character entry points; the driver manager then
  // narrows text by the process's character set, which must be UTF-8 (as on
  // any desktop) for the driver to store UTF-8. FreeTDS takes wide text.
  const std::string oldCType = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // The locale belongs to the whole process, so it is put back by a destructor, which also runs
  // when an ASSERT leaves the test early or an exception passes through. Old is a string of its
  // own because a later setlocale may overwrite the text returned earlier.
  struct Restore {
    std::string Old;
    ~Restore() { std::setlocale(LC_CTYPE, Old.c_str()); }
  } restore{oldCType};
  NutritionDb db;
  // Initial Catalog becomes DATABASE in the ODBC string, and the SQLite driver takes the path of
  // its file from there.
  auto conn = OpenConnection("Provider=MSOLEDBSQL;Driver=SQLite3;Initial Catalog=" + db.Path());
  EXPECT_EQ(conn->Engine(), TDatabaseEngine::ODBC);
  EXPECT_EQ(conn->Provider(), "MSOLEDBSQL");
  EXPECT_EQ(conn->Execute("insert into katnaehrwert (naehrwertcd, bezeichnung, dimensioncd) "
                          "values ('XX', 'K\xE4se', " +
                          QuotedStr(kMicroGram) + ")"),
            1);
  EXPECT_EQ(db.Scalar("select hex(dimensioncd) from katnaehrwert where naehrwertcd='XX'"),
            "C2B567");
  TADOQuery q;
  q.SetConnection(conn.get());
  q.SetSQLText("select bezeichnung, dimensioncd from katnaehrwert where naehrwertcd = 'XX'");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "K\xE4se");
  EXPECT_EQ(q.Fields(1).AsString(), kMicroGram);
  conn->BeginTrans();
  conn->Execute("delete from katnaehrwert");
  conn->RollbackTrans();
  // The 66 rows include the XX row inserted above: it was stored before the transaction began, so
  // the rollback brings it back together with the others.
  EXPECT_EQ(db.Scalar("select count(*) from katnaehrwert"), "66");
  TStringList tables;
  conn->GetTableNames(tables);
  EXPECT_GE(tables.IndexOf("tblrezept"), 0);
}

TEST(OdbcConnection, UnreachableServerFailsWithAClearError) {
  TADOConnection conn;
  conn.SetConnectionTimeout(3);
  conn.SetConnectionString(
      "Provider=SQLOLEDB.1;Data Source=127.0.0.1,1;Initial Catalog=Naehrwerte;User ID=sa;"
      "Password=geheim");
  try {
    conn.Open();
    FAIL() << "connected";
  } catch (const EDBEngineError& e) {
    // The fixed part names the server and the database. The size check that follows requires the
    // reason to come after it, and the last check keeps the password out of the message.
    const std::string expected =
        "Cannot connect to the SQL Server \"127.0.0.1,1\" (database \"Naehrwerte\"): ";
    EXPECT_EQ(e.Message().substr(0, expected.size()), expected) << e.Message();
    EXPECT_GT(e.Message().size(), expected.size());
    EXPECT_EQ(e.Message().find("geheim"), std::string::npos);
  }
  EXPECT_FALSE(conn.Connected());
}

// A connect given up while its driver still waits is counted until its thread
// has ended: the program does not end normally before (Qt SQL's registry would
// go from under it).
TEST(ConnectAttempts, OneGivenUpCountsUntilItsDriverReturns) {
  struct TGate {
    std::mutex Mutex;
    std::condition_variable Opened;
    bool Open = false;
  };
  // Shared and captured by value, because the thread that runs hung may still use the gate after
  // OpenEngineWithin has given up on it.
  auto gate = std::make_shared<TGate>();
  // Stands for a driver that does not answer. The return type has to be written out: the body only
  // throws, so the compiler would otherwise deduce void.
  auto hung = [gate]() -> std::unique_ptr<TSqlEngine> {
    std::unique_lock<std::mutex> lock(gate->Mutex);
    gate->Opened.wait(lock, [&] { return gate->Open; });
    throw EDBEngineError("connection closed", {});
  };
  EXPECT_THROW(OpenEngineWithin(
                   hung, 5, [] { return false; }, "hung"),
               EDBEngineError);
  EXPECT_FALSE(ConnectAttemptsEnded(100));
  {
    // The flag is changed under the mutex. Without it the change and the notify could fall between
    // the waiter's look at Open and its going to sleep, and it would miss the wake-up.
    std::lock_guard<std::mutex> lock(gate->Mutex);
    gate->Open = true;
  }
  gate->Opened.notify_all();
  // The released attempt ends by throwing, and that counts as ended just as a normal return would.
  EXPECT_TRUE(ConnectAttemptsEnded(10000));
}

}  // namespace
