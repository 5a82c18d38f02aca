// The query pool and the look-ups on a real database: pool policy, names,
// the exact statement texts, and the look-up cache.
#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "NutritionDb.h"
#include "uException.h"
#include "uQueryFactory.h"

using dbtest::CommandLog;
using dbtest::LogCapture;

namespace {

// Members are destroyed in reverse order: the factory with its queries first, then the connection,
// then the database they read.
class QueryFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FConnection.SetConnectionString(FDb.ConnectionString());
    FConnection.Open();
    // The three names differ in kind: a text, an empty text and NULL. The look-up tests need all
    // three, and the counts of 3 below rest on these rows.
    FConnection.Execute(
        "insert into tbllebensmittel (herkunftcd, lebensmittelcd, bezeichnung) values "
        "('BLS','B100000','Apfel roh'), ('BLS','B200000',''), ('DGE','C1',NULL)");
    FFactory.SetConnection(&FConnection);
  }
  testsupport::NutritionDb FDb;
  TADOConnection FConnection;
  TQueryFactory FFactory;
};

// Walks the pool once round: two queries created, both given back, both taken again. The free list
// works as a stack, so B, released last, comes out first.
TEST_F(QueryFactoryTest, QueriesAreNamedInOrderAndReusedLastInFirstOut) {
  LogCapture log;
  TADOQuery* a = FFactory.QCreateAndExecute("select * from tbllebensmittel with (nolock)");
  TADOQuery* b = FFactory.QCreateAndExecute("select * from katnaehrwert with (nolock)");
  EXPECT_EQ(a->Name(), "ADOQuery1");
  EXPECT_EQ(b->Name(), "ADOQuery2");
  EXPECT_EQ(a->CommandTimeout(), 0);
  EXPECT_EQ(a->Connection(), &FConnection);
  EXPECT_EQ(a->RecordCount(), 3);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"|TQueryFactory.createQuery created",
                                                   "|TQueryFactory.createQuery created"}));
  // Filter and execute options are set only to leave traces on the query; the checks on the reused
  // query below show that they are gone.
  a->SetFilter("herkunftcd = 'DGE'");
  a->SetFiltered(true);
  a->SetExecuteOptions(eoExecuteNoRecords);
  FFactory.ReleaseQuery(a);
  FFactory.ReleaseQuery(b);
  EXPECT_FALSE(a->Active());
  EXPECT_EQ(a->SQL().Count(), 0);
  EXPECT_EQ(FFactory.UsedQueries().Count(), 0);
  EXPECT_EQ(FFactory.FreeQueries().Count(), 2);
  // Given back A, B: reused B, A; with filter and options reset.
  EXPECT_EQ(FFactory.QCreateAndExecute("select * from tbllebensmittel"), b);
  TADOQuery* again = FFactory.QCreateAndExecute("select * from tbllebensmittel");
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->Name(), "ADOQuery1");
  EXPECT_EQ(again->Filter(), "");
  EXPECT_FALSE(again->Filtered());
  EXPECT_EQ(again->ExecuteOptions(), 0u);
  EXPECT_EQ(again->RecordCount(), 3);
  EXPECT_EQ(FFactory.QueryCount(), 2);
  EXPECT_EQ(log.Lines().size(), 2u);  // nothing new was created
}

// The first release moves the query to the free list. The second finds it there, reopened by hand,
// and must still close and clear it without adding a second entry, which would let two callers get
// the same query.
TEST_F(QueryFactoryTest, ReleasingTwiceMovesTheQueryOnce) {
  TADOQuery* a = FFactory.QCreateAndExecute("select * from tbllebensmittel");
  FFactory.ReleaseQuery(a);
  a->SetSQLText("select 1");
  a->Open();
  FFactory.ReleaseQuery(a);
  EXPECT_FALSE(a->Active());
  EXPECT_EQ(a->SQL().Count(), 0);
  EXPECT_EQ(FFactory.FreeQueries().Count(), 1);
  EXPECT_EQ(FFactory.UsedQueries().Count(), 0);
  // A query from elsewhere is only closed and cleared.
  TADOQuery foreign;
  foreign.SetConnection(&FConnection);
  foreign.SetSQLText("select 1");
  foreign.Open();
  FFactory.ReleaseQuery(&foreign);
  EXPECT_FALSE(foreign.Active());
  EXPECT_EQ(FFactory.FreeQueries().Count(), 1);
}

