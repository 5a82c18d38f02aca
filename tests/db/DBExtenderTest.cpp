// The connection wrapper on real databases: opening with the connection
// settings, logging, the transaction guard, the query pool, error chains.
#include <gtest/gtest.h>

#include "../odbc/OdbcDriverSupport.h"
#include "DBExtender.h"
#include "DbTestSupport.h"
#include "NutritionDb.h"
#include "uError.h"
#include "uException.h"

using dbtest::CommandLog;
using dbtest::LogCapture;
using testsupport::NutritionDb;

namespace {

class DBExtenderTest : public ::testing::Test {
 protected:
  // The log lines quote this name, so the expected texts in the tests depend on it.
  DBExtenderTest() { FConnection.SetName("ADOConnection1"); }
  // SQLite ignores the credential items; they are there to be masked.
  std::string ConnectionString(const NutritionDb& db) const {
    return db.ConnectionString() + ";User ID=sa;Password=geheim";
  }
  // Asks through the tested connection itself, because SQLite keeps the busy timeout per
  // connection. The value is in milliseconds.
  int BusyTimeout() {
    TADOConnection::TResultSet rs;
    FConnection.OpenResultSet("PRAGMA busy_timeout", rs);
    return rs.Rows.at(0).at(0).AsInteger();
  }
  NutritionDb FDb;
  TADOConnection FConnection;
};

TEST_F(DBExtenderTest, CreateOpensWithTheSettingsAndLogsMaskedStrings) {
  LogCapture log;
  // Both recorders must exist before the wrapper, since its constructor already opens the
  // connection and sends the settings.
  CommandLog commands(FConnection);
  TDBExtender extender(&FConnection, ConnectionString(FDb));
  EXPECT_TRUE(FConnection.Connected());
  EXPECT_EQ(extender.Connection(), &FConnection);
  // Zero lets a statement run without a limit, while connecting may take 600 seconds.
  EXPECT_EQ(FConnection.CommandTimeout(), 0);
  EXPECT_EQ(FConnection.ConnectionTimeout(), 600);
  EXPECT_EQ(commands.Take(),
            (std::vector<std::string>{"set lock_timeout 1800000", "set deadlock_priority low",
                                      "set implicit_transactions off"}));
  // The lock_timeout statement takes effect on SQLite as its busy timeout with the same number:
  // 1800000 ms, which is 30 minutes.
  EXPECT_EQ(BusyTimeout(), 1800000);
  const std::string masked = FDb.ConnectionString() + ";User ID=***;Password=***";
  // The whole list is compared, so one more, one less or a reordered log line fails here.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "TDBExtender.create|" + masked,
                             "TDBExtender.OpenConnection|enter",
                             "|" + masked,
                             "|SQLite",
                             "TDBExtender.OpenConnection|ADOConnection1 Opened",
                             "TDBExtender.OpenConnection|exit",
                             "TDBExtender.create|Exit",
                         }));
  EXPECT_EQ(log.Text().find("geheim"), std::string::npos);
}

// A missing file is an error and is not created as an empty database. The engine's error leaves
// the constructor with its own type and text.
TEST_F(DBExtenderTest, OpenFailurePassesTheEngineErrorToTheCreator) {
  const std::string missing = FDb.Dir().File("fehlt.sqlite");
  try {
    TDBExtender extender(&FConnection, "Provider=SQLite;Data Source=" + missing);
    FAIL();
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Message(),
              "Cannot open the SQLite database \"" + missing + "\": the file does not exist");
  }
  EXPECT_FALSE(FConnection.Connected());
}

