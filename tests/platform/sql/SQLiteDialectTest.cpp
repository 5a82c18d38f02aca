// The T-SQL bridge: every statement text the program sends, rewritten for
// SQLite, compared byte for byte and then run on a real database.
#include <gtest/gtest.h>

#include "NutritionDb.h"
#include "uADODB.h"
#include "uException.h"
#include "uSQLTokens.h"
#include "uSQLiteDialect.h"

namespace {

// One row serves two tests: RewritesExactly compares the rewrite of Input with Expected as plain
// text, and EveryStatementRunsOnSQLite executes Input on one shared database. The first treats
// each row alone, the second depends on the order of the rows, so a new row has to fit in both
// ways.
struct BridgeCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters and digits only; googletest rejects duplicates and blanks.
  const char* Name;
  // Has to be a statement that can really run, against tables that exist at that point of the
  // table, because it is also executed. In the rows with \xDC the literal is split right after the
  // escape: the following "be" are hex digits too and would otherwise be read as part of it.
  const char* Input;
  // Blanks count. A removed hint takes the blanks before it along and leaves those after it, so
  // "TSYCOUNTER with (rowlock)  SET" keeps two blanks before SET; where nothing follows the hint,
  // as in "with(nolock)where", one blank still separates the words. An empty text means that the
  // statement has no counterpart and vanishes.
  const char* Expected;
};