TEST_F(QueryFactoryTest, FailedStatementIsLoggedAndRaisedUnchanged) {
  LogCapture log;
  try {
    FFactory.QCreateAndExecute("select * from nichtda");
    FAIL();
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Message(), "no such table: nichtda");
  }
  // The line begins with "|" because the factory logs with an empty method name and the capture
  // writes method, "|", message.
  EXPECT_TRUE(log.Contains("|TQueryFactory.QCreateAndExecute no such table: nichtda"));
  // The query stays in use and is not handed out again.
  EXPECT_EQ(FFactory.UsedQueries().Count(), 1);
  // With the failed query still in use and the free list empty, the pool has to create another,
  // hence number 2.
  TADOQuery* next = FFactory.QCreateAndExecute("select 1");
  EXPECT_EQ(next->Name(), "ADOQuery2");
}

// Compares the texts letter for letter, blanks included: RecordCount puts one blank before the
// hint, LookupValue and LookupFieldValues put two. An empty condition drops the where part but
// leaves its trailing blanks.
TEST_F(QueryFactoryTest, LookupStatementsAreSentExactlyAndRunOnSQLite) {
  CommandLog commands(FConnection);
  EXPECT_EQ(FFactory.RecordCount("tbllebensmittel", "lebensmittelcd='B100000'"), 1);
  EXPECT_EQ(FFactory.RecordCount("tbllebensmittel", ""), 3);
  EXPECT_EQ(FFactory.LookupValue("bezeichnung", "tbllebensmittel", "lebensmittelcd = 'B100000'")
                .AsString(),
            "Apfel roh");
  EXPECT_EQ(FFactory.LookupValue("count(*)", "katnaehrwert", "").AsInteger(), 65);
  EXPECT_TRUE(
      FFactory.LookupValue("bezeichnung", "tbllebensmittel", "lebensmittelcd = 'X'").IsNull());
  // The unit arrives as the single byte B5 before the g, while the database file holds that sign
  // in UTF-8 as two bytes, C2 B5.
  EXPECT_EQ(FFactory.LookupFieldValues("dimensioncd", "katnaehrwert", "naehrwertcd = 'VA'", true),
            "\xB5g");
  EXPECT_EQ(commands.Take(),
            (std::vector<std::string>{
                "Select count(*) from tbllebensmittel with (nolock) where lebensmittelcd='B100000'",
                "Select count(*) from tbllebensmittel with (nolock) ",
                "Select bezeichnung from tbllebensmittel  with (nolock) Where (lebensmittelcd = "
                "'B100000' )",
                "Select count(*) from katnaehrwert  with (nolock)  ",
                "Select bezeichnung from tbllebensmittel  with (nolock) Where (lebensmittelcd = "
                "'X' )",
                "Select dimensioncd from katnaehrwert  with (nolock) Where (naehrwertcd = 'VA' )",
            }));
  // Every look-up gave its query back.
  EXPECT_EQ(FFactory.UsedQueries().Count(), 0);
  // Six look-ups ran one after the other on a single pooled query.
  EXPECT_EQ(FFactory.QueryCount(), 1);
}

// Each failing call leaves its own query among those in use, so the second call cannot reuse the
// first one's query and the count reaches 2.
TEST_F(QueryFactoryTest, LookupErrorsPassAndKeepTheQueryInUse) {
  EXPECT_THROW(FFactory.RecordCount("nichtda", ""), EDBEngineError);
  EXPECT_THROW(FFactory.LookupValue("x", "nichtda", ""), EDBEngineError);
  EXPECT_EQ(FFactory.UsedQueries().Count(), 2);
}