TEST_F(DBExtenderTest, ReopeningInsideATransactionIsRefusedAndChangesNothing) {
  TDBExtender extender(&FConnection, FDb.ConnectionString());
  NutritionDb other;
  FConnection.BeginTrans();
  // This row is not committed yet. If the refused call closed the connection, the row would be
  // lost and the count below would be 0.
  FConnection.Execute("insert into tblherkunft (herkunftcd) values ('T')");
  LogCapture log;
  try {
    extender.OpenConnection(&FConnection, other.ConnectionString());
    FAIL();
  } catch (const EApplicationError& e) {
    EXPECT_EQ(e.Message(), "Transaction in Progress");
    // The guard raises its error directly, with no other error beneath it, so the list of inner
    // messages is empty.
    EXPECT_TRUE(e.Messages().empty());
  }
  EXPECT_TRUE(log.Contains("TDBExtender.OpenConnection|Exception Transaction Active"));
  EXPECT_TRUE(FConnection.Connected());
  EXPECT_TRUE(FConnection.InTransaction());
  EXPECT_EQ(FConnection.ConnectionString(), FDb.ConnectionString());
  FConnection.CommitTrans();
  EXPECT_EQ(FDb.Scalar("select count(*) from tblherkunft"), "1");
  // Outside a transaction it reopens on the other database.
  extender.OpenConnection(&FConnection, other.ConnectionString());
  EXPECT_EQ(FConnection.ConnectionString(), other.ConnectionString());
}

TEST_F(DBExtenderTest, RejectedSettingsDoNotStopTheOpening) {
  // SQLite's ODBC driver under a name of no SQLite driver gets the statements
  // unchanged, as a SQL Server driver would, and SQLite rejects all three.
  if (odbctest::SQLiteOdbcLibrary().empty()) GTEST_SKIP() << "libsqliteodbc is not installed";
  // The provider alone does not decide how statements are treated: the driver's name must not be
  // recognised as SQLite, or they would be translated and accepted.
  const std::string driver = odbctest::StandInDriver(FDb.Dir().Path());
  CommandLog commands(FConnection);
  TDBExtender extender(&FConnection,
                       "Provider=SQLOLEDB.1;Driver=" + driver + ";Initial Catalog=" + FDb.Path());
  EXPECT_TRUE(FConnection.Connected());
  EXPECT_EQ(FConnection.Engine(), TDatabaseEngine::ODBC);
  EXPECT_FALSE(FConnection.SQLiteDialect());
  EXPECT_THROW(FConnection.Execute("set lock_timeout 1800000"), EDBEngineError);
  // Three settings sent by the constructor and the one executed just above make four, so rejected
  // statements are recorded too.
  EXPECT_EQ(commands.Take().size(), 4u);
  // The connection must still be usable after the rejected settings, not merely report itself as
  // connected.
  TADOQuery* q = extender.OpenQuery("select count(*) from katnaehrwert");
  EXPECT_EQ(q->Fields(0).AsInteger(), 65);
  extender.ReleaseQuery(q);
}

TEST_F(DBExtenderTest, OpenQueryReusesThePooledQueryAndLogs) {
  TDBExtender extender(&FConnection, FDb.ConnectionString());
  LogCapture log;
  TADOQuery* first = extender.OpenQuery("select * from katnaehrwert with (nolock)");
  EXPECT_EQ(first->RecordCount(), 65);
  EXPECT_EQ(first->Name(), "ADOQuery1");
  // After this call the pool may hand the same object to the next caller, so first must not be
  // used as a query any more.
  extender.ReleaseQuery(first);
  TADOQuery* second = extender.OpenQuery("select * from tblherkunft with (nolock)");
  // The same object comes back with the new statement, and "created" therefore appears only once
  // in the log below.
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->RecordCount(), 0);
  extender.ReleaseQuery(second);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "TDBExtender.OpenConnection|ADOConnection1 SQL: select * from katnaehrwert with "
                "(nolock)",
                "|TQueryFactory.createQuery created",
                "TDBExtender.OpenConnection|ADOConnection1 Executed",
                "TDBExtender.OpenConnection|ADOConnection1 SQL: select * from tblherkunft with "
                "(nolock)",
                "TDBExtender.OpenConnection|ADOConnection1 Executed",
            }));
  EXPECT_EQ(extender.QueryFactory()->QueryCount(), 1);
}

TEST_F(DBExtenderTest, ExecuteSQLRunsStatementsAndPassesErrors) {
  TDBExtender extender(&FConnection, FDb.ConnectionString());
  // A value other than 0, so that the check after the statement shows ExecuteSQL setting the
  // timeout itself.
  FConnection.SetCommandTimeout(30);
  extender.ExecuteSQL(
      "insert into TBLHERKUNFT  (herkunftcd, bezeichnung, nichtaendern, standardgruppe , serial) "
      "values ('D''Amico','D''Amico','N','N',1)");
  EXPECT_EQ(FConnection.CommandTimeout(), 0);
  EXPECT_EQ(FDb.Scalar("select bezeichnung from tblherkunft"), "D'Amico");
  // Differs from the stored key D'Amico only in case and is still refused, because the key
  // compares without regard to case.
  EXPECT_THROW(extender.ExecuteSQL(
                   "insert into TBLHERKUNFT  (herkunftcd, bezeichnung) values ('d''amico','x')"),
               EDBEngineError);
}