// In the order they run: the counter table is made first and dropped last.
const BridgeCase kCases[] = {
    {"SetLockTimeout", "set lock_timeout 1800000", "PRAGMA busy_timeout = 1800000"},
    {"OutputInserted",
     "insert into katrezkategorie (rezkategorieid, bezeichnung) output inserted.* values (901, "
     "'x'), (902, 'y');",
     "insert into katrezkategorie (rezkategorieid, bezeichnung) values (901, 'x'), (902, 'y') "
     "RETURNING *;"},
    {"OutputDeleted", "delete from katrezkategorie OUTPUT Deleted.* where rezkategorieid > 900",
     "delete from katrezkategorie where rezkategorieid > 900 RETURNING *"},
    {"OutputAsANameStays",
     "select herkunftcd output from tblherkunft where herkunftcd in (select herkunftcd output "
     "from tblherkunft)",
     "select herkunftcd output from tblherkunft where herkunftcd in (select herkunftcd output "
     "from tblherkunft)"},
    {"SetLockTimeoutUnlimited", "SET  LOCK_TIMEOUT  -1", "PRAGMA busy_timeout = 2147483647"},
    {"SetDeadlockPriority", "set deadlock_priority low", ""},
    {"SetImplicitTransactions", "set implicit_transactions off", ""},
    {"CounterCreate",
     "CREATE TABLE TSYCOUNTER ( COUNTER VARCHAR(50) NOT NULL, PREFIX VARCHAR(50) NOT NULL, POSTFIX "
     "VARCHAR(50) NOT NULL, DESCRIPTION VARCHAR(100), INCREMENT INT, VALUE INT )",
     "CREATE TABLE TSYCOUNTER ( COUNTER VARCHAR(50) COLLATE NOCASE NOT NULL, PREFIX VARCHAR(50) "
     "COLLATE NOCASE NOT NULL, POSTFIX VARCHAR(50) COLLATE NOCASE NOT NULL, DESCRIPTION "
     "VARCHAR(100) COLLATE NOCASE, INCREMENT INT, VALUE INT )"},
    {"CounterInsert",
     "INSERT INTO TSYCOUNTER (COUNTER, PREFIX, POSTFIX, DESCRIPTION, INCREMENT, VALUE) "
     "VALUES('TBLREZEPT.REZEPTID', '', '', '', 1, 42)",
     "INSERT INTO TSYCOUNTER (COUNTER, PREFIX, POSTFIX, DESCRIPTION, INCREMENT, VALUE) "
     "VALUES('TBLREZEPT.REZEPTID', '', '', '', 1, 42)"},
    {"CounterList", "SELECT COUNTER, PREFIX, POSTFIX FROM TSYCOUNTER with (nolock) ",
     "SELECT COUNTER, PREFIX, POSTFIX FROM TSYCOUNTER "},
    {"CounterDescription",
     "SELECT DESCRIPTION FROM TSYCOUNTER with (nolock) WHERE COUNTER='TBLREZEPT.REZEPTID' AND "
     "PREFIX='' AND POSTFIX=''",
     "SELECT DESCRIPTION FROM TSYCOUNTER WHERE COUNTER='TBLREZEPT.REZEPTID' AND PREFIX='' AND "
     "POSTFIX=''"},
    {"CounterMax", "SELECT MAX(REZEPTID) FROM TBLREZEPT with (nolock) ",
     "SELECT MAX(REZEPTID) FROM TBLREZEPT "},
    {"CounterRead",
     "SELECT VALUE FROM TSYCOUNTER with (nolock) WHERE COUNTER='TBLREZEPT.REZEPTID' AND PREFIX='' "
     "AND POSTFIX=''",
     "SELECT VALUE FROM TSYCOUNTER WHERE COUNTER='TBLREZEPT.REZEPTID' AND PREFIX='' AND "
     "POSTFIX=''"},
    {"CounterIncrement",
     "UPDATE TSYCOUNTER with (rowlock) SET VALUE=VALUE+INCREMENT WHERE "
     "COUNTER='TBLREZEPT.REZEPTID' AND PREFIX='' AND POSTFIX=''",
     "UPDATE TSYCOUNTER SET VALUE=VALUE+INCREMENT WHERE COUNTER='TBLREZEPT.REZEPTID' AND "
     "PREFIX='' AND POSTFIX=''"},
    {"CounterSetDescription",
     "UPDATE TSYCOUNTER with (rowlock)  SET DESCRIPTION='O''X' WHERE "
     "COUNTER='TBLREZEPT.REZEPTID' AND PREFIX='' AND POSTFIX=''",
     "UPDATE TSYCOUNTER  SET DESCRIPTION='O''X' WHERE COUNTER='TBLREZEPT.REZEPTID' AND "
     "PREFIX='' AND POSTFIX=''"},
    {"Origins",
     "select * from tblherkunft with (nolock) where nichtaendern = 'N' or nichtaendern is null "
     "order by bezeichnung",
     "select * from tblherkunft where nichtaendern = 'N' or nichtaendern is null order by "
     "bezeichnung"},
    {"NewOrigin",
     "insert into TBLHERKUNFT  (herkunftcd, bezeichnung, nichtaendern, standardgruppe , serial) "
     "values ('D''Amico','D''Amico','N','N',1)",
     "insert into TBLHERKUNFT  (herkunftcd, bezeichnung, nichtaendern, standardgruppe , serial) "
     "values ('D''Amico','D''Amico','N','N',1)"},
    {"CategoryLookup",
     "Select rezkategorieid from katrezkategorie  with (nolock) Where (bezeichnung = "
     "'Kundendaten' )",
     "Select rezkategorieid from katrezkategorie Where (bezeichnung = 'Kundendaten' )"},
    {"RootCategory",
     "insert into katrezkategorie (rezkategorieid, bezeichnung, notiz) values "
     "(1,'Kundendaten','\xDC"
     "bernahme aus DGE PC')",
     "insert into katrezkategorie (rezkategorieid, bezeichnung, notiz) values "
     "(1,'Kundendaten','\xDC"
     "bernahme aus DGE PC')"},
    {"Category",
     "insert into katrezkategorie (rezkategorieid, bezeichnung, notiz, parent) values "
     "(2,'Suppen','\xDC"
     "bernahme aus DGE PC',1)",
     "insert into katrezkategorie (rezkategorieid, bezeichnung, notiz, parent) values "
     "(2,'Suppen','\xDC"
     "bernahme aus DGE PC',1)"},
    {"FoodCount",
     "Select count(*) from tbllebensmittel with (nolock) where lebensmittelcd='B100000'",
     "Select count(*) from tbllebensmittel where lebensmittelcd='B100000'"},
    {"Food",
     "insert into tbllebensmittel (herkunftcd,lebensmittelcd,bezeichnung) values "
     "('BLS','B100000','Apfel roh')",
     "insert into tbllebensmittel (herkunftcd,lebensmittelcd,bezeichnung) values "
     "('BLS','B100000','Apfel roh')"},
    {"Nutrient",
     "insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values "
     "('BLS','B100000',1234.5000000000,'ZE')",
     "insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values "
     "('BLS','B100000',1234.5000000000,'ZE')"},
    {"NutrientUnit",
     "Select dimensioncd from katnaehrwert  with (nolock) Where (naehrwertcd = 'ZE' )",
     "Select dimensioncd from katnaehrwert Where (naehrwertcd = 'ZE' )"},
    {"RecipeDeleteNutrients",
     "delete from  tblnaehrwert where herkunftcd='BLS' and  lebensmittelcd='R1'",
     "delete from  tblnaehrwert where herkunftcd='BLS' and  lebensmittelcd='R1'"},
    {"RecipeDeleteLinks",
     "delete from rezhatkat where rezeptid in (select rezeptid from tblrezept with (nolock) where "
     " herkunftcd='BLS' and  lebensmittelcd='R1')",
     "delete from rezhatkat where rezeptid in (select rezeptid from tblrezept where  "
     "herkunftcd='BLS' and  lebensmittelcd='R1')"},
    {"RecipeDeleteIngredients",
     "delete from  tblrezeptzutat where rezeptid in (select rezeptid from tblrezept with (nolock) "
     "where  herkunftcd='BLS' and  lebensmittelcd='R1')",
     "delete from  tblrezeptzutat where rezeptid in (select rezeptid from tblrezept where  "
     "herkunftcd='BLS' and  lebensmittelcd='R1')"},
    {"RecipeDataset", "select * from tblrezept with (nolock) where 1<0",
     "select * from tblrezept where 1<0"},
    {"PrefixSearch",
     "Select lebensmittelcd from tbllebensmittel  with (nolock) Where (lebensmittelcd like "
     "'B10%' )",
     "Select lebensmittelcd from tbllebensmittel Where (lebensmittelcd like 'B10%' )"},
    {"IngredientDataset", "select * from tblrezeptzutat where 1<0",
     "select * from tblrezeptzutat where 1<0"},
    {"RecipeLink", "insert into rezhatkat (rezeptid, rezkategorieid) values (7,2)",
     "insert into rezhatkat (rezeptid, rezkategorieid) values (7,2)"},
    {"CountWithoutWhere", "Select count(*) from tbllebensmittel with (nolock) ",
     "Select count(*) from tbllebensmittel "},
    {"LookupWithoutWhere", "Select bezeichnung from tbllebensmittel  with (nolock)  ",
     "Select bezeichnung from tbllebensmittel  "},
    {"VersionNewest",
     "SELECT TOP 1 * FROM TSYDBCHANGELOG with (nolock)  WHERE "
     "UPPER(MODULE)='COUNTERADOPERSISTENCE' ORDER BY DBVERSION DESC, DBVERSIONSUB DESC",
     "SELECT * FROM TSYDBCHANGELOG  WHERE UPPER(MODULE)='COUNTERADOPERSISTENCE' ORDER BY "
     "DBVERSION DESC, DBVERSIONSUB DESC LIMIT 1"},
    {"VersionRegistered",
     "SELECT MODULE FROM TSYDBCHANGELOG  with (nolock)  WHERE  "
     "UPPER(MODULE)='COUNTERADOPERSISTENCE' AND DBVERSION=1 AND DBVERSIONSUB=1",
     "SELECT MODULE FROM TSYDBCHANGELOG  WHERE  UPPER(MODULE)='COUNTERADOPERSISTENCE' AND "
     "DBVERSION=1 AND DBVERSIONSUB=1"},
    {"VersionInsert",
     "INSERT INTO TSYDBCHANGELOG(MODULE, DBVERSION, DBVERSIONSUB, SCRIPTDATE, INFO) VALUES "
     "('CounterAdoPersistence', 1, 1, Convert(datetime, '2024.01.31 13:45:07', 120), 'Initial "
     "version - with version control')",
     "INSERT INTO TSYDBCHANGELOG(MODULE, DBVERSION, DBVERSIONSUB, SCRIPTDATE, INFO) VALUES "
     "('CounterAdoPersistence', 1, 1, '2024-01-31 13:45:07', 'Initial version - with version "
     "control')"},
    {"VersionDelete", "DELETE FROM TSYDBCHANGELOG WHERE UPPER(MODULE)='XMODULE'",
     "DELETE FROM TSYDBCHANGELOG WHERE UPPER(MODULE)='XMODULE'"},
    {"VersionDialogModule",
     "SELECT * FROM TSYDBCHANGELOG with (nolock)  WHERE UPPER(MODULE)='O''X' ORDER BY DBVERSION "
     "DESC, DBVERSIONSUB DESC",
     "SELECT * FROM TSYDBCHANGELOG  WHERE UPPER(MODULE)='O''X' ORDER BY DBVERSION DESC, "
     "DBVERSIONSUB DESC"},
    {"VersionDialogAll",
     "SELECT * FROM TSYDBCHANGELOG with (nolock)  ORDER BY MODULE, DBVERSION DESC, DBVERSIONSUB "
     "DESC",
     "SELECT * FROM TSYDBCHANGELOG  ORDER BY MODULE, DBVERSION DESC, DBVERSIONSUB DESC"},
    {"DateTimeMSec",
     "SELECT MODULE FROM TSYDBCHANGELOG WHERE SCRIPTDATE >= Convert(datetime, '2024.01.31 "
     "13:45:07.005', 120)",
     "SELECT MODULE FROM TSYDBCHANGELOG WHERE SCRIPTDATE >= '2024-01-31 13:45:07.005'"},
    {"Date",
     "SELECT MODULE FROM TSYDBCHANGELOG WHERE SCRIPTDATE >= Convert(datetime, '20240131', 112)",
     "SELECT MODULE FROM TSYDBCHANGELOG WHERE SCRIPTDATE >= '2024-01-31 00:00:00'"},
    {"DateExprToString", "SELECT Convert(VARCHAR(8),SCRIPTDATE,112) FROM TSYDBCHANGELOG",
     "SELECT strftime('%Y%m%d',SCRIPTDATE) FROM TSYDBCHANGELOG"},
    {"YearMonth",
     "SELECT DATEPART(year,SCRIPTDATE), DATEPART(month,SCRIPTDATE) FROM TSYDBCHANGELOG",
     "SELECT CAST(strftime('%Y',SCRIPTDATE) AS INTEGER), CAST(strftime('%m',SCRIPTDATE) AS "
     "INTEGER) FROM TSYDBCHANGELOG"},
    {"UpperExpr", "SELECT UPPER(CONVERT(VARCHAR(255),MODULE)) FROM TSYDBCHANGELOG",
     "SELECT UPPER(substr(CAST(MODULE AS TEXT),1,255)) FROM TSYDBCHANGELOG"},
    {"ConvertVarchar", "SELECT CONVERT(VARCHAR(10), rezeptid) FROM tblrezept",
     "SELECT substr(CAST(rezeptid AS TEXT),1,10) FROM tblrezept"},
    {"NestedDateForms",
     "SELECT DATEPART(year, Convert(datetime, '2024.01.31 13:45:07', 120)) FROM tblrezept",
     "SELECT CAST(strftime('%Y','2024-01-31 13:45:07') AS INTEGER) FROM tblrezept"},
    {"HintAnyCaseAnyBlanks",
     "select count(*) from tbllebensmittel With ( NoLock )where bezeichnung='x'",
     "select count(*) from tbllebensmittel where bezeichnung='x'"},
    {"TopAndHintWithoutBlank",
     "select top 5 bezeichnung from tbllebensmittel WITH(NOLOCK) order by bezeichnung",
     "select bezeichnung from tbllebensmittel order by bezeichnung LIMIT 5"},
    {"TopInSubSelect",
     "select * from tbllebensmittel where lebensmittelcd in (select top 1 lebensmittelcd from "
     "tbllebensmittel with (nolock) order by lebensmittelcd)",
     "select * from tbllebensmittel where lebensmittelcd in (select lebensmittelcd from "
     "tbllebensmittel order by lebensmittelcd LIMIT 1)"},
    {"LiteralsUntouched",
     "insert into tbllebensmittel (herkunftcd,lebensmittelcd,bezeichnung) values ('BLS','X1','top "
     "3 with (nolock) Convert(datetime, ''2024.01.31'', 120) set lock_timeout 5')",
     "insert into tbllebensmittel (herkunftcd,lebensmittelcd,bezeichnung) values ('BLS','X1','top "
     "3 with (nolock) Convert(datetime, ''2024.01.31'', 120) set lock_timeout 5')"},
    {"QuotedNameUntouched", "select \"bezeichnung\" from tblherkunft where [bezeichnung] <> 'with'",
     "select \"bezeichnung\" from tblherkunft where [bezeichnung] <> 'with'"},
    {"CounterDrop", "DROP TABLE TSYCOUNTER", "DROP TABLE TSYCOUNTER"},
    // Forms right next to symbols and literals, without a blank.
    {"FormsNextToSymbols",
     "select*from tblrezept with(nolock)where'2024-01-31 "
     "00:00:00'=Convert(datetime,'20240131',112)",
     "select*from tblrezept where'2024-01-31 00:00:00'='2024-01-31 00:00:00'"},
    // Words that hold a form's name are other words.
    {"NamesHoldingAFormsName", "select 1 as settop, 2 as withdate, 3 as createdat from tblrezept",
     "select 1 as settop, 2 as withdate, 3 as createdat from tblrezept"},
};