// Counts statements to tell a cache hit from a read: Take empties the log, so each size covers
// only the calls since the previous Take.
TEST_F(QueryFactoryTest, CacheSharesKeysAndRemembersValuesAndFailures) {
  CommandLog commands(FConnection);
  EXPECT_EQ(FFactory.LookupFieldValues("dimensioncd", "katnaehrwert", "naehrwertcd = 'ZE'", true),
            "mg");
  // Blanks (also inside the literal), "=" and letter case do not matter to the key.
  EXPECT_EQ(FFactory.LookupFieldValues("DIMENSIONCD", "katnaehrwert", "naehrwertcd='z e'", true),
            "mg");
  // The key is column, table and condition joined by "/", in upper case, without blanks and "=".
  // So naehrwertcd = 'ZE' and naehrwertcd='z e' both become NAEHRWERTCD'ZE'. As the key holds no
  // "=", the first one in the line separates it from the value.
  EXPECT_EQ(FFactory.LookupCache().Strings(0), "DIMENSIONCD/KATNAEHRWERT/NAEHRWERTCD'ZE'=mg");
  EXPECT_EQ(commands.Take().size(), 1u);

  // No row: an error, remembered; the second call raises again without a statement.
  for (int i = 0; i < 2; ++i) {
    try {
      FFactory.LookupFieldValues("dimensioncd", "katnaehrwert", "naehrwertcd = 'QQ'", true);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (String)");
    }
  }
  EXPECT_EQ(commands.Take().size(), 1u);
  // A failure is stored as this marker in place of a value, which is how the second call knows to
  // raise without asking the database.
  EXPECT_EQ(FFactory.LookupCache().Values("DIMENSIONCD/KATNAEHRWERT/NAEHRWERTCD'QQ'"),
            "$#_NULL_#$");

  // A database error becomes a plain error with the same message.
  try {
    FFactory.LookupFieldValues("x", "nichtda", "", true);
    FAIL();
  } catch (const Exception& e) {
    // The handler would also accept a derived class, so the class name is compared to show that
    // EDBEngineError does not come through here, unlike in RecordCount and LookupValue.
    EXPECT_STREQ(e.ClassName(), "Exception");
    EXPECT_EQ(e.Message(), "no such table: nichtda");
  }
  // Raised from the cache: the Take below finds one statement for both calls.
  EXPECT_THROW(FFactory.LookupFieldValues("x", "nichtda", "", true), Exception);
  EXPECT_EQ(commands.Take().size(), 1u);

  // An empty text is a value, served from the cache as such.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(FFactory.LookupFieldValues("bezeichnung", "tbllebensmittel",
                                         "lebensmittelcd = 'B200000'", true),
              "");
  // One statement for two calls: the empty text was stored, and it is not mistaken for a missing
  // entry or for the failure marker.
  EXPECT_EQ(commands.Take().size(), 1u);
}

TEST_F(QueryFactoryTest, WithoutCacheEveryCallReadsAndNothingIsStored) {
  CommandLog commands(FConnection);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(FFactory.LookupFieldValues("lebensmittelcd", "tbllebensmittel",
                                         "lebensmittelcd like 'B1%'", false),
              "B100000");
    // The row exists but its name is NULL, which raises just as a missing row does.
    EXPECT_THROW(FFactory.LookupFieldValues("bezeichnung", "tbllebensmittel",
                                            "lebensmittelcd = 'C1'", false),
                 Exception);  // null value
  }
  // Two rounds of two calls, each with its own statement, including the ones that raise.
  EXPECT_EQ(commands.Take().size(), 4u);
  EXPECT_EQ(FFactory.LookupCache().Count(), 0);
}

// A fraction is written with a point, 12.5, and a count without decimals.
TEST_F(QueryFactoryTest, NumbersAsTextFollowTheVariantRules) {
  FConnection.Execute(
      "insert into tblnaehrwert (herkunftcd, lebensmittelcd, wert, naehrwertcd) values "
      "('BLS','B100000',12.5,'ZE'), ('BLS','B100000',3,'ZF')");
  EXPECT_EQ(FFactory.LookupFieldValues("wert", "tblnaehrwert", "naehrwertcd='ZE'", false), "12.5");
  EXPECT_EQ(FFactory.LookupFieldValues("count(*)", "tblnaehrwert", "", false), "2");
}

TEST(QueryFactory, DestroyingFreesQueriesInUseAndFree) {
  testsupport::NutritionDb db;
  TADOConnection connection;
  connection.SetConnectionString(db.ConnectionString());
  connection.Open();
  {
    // The inner scope ends the factory while the connection is still open, so the queries have to
    // detach themselves from it before Close runs.
    TQueryFactory factory;
    factory.SetConnection(&connection);
    factory.QCreateAndExecute("select 1");
    factory.ReleaseQuery(factory.QCreateAndExecute("select 2"));
    factory.QCreateAndExecute("select 3");
  }
  // The connection lost its datasets cleanly: closing touches none of them.
  connection.Close();
  EXPECT_FALSE(connection.Connected());
}

}  // namespace