TEST_F(DBExtenderTest, DestroyingTheWrapperLeavesTheConnectionOpen) {
  {
    TDBExtender extender(&FConnection, FDb.ConnectionString());
    // The wrapper is destroyed while this query is still open. Its end must clean up the query
    // without closing the connection, which belongs to the caller.
    extender.OpenQuery("select * from katnaehrwert");  // not given back
  }
  EXPECT_TRUE(FConnection.Connected());
  // Sets each value to itself, so the data stays as it is, but all 65 rows count as affected.
  EXPECT_EQ(FConnection.Execute("update katnaehrwert set bezeichnung = bezeichnung"), 65);
}

TEST_F(DBExtenderTest, TwoWrappersShareTheConnection) {
  TDBExtender setup(&FConnection, FDb.ConnectionString());
  TADOQuery* held = setup.OpenQuery("select * from katnaehrwert");
  TDBExtender extender(&FConnection, FDb.ConnectionString());
  // The second one closed and reopened the connection, and with it the first one's query.
  EXPECT_FALSE(held->Active());
  EXPECT_TRUE(FConnection.Connected());
  EXPECT_EQ(extender.QueryFactory()->RecordCount("katnaehrwert", ""), 65);
  // The query is closed but the object still exists, so it can be given back as usual while its
  // own wrapper lives.
  setup.ReleaseQuery(held);
}

// An error raised through three layers keeps every level, and the engine's
// sub-errors on the deepest one.
TEST_F(DBExtenderTest, ErrorChainOverADatabaseErrorHasThreeLevels) {
  TDBExtender extender(&FConnection, FDb.ConnectionString());
  // The first insert succeeds and takes the key, so that the same insert inside store fails on the
  // unique constraint.
  extender.ExecuteSQL("insert into tblherkunft (herkunftcd) values ('BLS')");
  auto store = [&] {
    try {
      extender.ExecuteSQL("insert into tblherkunft (herkunftcd) values ('BLS')");
    } catch (const std::exception& e) {
      // Raises a new error that takes over the caught one as an inner message. run does the same
      // one level up, which makes three levels.
      RaiseError(&e, "Herkunft BLS konnte nicht gespeichert werden");
    }
  };
  auto run = [&] {
    try {
      store();
    } catch (const std::exception& e) {
      RaiseError(&e, "Import fehlgeschlagen");
    }
  };
  try {
    run();
    FAIL();
  } catch (const EError& e) {
    EXPECT_EQ(e.Message(), "Import fehlgeschlagen");
    // The outermost text is Message() itself and the list holds the two levels beneath it, deepest
    // first: index 0 is the engine's error, index 1 the text from store.
    ASSERT_EQ(e.Messages().size(), 2u);
    const TErrorLine& deepest = e.Messages()[0];
    // The engine's error enters the list with its class name in front, while the text given to
    // RaiseError stands alone.
    EXPECT_EQ(deepest.Text, "EDBEngineError: UNIQUE constraint failed: tblherkunft.herkunftcd");
    ASSERT_TRUE(deepest.Details.has_value());
    EXPECT_EQ(deepest.Details->back(),
              "Statement: insert into tblherkunft (herkunftcd) values ('BLS')");
    EXPECT_EQ(e.Messages()[1].Text, "Herkunft BLS konnte nicht gespeichert werden");
    EXPECT_FALSE(e.Messages()[1].Details.has_value());
    const std::string chain = ErrorChainText(e);
    // The chain runs the other way, outermost first, with inner levels indented by two spaces.
    // Cutting at the first line indented by four leaves out the details, which are checked above.
    EXPECT_EQ(chain.substr(0, chain.find("\n    ")),
              "Import fehlgeschlagen\n  Herkunft BLS konnte nicht gespeichert werden\n  "
              "EDBEngineError: UNIQUE constraint failed: tblherkunft.herkunftcd");
  }
}

}  // namespace