// Holds no state and opens no database; it exists to hand one table row at a time to the test
// through GetParam().
class BridgeTest : public ::testing::TestWithParam<BridgeCase> {};

// Checks the text alone, so a wrong rewrite shows up here even if SQLite would accept it. Some
// forms move as well as change: "top 5" leaves the front and returns as "LIMIT 5" at the end of
// its own select, and "output inserted.*" becomes "RETURNING *" after the values. A lock timeout
// of -1 means waiting without limit in T-SQL, but SQLite's busy_timeout switches waiting off for
// values below 1, hence the largest 32-bit number, 2147483647.
TEST_P(BridgeTest, RewritesExactly) {
  EXPECT_EQ(TSqlToSQLite(GetParam().Input), GetParam().Expected);
}

// The lambda replaces googletest's running index by the row's Name, which gives names like
// Statements/BridgeTest.RewritesExactly/CounterCreate. A single row can then be picked by filter,
// and its name stays the same when rows are inserted before it.
INSTANTIATE_TEST_SUITE_P(Statements, BridgeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Proves that the rewritten text is valid for the engine and the schema, which the comparison of
// texts can't show. All rows share one database, so what one statement writes is there for the
// next.
TEST(Bridge, EveryStatementRunsOnSQLite) {
  // Declared before the connection and therefore destroyed after it, so the database is still
  // there while the connection goes away.
  testsupport::NutritionDb db;
  TADOConnection conn;
  conn.SetConnectionString(db.ConnectionString());
  conn.Open();
  // Runs in table order, which has to be kept: OutputInserted adds the categories 901 and 902, and
  // OutputDeleted removes both again with "rezkategorieid > 900". Likewise CounterCreate has to
  // come before the other counter statements and CounterDrop after them.
  for (const BridgeCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    // Caught for each statement, so that one rejected statement doesn't hide the results of those
    // after it. An exception of another type still ends the test.
    try {
      // Passes the T-SQL text, not Expected: the connection itself has to do the rewriting, as it
      // does for the program. SQLite would reject a "with (nolock)" that got through.
      conn.Execute(c.Input);
    } catch (const EDBEngineError& e) {
      // Records a failure without leaving the loop, together with the engine's own message.
      ADD_FAILURE() << c.Name << ": " << e.Message();
    }
  }
  // The rewritten forms did what SQL Server would have done.
  EXPECT_EQ(db.Scalar("select SCRIPTDATE from TSYDBCHANGELOG"), "2024-01-31 13:45:07");
  // The doubled quote in 'D''Amico' is stored as a single one. The query has no condition because
  // NewOrigin is the only row that inserts into tblherkunft; another insert there would need a
  // where clause here.
  EXPECT_EQ(db.Scalar("select bezeichnung from tblherkunft"), "D'Amico");
  // sqlite_master lists the tables of the database, so a count of 0 shows that CounterDrop took
  // effect. Scalar results are compared as text, hence "0" in quotes.
  EXPECT_EQ(db.Scalar("select count(*) from sqlite_master where name='TSYCOUNTER'"), "0");
}

// Looks at the values the date forms return, where the statement table above only shows that they
// run. It uses a database of its own, so its single inserted row is the only one the query has to
// find.
TEST(Bridge, DateFunctionsComputeOnStoredDates) {
  testsupport::NutritionDb db;
  TADOConnection conn;
  conn.SetConnectionString(db.ConnectionString());
  conn.Open();
  // The dotted date is stored in SQLite's form, as '2024-03-05 07:08:09.010'. Its functions don't
  // understand dots between year, month and day, so strftime would give null for an unconverted
  // text.
  conn.Execute(
      "INSERT INTO TSYDBCHANGELOG(MODULE, DBVERSION, DBVERSIONSUB, SCRIPTDATE, INFO) VALUES "
      "('m', 1, 0, Convert(datetime, '2024.03.05 07:08:09.010', 120), 'x')");
  TADOConnection::TResultSet rs;
  // The condition compares texts: '2024-03-05 07:08:09.010' is greater than '2024-03-04 00:00:00'.
  // Text order equals time order here because the parts run from year down to milliseconds, each
  // with a fixed width.
  conn.OpenResultSet(
      "SELECT DATEPART(year,SCRIPTDATE), DATEPART(month,SCRIPTDATE), "
      "Convert(VARCHAR(8),SCRIPTDATE,112), UPPER(CONVERT(VARCHAR(255),MODULE)) FROM "
      "TSYDBCHANGELOG with (nolock) WHERE SCRIPTDATE > Convert(datetime, '20240304', 112)",
      rs);
  // Has to be an ASSERT: without a row, the Rows[0] accesses below would reach past the end.
  ASSERT_EQ(rs.Rows.size(), 1u);
  EXPECT_EQ(rs.Rows[0][0].AsInteger(), 2024);
  // strftime('%m') gives the text '03'; the cast to INTEGER around it turns that into the number
  // 3, as DATEPART would return it.
  EXPECT_EQ(rs.Rows[0][1].AsInteger(), 3);
  // Style 112 is year, month and day without separators, eight characters, so it fills VARCHAR(8)
  // exactly and the rewrite needs no substr.
  EXPECT_EQ(rs.Rows[0][2].AsString(), "20240305");
  // The stored module is 'm'. The length 255 is only an upper limit, so substr returns the one
  // character without padding and UPPER makes it "M".
  EXPECT_EQ(rs.Rows[0][3].AsString(), "M");
}

// The rule for whatever the bridge doesn't recognise: it comes back byte for byte, without an
// exception and without a half-done rewrite, so an error message from the engine refers to the
// text the caller wrote.
TEST(Bridge, FormsOfAnotherShapeStayForTheEngineToReject) {
  // A style the bridge does not know, or a date that is no date: unchanged.
  EXPECT_EQ(TSqlToSQLite("select Convert(datetime, '31.01.2024', 104)"),
            "select Convert(datetime, '31.01.2024', 104)");
  // Style 120 is known, but the literal can't be read as a date, so the whole Convert stays, not
  // just its argument.
  EXPECT_EQ(TSqlToSQLite("select Convert(datetime, 'gestern', 120)"),
            "select Convert(datetime, 'gestern', 120)");
  // DATEPART is rewritten for year and month in the table above; another part such as day is left
  // as it stands.
  EXPECT_EQ(TSqlToSQLite("select DATEPART(day, x) from t"), "select DATEPART(day, x) from t");
  // Only "off" may be dropped, since SQLite commits each statement by itself anyway. Dropping "on"
  // would silently change when the caller's work is committed.
  EXPECT_EQ(TSqlToSQLite("set implicit_transactions on"), "set implicit_transactions on");
  // Found by fuzzing: cut-off forms were read past their end.
  EXPECT_EQ(TSqlToSQLite("set"), "set");
  EXPECT_EQ(TSqlToSQLite("set "), "set ");
  // Each text stops inside the time: after the hour, after the minutes, and after the point that
  // announces milliseconds. None is completed with zeros; the form stays as a whole.
  for (const char* cut : {"2024.01.02 12", "2024.01.02 12:30", "2024.01.02 12:30:00."})
    EXPECT_EQ(TSqlToSQLite(std::string("select Convert(datetime, '") + cut + "', 120)"),
              std::string("select Convert(datetime, '") + cut + "', 120)");
  // Parentheses nested deeper than any statement, closed or not, stay as they
  // are (they overflowed the stack, or took quadratic time).
  const std::string parens = std::string(100000, '(') + std::string(100000, ')');
  // Compared with == inside EXPECT_TRUE so that a failure doesn't print two texts of 200,000
  // characters each. The TOP still has to be moved behind the last parenthesis.
  EXPECT_TRUE(TSqlToSQLite("select top 1 " + parens) == "select " + parens + " LIMIT 1");
  // Here no parenthesis is ever closed, so the end of the select can't be found by a matching one;
  // the LIMIT goes to the end of the text.
  const std::string open(200000, '(');
  EXPECT_TRUE(TSqlToSQLite("select top 1 x from t where " + open) ==
              "select x from t where " + open + " LIMIT 1");
  // The TOP belongs to the innermost select, so "LIMIT 2" has to land before the first of the two
  // closing parentheses that remain once the hint is gone. Further out it would limit another
  // select.
  const std::string nested = "select * from (select * from (select top 2 a from t with (nolock)))";
  EXPECT_EQ(TSqlToSQLite(nested), "select * from (select * from (select a from t LIMIT 2))");
  // A CTE is not a table hint.
  EXPECT_EQ(TSqlToSQLite("with x as (select 1) select * from x"),
            "with x as (select 1) select * from x");
  // Outside CREATE TABLE a VARCHAR word is left alone.
  EXPECT_EQ(TSqlToSQLite("select 'a' as varchar"), "select 'a' as varchar");
  // SQLite's type names take no MAX.
  EXPECT_EQ(TSqlToSQLite("create table t (a varchar(max) not null, b NVARCHAR( MAX ))"),
            "create table t (a TEXT COLLATE NOCASE not null, b TEXT COLLATE NOCASE)");
  // A column with its own collation keeps it.
  EXPECT_EQ(TSqlToSQLite("create table t (a varchar(5) collate binary)"),
            "create table t (a varchar(5) collate binary)");
}

// The name comes back as written, with schema prefix and brackets, and the table hint after it is
// not part of it.
TEST(SQLText, TableOfASelect) {
  EXPECT_EQ(SQLSelectTableName("select * from tblrezept with (nolock) where 1<0"), "tblrezept");
  // The blank inside the brackets doesn't end the name, and the FROM of the later subselect
  // doesn't replace the first one found.
  EXPECT_EQ(SQLSelectTableName("SELECT a FROM dbo.[my table] WHERE x IN (SELECT b FROM c)"),
            "dbo.[my table]");
  // A FROM inside parentheses belongs to the subselect and is skipped, so the result is z and not
  // y. A line feed separates words just as a blank does.
  EXPECT_EQ(SQLSelectTableName("select (select 1 from y) from\n  z"), "z");
  // The word inside the literal doesn't count, and a select without a table gives an empty text.
  EXPECT_EQ(SQLSelectTableName("select 'from x'"), "");
}

// A statement becomes exactly one line that ends in one semicolon. Line ends between words can
// turn into blanks, but those inside a literal are data and have to survive.
TEST(SQLText, ScriptLineKeepsLineEndsInsideLiterals) {
  // At each line end the literal is closed, the character is appended by its code, and a new
  // literal is opened. Carriage return (13) and line feed (10) follow each other directly, which
  // leaves the empty '' between them.
  EXPECT_EQ(SQLScriptLine("insert into t values ('a\r\nb')"),
            "insert into t values ('a'||char(13)||''||char(10)||'b');");
  // Once everything is on one line, a "--" comment would swallow the rest including the semicolon,
  // so it becomes a block comment.
  EXPECT_EQ(SQLScriptLine("select 1\nfrom t -- note\n"), "select 1 from t /* note*/;");
  // A semicolon already there is not doubled, and the blanks after it are dropped.
  EXPECT_EQ(SQLScriptLine("select 1;  "), "select 1;");
  // A line comment ends at the line feed only, as SQLite reads it, and a "*/"
  // in it does not end the block comment it becomes.
  EXPECT_EQ(SQLScriptLine("select 1 --a\r2\nfrom t"), "select 1 /*a 2*/ from t;");
  EXPECT_EQ(SQLScriptLine("select 1 -- x */ y\nfrom t"), "select 1 /* x * / y*/ from t;");
}

}  // namespace
