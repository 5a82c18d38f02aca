// The T-SQL bridge on the ODBC path: SQLite's ODBC driver gets the
// statements in SQLite's dialect, any other driver gets them unchanged.
#include <gtest/gtest.h>

#include <algorithm>

#include <clocale>

#include "NutritionDb.h"
#include "OdbcDriverSupport.h"
#include "TestSupport.h"
#include "uADODB.h"
#include "uException.h"

using testsupport::NutritionDb;

namespace {

// In a path only the file name counts: libsqlite3odbc.so is recognised, while a folder named
// sqlite above libtdsodbc.so is not enough. Case and surrounding braces make no difference, and an
// empty name is no SQLite driver.
TEST(SQLiteOdbcDriver, IsKnownByItsNameOrLibrary) {
  const std::pair<const char*, bool> cases[] = {
      {"SQLite3", true},
      {"SQLite", true},
      {"{SQLite3}", true},
      {"sqlite3", true},
      {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", true},
      {"FreeTDS", false},
      {"{ODBC Driver 18 for SQL Server}", false},
      {"/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1", false},
      {"/home/sqlite/drivers/libtdsodbc.so", false},
      {"", false},
  };
  for (const auto& [driver, expected] : cases)
    EXPECT_EQ(IsSQLiteOdbcDriver(driver), expected) << driver;
}

class OdbcDialect : public ::testing::Test {
 protected:
  void SetUp() override {
    if (odbctest::SQLiteOdbcLibrary().empty())
      GTEST_SKIP() << "SQLite's ODBC driver (libsqliteodbc) is not installed";
    // The driver has no wide-character entry points: text crosses in the
    // process's character set.
    FOldCType = std::setlocale(LC_CTYPE, nullptr);
    // setlocale may overwrite the string its earlier query returned, so the old name is copied
    // into FOldCType before this call.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, where FOldCType is still empty. The locale belongs
    // to the whole process, so later tests need the old one back.
    if (!FOldCType.empty()) std::setlocale(LC_CTYPE, FOldCType.c_str());
  }
  void Open(const std::string& driver) {
    FConnection.SetConnectionString("Provider=SQLOLEDB.1;Data Source=localhost;Initial Catalog=" +
                                    FDb.Path() + ";Driver=" + driver);
    FConnection.Open();
    ASSERT_EQ(FConnection.Engine(), TDatabaseEngine::ODBC);
  }
  // Returns the first column of each row. Errors from Open pass through to the caller, which the
  // EXPECT_THROW checks rely on.
  std::vector<std::string> Query(const std::string& sql) {
    TADOQuery q;
    q.SetConnection(&FConnection);
    q.SetSQLText(sql);
    q.Open();
    std::vector<std::string> rows;
    for (q.First(); !q.Eof(); q.Next()) rows.push_back(q.Fields(0).AsString());
    return rows;
  }

  std::string FOldCType;
  NutritionDb FDb;
  TADOConnection FConnection;
};

TEST_F(OdbcDialect, SQLiteDriverRunsTheProgramsTSql) {
  Open("SQLite3");
  EXPECT_TRUE(FConnection.SQLiteDialect());
  for (const char* setting :
       {"set lock_timeout 1800000", "set deadlock_priority low", "set implicit_transactions off"})
    EXPECT_NO_THROW(FConnection.Execute(setting)) << setting;
  // B goes in before A, so the top 1 query below is sure to give A only if the rows are sorted
  // before the cut.
  FConnection.Execute(
      "insert into tblherkunft (herkunftcd, bezeichnung, nichtaendern) values ('B', 'Zw\xF6lf', "
      "'N')");
  FConnection.Execute(
      "insert into tblherkunft (herkunftcd, bezeichnung, nichtaendern) values ('A', 'Eins', 'N')");
  EXPECT_EQ(Query("select top 1 herkunftcd from tblherkunft with (nolock) order by herkunftcd"),
            std::vector<std::string>{"A"});
  // Text compares without regard to case, as on SQL Server.
  EXPECT_EQ(Query("select herkunftcd from tblherkunft with (nolock) where bezeichnung = 'EINS'"),
            std::vector<std::string>{"A"});
  EXPECT_EQ(Query("select bezeichnung from tblherkunft with (nolock) where herkunftcd = 'b'"),
            std::vector<std::string>{"Zw\xF6lf"});
  EXPECT_EQ(Query("select DATEPART(year, Convert(datetime, '2024.03.07 10:11:12', 120))"),
            std::vector<std::string>{"2024"});
  FConnection.Execute("update tblherkunft with (rowlock) set serial = 7 where herkunftcd = 'A'");
  // Read through FDb instead of FConnection, so these checks show what is stored: the o umlaut
  // went in as the single byte 0xF6 and lies in the table as UTF-8, 0xC3 0xB6.
  EXPECT_EQ(FDb.Scalar("select serial from tblherkunft where herkunftcd = 'A'"), "7");
  EXPECT_EQ(FDb.Scalar("select bezeichnung from tblherkunft where herkunftcd = 'B'"),
            "Zw\xC3\xB6lf");
  TStringList tables;
  FConnection.GetTableNames(tables);
  EXPECT_GE(tables.IndexOf("tblherkunft"), 0);
  // rfind with position 0 returns 0 only for a name that starts with sqlite_, so SQLite's internal
  // tables must be missing from the list.
  for (int i = 0; i < tables.Count(); ++i) EXPECT_NE(tables[i].rfind("sqlite_", 0), 0u);
  FConnection.Close();
  EXPECT_FALSE(FConnection.SQLiteDialect());
}

TEST_F(OdbcDialect, OtherDriversGetTheStatementsUnchanged) {
  // The same library under another name stands for a SQL Server driver.
  Open(odbctest::StandInDriver(FDb.Dir().Path()));
  EXPECT_FALSE(FConnection.SQLiteDialect());
  // A statement both dialects share works, so the errors below come from the dialect and not from
  // the connection.
  EXPECT_EQ(Query("select count(*) from katnaehrwert"), std::vector<std::string>{"65"});
  // Only a bridge would have made these SQLite statements.
  EXPECT_THROW(Query("select top 1 naehrwertcd from katnaehrwert"), EDBEngineError);
  EXPECT_THROW(FConnection.Execute("set deadlock_priority low"), EDBEngineError);
  // A nested transaction level is a savepoint in SQL Server's words.
  FConnection.BeginTrans();
  // Level 1 is open, so this BeginTrans asks for level 2 and sends SAVE TRANSACTION
  // importdgepc_sp2, which SQLite rejects. The exception is caught by hand because its statement
  // text is checked too.
  try {
    FConnection.BeginTrans();
    FAIL() << "SQLite took SQL Server's savepoint";
  } catch (const EDBEngineError& e) {
    const std::vector<std::string>& errors = e.Errors();
    EXPECT_NE(
        std::find(errors.begin(), errors.end(), "Statement: SAVE TRANSACTION importdgepc_sp2"),
        errors.end());
  }
  // The failed savepoint must not count: the level stays 1, and the rollback ends the outer
  // transaction.
  EXPECT_EQ(FConnection.TransactionLevel(), 1);
  FConnection.RollbackTrans();
}

}  // namespace
