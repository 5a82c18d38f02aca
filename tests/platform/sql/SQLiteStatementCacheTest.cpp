// Statements prepared once per shape on SQLite, against the same statements
// run as text: the shapes that the scanner finds (and the statements it leaves
// to the text), and, on a real nutrition database, the same rows, types,
// counts and errors through both engine paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "NutritionDb.h"
#include "uAnsi.h"
#include "uException.h"
#include "uSQLEngine.h"
#include "uSQLiteDialect.h"
#include "uSQLiteStatementCache.h"

using testsupport::NutritionDb;

namespace {

// ---------------------------------------------------------------------------
// Shapes

struct ShapeCase {
  // Becomes the last part of the test's name through the lambda given to INSTANTIATE_TEST_SUITE_P.
  // GoogleTest accepts letters, digits and underscores there and needs the names within the table
  // to be unique.
  const char* Name;
  const char* Sql;       // UTF-8, as the engine receives it
  const char* Shape;     // nullptr: runs as text
  // Listed in the order of the question marks in Shape. The rows whose Shape is nullptr have
  // nullptr here too, and the test returns before it would compare this field.
  const char* Literals;  // "t:" text, "i:" integer, "r:" real, joined by "|"
};

// The rows with a shape come first, then those the scanner must refuse. A literal that stays in
// the shape is missing from the last column: "a = 'x' or 1" keeps its 1 and lists just t:x. A new
// rule of the scanner needs a row on each side, one that is still bound and one that no longer is.
const ShapeCase kShapeCases[] = {
    {"NutrientRow",
     "insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values "
     "('BENCH','B100000',1234.5000000000,'ZE')",
     "insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values (?,?,?,?)",
     "t:BENCH|t:B100000|r:1234.5000000000|t:ZE"},
    {"QuotesDoubledAndEmptyText", "insert into t (a, b) values ('it''s ''x''', '')",
     "insert into t (a, b) values (?, ?)", "t:it's 'x'|t:"},
    {"WindowsText", "select * from t where b = 'K\xC3\xA4se'", "select * from t where b = ?",
     "t:K\xC3\xA4se"},
    {"NullStaysInTheShape", "insert into t values (NULL, 'a', null)",
     "insert into t values (NULL, ?, null)", "t:a"},
    {"OneLessThanZero", "select * from tblrezept  where 1<0", "select * from tblrezept  where ?<?",
     "i:1|i:0"},
    {"LikePattern",
     "Select lebensmittelcd from tbllebensmittel   Where (lebensmittelcd like 'B1_%' )",
     "Select lebensmittelcd from tbllebensmittel   Where (lebensmittelcd like ? )", "t:B1_%"},
    // SQLite narrows a LIKE to an index range only when the escape character is a literal.
    {"LikeEscapeCharacterStaysInTheShape", "select c from t where (c like 'B!_1%' escape '!')",
     "select c from t where (c like ? escape '!')", "t:B!_1%"},
    // SQLite folds an integer operand of AND/OR when it reads the text.
    {"WholeOperandOfOrStaysInTheText", "select * from t where a = 'x' or 1",
     "select * from t where a = ? or 1", "t:x"},
    {"WholeOperandsOfAndStayInTheText", "delete from t where (0 AND b = 2) and 1",
     "delete from t where (0 AND b = ?) and 1", "i:2"},
    {"ComparedIntegersAroundAndAreBound", "select * from t where a = 1 and b = 2 or c <> 3",
     "select * from t where a = ? and b = ? or c <> ?", "i:1|i:2|i:3"},
    {"BetweenBoundsAreBound", "select * from t where a between 1 and 5 and b = 'y'",
     "select * from t where a between ? and ? and b = ?", "i:1|i:5|t:y"},
    {"ReturningEveryColumn", "insert into t (a, b) values (1, 'x'), (2, 'y') RETURNING *;",
     "insert into t (a, b) values (?, ?), (?, ?) RETURNING *;", "i:1|t:x|i:2|t:y"},
    {"SignsBelongToTheLiteral", "insert into t values (-2, - 3, -0.0, -1.5e-3)",
     "insert into t values (?, ?, ?, ?)", "i:-2|i:-3|r:-0.0|r:-1.5e-3"},
    {"SignAfterOperators", "select * from t where a = -5 and b between -1 and -.5",
     "select * from t where a = ? and b between ? and ?", "i:-5|i:-1|r:-.5"},
    {"SubtractionStaysAnOperator", "update c set v = v-1, w = (v) - 2, x = 'a' -3 where k = 2 - -4",
     "update c set v = v-?, w = (v) - ?, x = ? -? where k = ? - ?", "i:1|i:2|t:a|i:3|i:2|i:-4"},
    {"SignBeforeACommentStaysAnOperator", "select * from t where a = - /* c */ 5",
     "select * from t where a = - /* c */ ?", "i:5"},
    {"ExponentsAndFractions", "insert into t values (1e5, 1E+5, 2.5E-3, .5, 5., 007)",
     "insert into t values (?, ?, ?, ?, ?, ?)", "r:1e5|r:1E+5|r:2.5E-3|r:.5|r:5.|i:7"},
    {"LargestInteger", "select * from t where a = 9223372036854775807",
     "select * from t where a = ?", "i:9223372036854775807"},
    {"NumbersInsideNames", "select VB12, [col 1], \"x2\" from t9 where x1 = 2 and t9.c3 = 'E5'",
     "select VB12, [col 1], \"x2\" from t9 where x1 = ? and t9.c3 = ?", "i:2|t:E5"},
    {"SubSelectWhere",
     "delete from rezhatkat where rezeptid in (select rezeptid from tblrezept  where  "
     "herkunftcd='A' and  lebensmittelcd='R''1')",
     "delete from rezhatkat where rezeptid in (select rezeptid from tblrezept  where  "
     "herkunftcd=? and  lebensmittelcd=?)",
     "t:A|t:R'1"},
    {"CountWithoutLiterals", "Select count(*) from tbllebensmittel  where lebensmittelcd='X';",
     "Select count(*) from tbllebensmittel  where lebensmittelcd=?;", "t:X"},
    {"DistinctFromInTheWhereClause", "select a from t where a is distinct from 5",
     "select a from t where a is distinct from ?", "i:5"},
    {"CommentsStay", "delete from t -- 'x'\n where a = 'y' /* 1 */",
     "delete from t -- 'x'\n where a = ? /* 1 */", "t:y"},

    {"Ddl", "create table t (a varchar(50) default 'x')", nullptr, nullptr},
    {"Pragma", "PRAGMA synchronous=NORMAL", nullptr, nullptr},
    {"Transaction", "BEGIN IMMEDIATE", nullptr, nullptr},
    {"Savepoint", "SAVEPOINT importdgepc_sp2", nullptr, nullptr},
    {"TwoStatements", "delete from t where a=1; delete from t where a=2", nullptr, nullptr},
    {"LiteralNamesAResultColumn", "select 1 from t where a = 2", nullptr, nullptr},
    {"LiteralInAResultExpression", "select count(1) from t", nullptr, nullptr},
    {"LiteralInASubSelectsResult", "select a from t where exists (select 'x' from u)", nullptr,
     nullptr},
    {"DistinctFromInTheResultColumns", "select a is distinct from 5 from t", nullptr, nullptr},
    {"Limit", "SELECT * FROM t WHERE a='x' LIMIT 1", nullptr, nullptr},
    {"OrderByPosition", "select a, b from t where a = 'x' order by 2", nullptr, nullptr},
    {"GroupByPosition", "select a, count(*) from t where b = 'x' group by 1", nullptr, nullptr},
    {"Returning", "delete from t where a = 1 returning a", nullptr, nullptr},
    {"ReturningWithALiteral", "insert into t values (1) returning a, 2", nullptr, nullptr},
    {"HexNumber", "select * from t where a = 0x10", nullptr, nullptr},
    {"BeyondSixtyFourBits", "select * from t where a = 9223372036854775808", nullptr, nullptr},
    {"SmallestIntegerReadAsARealOrNot", "select * from t where a = -9223372036854775808", nullptr,
     nullptr},
    {"NumberRunningIntoAWord", "select * from t where a = 1abc", nullptr, nullptr},
    {"DigitAfterAText", "select * from t where a = 'x'1", nullptr, nullptr},
    {"OwnParameters", "select * from t where a = ?", nullptr, nullptr},
    {"NamedParameter", "select * from t where a = :p", nullptr, nullptr},
    {"AtParameter", "select * from t where a = @p", nullptr, nullptr},
    {"DollarParameter", "select * from t where a = $p", nullptr, nullptr},
    {"BlobLiteral", "insert into t values (X'41')", nullptr, nullptr},
    {"UnterminatedText", "insert into t values ('abc", nullptr, nullptr},
    {"BacktickName", "select * from `x'y'` where a = 1", nullptr, nullptr},
    {"DotAfterAName", "select * from t where a = t.5", nullptr, nullptr},
};

// Flattens the literals into one string, so that a single comparison checks their number, order,
// kind and value, and a failure prints them readably.
std::string LiteralsText(const TSQLiteShape& shape) {
  std::string out;
  for (const TSQLiteShape::TLiteral& l : shape.Literals) {
    // Testing for an empty string works as "not the first" because the kinds below write at least
    // their two-character prefix. An empty text still leaves "t:", so ('it''s ''x''', '') gives
    // "t:it's 'x'|t:" with its separator.
    if (!out.empty()) out += '|';
    switch (l.Kind) {
      case TSQLiteShape::TKind::Text:
        out += "t:" + std::string(l.Text);
        break;
      case TSQLiteShape::TKind::Integer:
        // An integer is compared by value and not by spelling: 007 is expected as i:7, and "- 3"
        // with its blank as i:-3.
        out += "i:" + std::to_string(l.Integer);
        break;
      case TSQLiteShape::TKind::Real:
        // A real keeps its digits as written, with the sign held apart in Negative. Putting the
        // two together gives r:-0.0 or r:-1.5e-3 exactly, with no floating-point formatting that
        // could round or lose the sign of zero.
        out += std::string("r:") + (l.Negative ? "-" : "") + std::string(l.Text);
        break;
    }
  }
  return out;
}

// The instantiated suite is called Statements/Shapes. The plain TEST further down belongs to a
// suite called Shapes, so the two do not clash although this fixture is not used there.
class Shapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, ReplaceValueLiteralsOrLeaveTheStatementToTheText) {
  const ShapeCase& c = GetParam();
  TSQLiteShape shape;
  const bool shaped = SQLiteStatementShape(c.Sql, shape);
  // For a refused statement the return value is all that counts; the shape's text is printed
  // merely to show what the scanner made of it.
  if (!c.Shape) {
    EXPECT_FALSE(shaped) << shape.Text;
    return;
  }
  // Stops the test here, since text and literals mean nothing after a refusal and would add two
  // misleading failures.
  ASSERT_TRUE(shaped);
  EXPECT_EQ(shape.Text, c.Shape);
  EXPECT_EQ(LiteralsText(shape), c.Literals);
}

INSTANTIATE_TEST_SUITE_P(Statements, Shapes, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Shapes, NulByteRunsAsText) {
  TSQLiteShape shape;
  // The length of 31 is given because a view made from the bare pointer would end at the NUL,
  // after 28 characters. The scanner would then see an unterminated text, which is a different
  // reason to refuse. Change the length together with the statement.
  EXPECT_FALSE(
      SQLiteStatementShape(std::string_view("select * from t where a = 'x\0y'", 31), shape));
}

// ---------------------------------------------------------------------------
// The engine with shapes against the engine running every statement as text

std::string Render(const Variant& v) {
  // The type is part of the result, so that values which compare equal in SQL still differ here: 1
  // gives "integer 1", 1.0 gives "real 0x1p+0" and '1' gives "text '1'".
  switch (v.VarType()) {
    case Variant::Type::Null:
      return "null";
    case Variant::Type::Integer:
      return "integer " + std::to_string(v.AsInt64());
    case Variant::Type::Float: {
      char buf[64];
      // Hexadecimal output shows the bits of the double exactly. Two neighbouring values that
      // would both print as 0.743469 stay different, and -0.0 keeps its sign.
      std::snprintf(buf, sizeof buf, "real %a", v.AsFloat());
      return buf;
    }
    // The quotes keep an empty text, "text ''", apart from "null".
    case Variant::Type::String:
      return "text '" + v.AsString() + "'";
    default:
      return "other";
  }
}

// Everything a caller can see of one statement: rows and types, the count,
// or the error with its details; and the table it wrote, before roll-back.
std::string Outcome(TSqlEngine& engine, const std::string& tsql, bool query,
                    const std::string& table) {
  // Both engines get the same translated statement, so a difference between two outcomes comes
  // from the engines and not from the dialect. The translation stands outside the try block: an
  // exception from it ends the test and is not recorded as an outcome.
  const std::string sql = TSqlToSQLite(tsql);
  std::string out;
  // Serves both the statement under test and the look at the table afterwards. The result is built
  // in a string of its own, so an error halfway through reading leaves no partial rows in out.
  auto rows = [&](const std::string& select) {
    TADOConnection::TResultSet result;
    engine.OpenResultSet(select, result);
    std::string text;
    // The column names come first, which makes an empty result comparable as well: "select * from
    // tblrezept where 1<0" still yields its header line.
    for (const std::string& name : result.FieldNames) text += name + ";";
    for (const auto& row : result.Rows) {
      text += "\n";
      for (const Variant& v : row) text += Render(v) + ";";
    }
    return text;
  };
  // Both engines work on the same database file. Without a transaction to roll back, the first
  // run's rows would meet the second run, and an insert that succeeded once could then fail on a
  // unique index.
  engine.BeginTrans(1);
  try {
    if (query)
      out = rows(sql);
    else
      out = "rows affected " + std::to_string(engine.Execute(sql));
  } catch (const EDBEngineError& e) {
    // The main message and the detail lines are both kept, so an error that reads alike but
    // carries other details counts as a difference.
    out = "error " + e.Message();
    for (const std::string& line : e.Errors()) out += "\n  " + line;
  }
  // Runs after an error too and so shows whether a failed statement left rows behind. It must come
  // before the roll-back and through the same engine, because the changes are not yet committed.
  // An error in this read is not caught.
  if (!table.empty()) out += "\n" + table + ":\n" + rows("select * from " + table);
  engine.RollbackTrans(1);
  return out;
}

// One database with two engines on it: "shaped" may use prepared shapes, "plain" runs every
// statement as text and supplies the expected results. GoogleTest builds a fresh fixture for each
// test, so rows committed by one test do not reach the next.
class EnginePaths : public ::testing::Test {
 protected:
  // Adds to the tables that NutritionDb brings along, before either engine is opened. Many cases
  // depend on these rows: CounterTwice inserts ('TBLREZEPT.REZEPTID', '', ''), which is already
  // here and covered by the unique index, and CounterIncrement moves the value from 41 to 42. The
  // columns of scratch have different affinities, and its rows mix types on purpose.
  void SetUp() override {
    for (const char* sql : {
             "CREATE TABLE TSYCOUNTER (COUNTER VARCHAR(50) NOT NULL, PREFIX VARCHAR(50) NOT NULL, "
             "POSTFIX VARCHAR(50) NOT NULL, DESCRIPTION VARCHAR(100), INCREMENT INT, VALUE INT)",
             "CREATE UNIQUE INDEX UX_TSYCOUNTER_COUNTER ON TSYCOUNTER (COUNTER, PREFIX, POSTFIX)",
             "INSERT INTO TSYCOUNTER VALUES ('TBLREZEPT.REZEPTID', '', '', 'Rezepte', 1, 41)",
             "INSERT INTO TSYDBCHANGELOG (MODULE, DBVERSION, DBVERSIONSUB, INFO) "
             "VALUES ('CounterAdoPersistence', 1, 1, 'x')",
             "INSERT INTO tblherkunft VALUES ('T', 'Test', 'N', 'N', 1)",
             "INSERT INTO tbllebensmittel VALUES ('T', 'B100', 'K\xC3\xA4se'), ('T', 'B120', "
             "'Brot'), "
             "('U', 'C7', NULL)",
             "INSERT INTO tblnaehrwert VALUES ('T', 'B100', 2.5, 'ZE')",
             "INSERT INTO tblrezept VALUES (7, 'Kuchen', ' backen', 'T', 'R1', 4)",
             "INSERT INTO tblrezeptzutat VALUES (10, 'T', 'B100', 125.5, 7)",
             "INSERT INTO rezhatkat VALUES (7, 3)",
             "CREATE TABLE scratch (a, b FLOAT, c TEXT, d INT, e NUMERIC)",
             "INSERT INTO scratch VALUES (1, 1.5, '1.5', 2, 3), ('x', -0.5, 'y', NULL, '4')",
         })
      db.Exec(sql);
    // The last argument is the one difference that matters: true allows shapes, false keeps to the
    // text. Path, the 5000 and the trace are the same for both.
    shaped = OpenSQLiteEngine(db.Path(), 5000, "shaped", trace, true);
    plain = OpenSQLiteEngine(db.Path(), 5000, "plain", trace, false);
  }

  // The order of these members matters. They are destroyed from the last to the first, so both
  // engines close before the trace they write to and before the database they have open.
  NutritionDb db;
  TStatementTrace trace;
  std::unique_ptr<TSqlEngine> shaped;
  std::unique_ptr<TSqlEngine> plain;
};

// A row holds no expected result, since the plain engine's outcome is the expectation. That makes
// a new case cheap, and it may just as well be one that fails: the error is then what has to
// agree.
struct PathCase {
  const char* Name;
  const char* Sql;  // Windows-1252 T-SQL, as the program sends it
  // True opens a result set, false executes and reports the count of rows. What matters is whether
  // rows come back, not whether data changes: InsertReturningTheRows writes to a table and is
  // still a query.
  bool Query;
  // Goes into "select * from" as it stands. Give the table that the statement changes; otherwise
  // wrong stored values could hide behind a correct row count.
  const char* Table;  // read after the statement; "" for none
};

// Most statements here have the form the program sends, and the later groups probe the edges:
// number spellings, column affinities, comparisons between types, and statements that fail. Those
// that the scanner refuses belong here as well, since the shaped engine must then fall back to the
// text without a visible difference.
const PathCase kPathCases[] = {
    // The import
    {"NutrientRow",
     "insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values "
     "('T','B120',1234.5000000000,'ZE')",
     false, "tblnaehrwert"},
    {"NegativeNutrientValue",
     "insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values "
     "('T','B120',-2.0000000000,'ZW')",
     false, "tblnaehrwert"},
    {"DecimalSQLiteReadsOffTheNearestDouble",
     "insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values "
     "('T','B120',0.7434689934,'ZF')",
     false, "tblnaehrwert"},
    {"DuplicateNutrientRow",
     "insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values "
     "('T','B100',1.0000000000,'ZE')",
     false, "tblnaehrwert"},
    {"FoodRowWithQuotesAndWindowsText",
     "insert into tbllebensmittel (herkunftcd,lebensmittelcd,bezeichnung) values "
     "('T','B130','M\xFCsli ''Sonne''')",
     false, "tbllebensmittel"},
    {"FoodRowWithEmptyName",
     "insert into tbllebensmittel (herkunftcd, lebensmittelcd, bezeichnung) values ('T','R1','')",
     false, "tbllebensmittel"},
    {"FoodCodeWithoutValue",
     "insert into tbllebensmittel (herkunftcd,lebensmittelcd,bezeichnung) values ('T',NULL,'x')",
     false, "tbllebensmittel"},
    {"Origin",
     "insert into TBLHERKUNFT  (herkunftcd, bezeichnung, nichtaendern, standardgruppe , serial) "
     "values ('NEU','NEU','N','N',1)",
     false, "tblherkunft"},
    {"Category",
     "insert into katrezkategorie (rezkategorieid, bezeichnung, notiz, parent) values "
     "(5,'Kuchen','DGE-PC Import',3)",
     false, "katrezkategorie"},
    {"CategoryLookup",
     "Select rezkategorieid from katrezkategorie  with (nolock) Where (bezeichnung = 'Kuchen' )",
     true, ""},
    {"FoodExists", "Select count(*) from tbllebensmittel with (nolock) where lebensmittelcd='b100'",
     true, ""},
    {"NutrientUnit",
     "Select dimensioncd from katnaehrwert  with (nolock) Where (naehrwertcd = 'ZE' )", true, ""},
    {"PrefixSearch",
     "Select lebensmittelcd from tbllebensmittel  with (nolock) Where (lebensmittelcd like 'B1%' )",
     true, ""},
    {"PrefixSearchWithUnderscore",
     "Select lebensmittelcd from tbllebensmittel  with (nolock) Where (lebensmittelcd like 'B_2%' "
     ")",
     true, ""},
    {"InsertReturningTheRows",
     "insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) output inserted.* "
     "values ('T','B140',0.7434689934,'ZE'),('T','B140',-2.0000000000,'ZF')",
     true, "tblnaehrwert"},
    {"PrefixSearchEscaped",
     "Select lebensmittelcd from tbllebensmittel  with (nolock) Where (lebensmittelcd like 'B!_2%' "
     "escape '!')",
     true, ""},
    {"IngredientOrigin",
     "Select herkunftcd from tbllebensmittel  with (nolock) Where (lebensmittelcd='C7' )", true,
     ""},
    {"DeleteNutrients", "delete from  tblnaehrwert where herkunftcd='T' and  lebensmittelcd='B100'",
     false, "tblnaehrwert"},
    {"DeleteCategoryLinks",
     "delete from rezhatkat where rezeptid in (select rezeptid from tblrezept with (nolock) where  "
     "herkunftcd='T' and  lebensmittelcd='R1')",
     false, "rezhatkat"},
    {"DeleteIngredients",
     "delete from  tblrezeptzutat where rezeptid in (select rezeptid from tblrezept with (nolock) "
     "where  herkunftcd='T' and  lebensmittelcd='R1')",
     false, "tblrezeptzutat"},
    {"DeleteRecipe", "delete from  tblrezept where herkunftcd='T' and  lebensmittelcd='R1'", false,
     "tblrezept"},
    {"EmptyRecipeResult", "select * from tblrezept with (nolock) where 1<0", true, ""},
    {"EmptyIngredientResult", "select * from tblrezeptzutat where 1<0", true, ""},
    {"CategoryLink", "insert into rezhatkat (rezeptid, rezkategorieid) values (8,3)", false,
     "rezhatkat"},
    {"Origins",
     "select * from tblherkunft with (nolock) where nichtaendern = 'N' or nichtaendern is null "
     "order by bezeichnung",
     true, ""},
    // The counter table
    {"CounterValue",
     "SELECT VALUE FROM TSYCOUNTER with (nolock) WHERE COUNTER='TBLREZEPT.REZEPTID' AND PREFIX='' "
     "AND POSTFIX=''",
     true, ""},
    {"CounterIncrement",
     "UPDATE TSYCOUNTER with (rowlock) SET VALUE=VALUE+INCREMENT WHERE "
     "COUNTER='TBLREZEPT.REZEPTID' AND PREFIX='' AND POSTFIX=''",
     false, "TSYCOUNTER"},
    {"NewCounter",
     "INSERT INTO TSYCOUNTER (COUNTER, PREFIX, POSTFIX, DESCRIPTION, INCREMENT, VALUE) "
     "VALUES('KATREZKATEGORIE.REZKATEGORIEID', '', '', 'Kategorien', 1, 0)",
     false, "TSYCOUNTER"},
    {"CounterTwice",
     "INSERT INTO TSYCOUNTER (COUNTER, PREFIX, POSTFIX, DESCRIPTION, INCREMENT, VALUE) "
     "VALUES('TBLREZEPT.REZEPTID', '', '', 'x', 1, 0)",
     false, "TSYCOUNTER"},
    {"CounterMaximum", "SELECT MAX(rezeptid) FROM tblrezept with (nolock) ", true, ""},
    // The version registry
    {"NewestVersion",
     "SELECT TOP 1 * FROM TSYDBCHANGELOG with (nolock)  WHERE "
     "UPPER(MODULE)='COUNTERADOPERSISTENCE' "
     "ORDER BY DBVERSION DESC, DBVERSIONSUB DESC",
     true, ""},
    {"VersionExists",
     "SELECT MODULE FROM TSYDBCHANGELOG  with (nolock)  WHERE  "
     "UPPER(MODULE)='COUNTERADOPERSISTENCE' AND DBVERSION=1 AND DBVERSIONSUB=1",
     true, ""},
    {"RegisterVersion",
     "INSERT INTO TSYDBCHANGELOG(MODULE, DBVERSION, DBVERSIONSUB, SCRIPTDATE, INFO) VALUES "
     "('Neu', 2, 0, Convert(datetime, '2024.01.31 13:45:07', 120), 'Info')",
     false, "TSYDBCHANGELOG"},
    {"DeleteModule", "DELETE FROM TSYDBCHANGELOG WHERE UPPER(MODULE)='COUNTERADOPERSISTENCE'",
     false, "TSYDBCHANGELOG"},
    // Literals in every column affinity
    {"Numbers",
     "insert into scratch values (-0.0, 1e5, 1E+5, 2.5E-3, .5), (5., 007, -9223372036854775807, "
     "9223372036854775807, - 7), (1.e3, 1.5e+300, 2 - -3, 2-3, -1e999)",
     false, "scratch"},
    {"NumbersLeftToTheText",
     "insert into scratch values (-9223372036854775808, 9223372036854775808, 0x10, -0x7f, "
     "99999999999999999999)",
     false, "scratch"},
    {"DecimalsInEveryAffinity",
     "insert into scratch values (2.0000000000, 2.0000000000, 2.0000000000, 2.0000000000, "
     "2.0000000000)",
     false, "scratch"},
    {"TextsInEveryAffinity", "insert into scratch values ('1.5', '1.5', '1.5', ' 2', '')", false,
     "scratch"},
    {"NullAndNull", "insert into scratch (a, c) values (NULL, null)", false, "scratch"},
    {"UpdateWithLiterals", "update scratch set b = b - 1.25, c = c || '''' where d = 2 or e = '4'",
     false, "scratch"},
    {"TypesAndComparisons",
     "select typeof(wert), wert from tblnaehrwert where wert = 2.5 and 'x' = 'X' and 1 = 1.0 and "
     "-1 < 0",
     true, ""},
    {"IntegerComparedWithTextColumn", "select * from scratch where c = 1.5 or e = 4", true, ""},
    {"TextComparedWithNumberColumn", "select * from tblrezept where portionen = '4'", true, ""},
    {"TextComparedWithRealColumn", "select * from tblnaehrwert where wert = '2.5'", true, ""},
    {"NumberComparedWithTextCode", "select * from tbllebensmittel where lebensmittelcd = 100", true,
     ""},
    {"LikeWithEscape", "select * from tbllebensmittel where bezeichnung like 'K%' escape '!'", true,
     ""},
    {"CaseInsensitiveText", "select * from tbllebensmittel where bezeichnung = 'BROT'", true, ""},
    {"EmptyTextIsNoNull", "select * from scratch where c <> '' and d is not null", true, ""},
    // Errors
    {"UnknownColumn", "insert into scratch (nosuch) values ('a')", false, ""},
    {"UnknownTable", "select * from nosuch where a = 1", true, ""},
    {"TwoTextsInARow", "insert into scratch (a) values ('a' 'b')", false, ""},
    {"NumberRunningIntoAWord", "select * from scratch where a = 1abc", true, ""},
    {"LiteralUsedAsAName", "insert into scratch ('a') values (1)", false, "scratch"},
    {"DigitAfterAText", "select * from scratch where a = 'x'1", true, ""},
    {"TwoStatements", "update scratch set a = 1; delete from rezhatkat where rezeptid = 7", false,
     "rezhatkat"},
    {"ResultColumnNames", "select 1, 'a' as b, -2.50, count(1) from scratch", true, ""},
};

// Combines the database fixture with a parameter. WithParamInterface is used because EnginePaths
// is already derived from ::testing::Test, and TestWithParam would bring in that base a second
// time.
class EngineCases : public EnginePaths, public ::testing::WithParamInterface<PathCase> {};

TEST_P(EngineCases, ShapedStatementDoesWhatTheTextDoes) {
  const PathCase& c = GetParam();
  // Taken before the shaped engine has run anything, so its behaviour cannot colour the
  // expectation.
  const std::string expected = Outcome(*plain, c.Sql, c.Query, c.Table);
  // The first run meets a connection with no earlier statement of this test and has to prepare the
  // shape, if there is one. The second finds it there, which would reveal a leftover binding or a
  // statement that was not reset.
  EXPECT_EQ(Outcome(*shaped, c.Sql, c.Query, c.Table), expected);
  // Again from the cache, and once more as text: nothing left behind.
  EXPECT_EQ(Outcome(*shaped, c.Sql, c.Query, c.Table), expected);
  // Both shaped runs were rolled back, so the plain engine must find the data it started with. A
  // lock still held by the other connection would show here too.
  EXPECT_EQ(Outcome(*plain, c.Sql, c.Query, c.Table), expected);
}

INSTANTIATE_TEST_SUITE_P(Statements, EngineCases, ::testing::ValuesIn(kPathCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The prepared statements of a connection, by SQLite's own statement table.
std::vector<std::string> LiveStatements(TSqlEngine& engine) {
  // sqlite_stmt lists the statements of the connection that asks, so pass the engine whose cache
  // is to be examined. The query itself is prepared at that moment and appears in its own result.
  TADOConnection::TResultSet result;
  // Yields lines such as "delete from scratch where a = ? run 1", the number being how often that
  // prepared statement has run. The text ' run ' stands in a result expression, a place where the
  // scanner refuses a shape.
  engine.OpenResultSet("select sql || ' run ' || run from sqlite_stmt", result);
  std::vector<std::string> out;
  for (const auto& row : result.Rows) out.push_back(row[0].AsString());
  return out;
}

// Statements go to Execute directly here, without TSqlToSQLite and without a transaction, so they
// are written for SQLite and take effect at once.
TEST_F(EnginePaths, AShapeIsPreparedOnceAndRunsForEveryValue) {
  // Three different values, one of them negative. The sign belongs to the literal, so all three
  // reduce to values (?,?,?,?) and must share one prepared statement.
  for (const char* values : {"1.5000000000,'ZE'", "-2.0000000000,'ZF'", "3.0000000000,'ZK'"})
    shaped->Execute(
        std::string("insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd)"
                    " values ('T','B120',") +
        values + ")");
  // NULL is not a bound literal but part of the shape. This insert therefore needs a second
  // statement, although it fills the same columns.
  shaped->Execute(
      "insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values "
      "('T','B120',NULL,'ZA')");
  // Read once and kept, so that both checks below look at the same state of the connection.
  const std::vector<std::string> live = LiveStatements(*shaped);
  auto has = [&](const std::string& s) {
    return std::find(live.begin(), live.end(), s) != live.end();
  };
  // "run 3" is the actual proof of reuse. Preparing the statement anew for each value would leave
  // entries with "run 1" instead, and this exact comparison would find none that matches.
  EXPECT_TRUE(
      has("insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values "
          "(?,?,?,?) run 3"));
  EXPECT_TRUE(
      has("insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values "
          "(?,?,NULL,?) run 1"));
  // Confirms that the bound values arrived as reals and not as text, and that NULL stayed NULL.
  // Ordering by rowid gives the order of insertion, which the expected list follows.
  EXPECT_EQ(db.Rows("select typeof(wert) || ' ' || quote(wert) from tblnaehrwert where "
                    "lebensmittelcd = 'B120' order by rowid"),
            (std::vector<std::string>{"real 1.5", "real -2.0", "real 3.0", "null NULL"}));
}

// Fills the cache past its limit with shapes that are all different, then checks that statements
// still run properly afterwards.
TEST_F(EnginePaths, TheCacheKeepsOnlyTheMostRecentShapes) {
  std::string where = "a = 1";
  // Each round adds one more " or a = 1" and with it one more question mark, so no shape occurs
  // twice. Changing just the number would not do: "a = 1" and "a = 2" are the same shape.
  for (size_t i = 0; i < kSQLiteStatementCacheSize + 50; ++i) {
    shaped->Execute("delete from scratch where " + where);
    where += " or a = 1";
  }
  // The cap, the converter of decimals and the statement table's own query.
  EXPECT_LE(LiveStatements(*shaped).size(), kSQLiteStatementCacheSize + 2);
  // Both counts are exactly 1 because the loop has already deleted the row with a = 1 that SetUp
  // inserted. The delete has the shape of the loop's first statement, the oldest one, and so tests
  // that a shape pushed out of the cache can be used again.
  EXPECT_EQ(shaped->Execute("insert into scratch (a) values (1)"), 1);
  EXPECT_EQ(shaped->Execute("delete from scratch where a = 1"), 1);
}

// The schema is changed through the other engine. The shaped connection does not see the ALTER or
// DROP pass by and has to notice the change when it runs a statement prepared earlier.
TEST_F(EnginePaths, ACachedStatementFollowsChangesOfTheSchema) {
  const std::string insert = "insert into scratch (a, c) values (1, 'x')";
  // The condition 1<0 returns no rows but still the column names. "select *" is the sensitive
  // case: its prepared form has a fixed number of columns, which must grow from five to six after
  // the ALTER.
  auto columns = [&] {
    TADOConnection::TResultSet result;
    shaped->OpenResultSet("select * from scratch where 1<0", result);
    return result.FieldNames;
  };
  // This insert and the first call of columns() put both shapes in the cache before the schema
  // changes; without them the test would prove nothing about cached statements.
  shaped->Execute(insert);
  EXPECT_EQ(columns(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
  plain->Execute("alter table scratch add column f default 'neu'");
  shaped->Execute(insert);
  // Both rows show 'neu': the older one takes the default of the added column, the newer one does
  // not name f and gets it on insertion. The rows from SetUp have '1.5' and 'y' in c and stay out.
  EXPECT_EQ(db.Rows("select a, c, f from scratch where c = 'x'"),
            (std::vector<std::string>{"1|x|neu", "1|x|neu"}));
  EXPECT_EQ(columns(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  plain->Execute("drop table scratch");
  // Returns an empty list if the statement succeeds, so a missing error shows up as a difference
  // and not as an exception.
  auto error = [&](TSqlEngine& engine) {
    try {
      engine.Execute(insert);
    } catch (const EDBEngineError& e) {
      return e.Errors();
    }
    return std::vector<std::string>{};
  };
  // The plain engine sets the standard again. The check for an empty list has to come before
  // expected[0], which would otherwise read past the end.
  const std::vector<std::string> expected = error(*plain);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected[0], "no such table: scratch");
  EXPECT_EQ(error(*shaped), expected);
}

TEST_F(EnginePaths, DecimalsAreTheRealsSQLiteReadsFromTheText) {
  // Ten decimals as the dialect writes them. SQLite reads about one in five
  // thousand of them one unit off the nearest double, the first four here.
  std::vector<std::string> texts{"0.7434689934", "0.0023286499", "0.0188820524",
                                 "82150.6565959902"};
  // The fixed seed makes the generator deliver the same sequence in each run, so a number that
  // fails can be examined again.
  std::mt19937 rng(4711);
  std::uniform_real_distribution<double> value(-100000, 100000);
  // Together with the four above this makes 4004 texts. Every seventh is divided by 10000 and
  // falls between -10 and 10, which gives small numbers a share they would hardly have in a range
  // up to 100000.
  for (int i = 0; i < 4000; ++i) {
    char buf[64];
    // Every fiftieth with an exponent beyond what is computed: the engine
    // reads those by casting, in the same statements as the others.
    std::snprintf(buf, sizeof buf, i % 50 == 0 ? "%.10fe-300" : "%.10f",
                  value(rng) / (i % 7 == 0 ? 10000 : 1));
    texts.push_back(buf);
  }
  // The columns have no declared type and so no affinity: SQLite stores what it is given. A
  // decimal bound as text would stay text and be noticed by typeof below, whereas a FLOAT column
  // would quietly convert it.
  db.Exec("create table s (i, v)");
  db.Exec("create table p (i, v)");
  db.Exec("create table m (i, v)");
  // Many in one statement first, while none is among the recent ones: the
  // values are read a statement's worth at a time (64), and the sizes here
  // end at, before and after such a boundary.
  shaped->BeginTrans(1);
  // Numbers of rows per statement, used in turn. One round covers 602 texts; after six rounds and
  // six more statements 47 texts remain for the next size, 129, which is why the inner loop needs
  // std::min.
  const size_t sizes[] = {150, 1, 64, 65, 2, 63, 129, 128};
  // n counts the statements and moves on in the same expression that advances i. The body must
  // read sizes with the same n as that step; otherwise texts would be skipped or written twice.
  for (size_t i = 0, n = 0; i < texts.size(); i += sizes[n++ % std::size(sizes)]) {
    std::string sql = "insert into m (i, v) values ";
    // k numbers the texts across all statements, so that column i holds the same number in all
    // three tables and can join them.
    for (size_t k = i; k < std::min(texts.size(), i + sizes[n % std::size(sizes)]); ++k)
      sql += (k > i ? ", (" : "(") + std::to_string(k) + ", " + texts[k] + ")";
    shaped->Execute(sql);
  }
  shaped->CommitTrans(1);
  // Now the same texts with one row per statement, into s through the shaped engine and into p
  // through the plain one.
  for (auto [engine, table] : {std::pair{shaped.get(), "s"}, std::pair{plain.get(), "p"}}) {
    // One transaction per engine spares a commit for each of the 4004 inserts. It has to be closed
    // before the other engine starts, because SQLite admits one writer at a time.
    engine->BeginTrans(1);
    for (size_t i = 0; i < texts.size(); ++i)
      engine->Execute(std::string("insert into ") + table + " (i, v) values (" + std::to_string(i) +
                      ", " + texts[i] + ")");
    engine->CommitTrans(1);
  }
  // One count checks everything: a row that is missing, stored as another type or off by a single
  // unit drops out of the join, and the number falls below 4004.
  EXPECT_EQ(db.Scalar("select count(*) from s join p using (i) where typeof(s.v) = 'real' and "
                      "s.v = p.v and typeof(p.v) = 'real'"),
            std::to_string(texts.size()));
  // Compares the statements with many rows against the same text values. The type of p.v needs no
  // second check here, as the query above has covered it.
  EXPECT_EQ(db.Scalar("select count(*) from m join p using (i) where typeof(m.v) = 'real' and "
                      "m.v = p.v"),
            std::to_string(texts.size()));
}

// The real a decimal text is computed as, against the real SQLite stores
// for the same text as a literal of a statement, bit for bit.
TEST(DecimalReals, ComputedAsSQLiteReadsThem) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  // Takes over the connection once it is known to be open, so that it is closed on every way out,
  // including a failed ASSERT or the skip.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  // The SQLite of the supported systems (Debian 12: 3.40) reads them so;
  // another may read otherwise, and the engine then casts every text.
  const bool known =
      sqlite3_libversion_number() >= 3040000 && sqlite3_libversion_number() < 3043000;
  // SQLite's version number is major * 1000000 + minor * 1000 + patch, so the range runs from
  // 3.40.0 up to but not including 3.43.0. Within it a different reading is a failure. Outside it
  // the cases still run if the library happens to read the same way, and are skipped if not.
  if (known)
    ASSERT_TRUE(SQLiteReadsDecimalsAsComputed(raw));
  else if (!SQLiteReadsDecimalsAsComputed(raw))
    GTEST_SKIP() << "SQLite " << sqlite3_libversion() << " reads decimals otherwise";
  // Unsigned texts that must be computed and not refused. 922337203685477580 is the largest 64-bit
  // integer divided by ten: near it, one more digit may no longer fit into the significand, hence
  // its neighbour below and the longer numbers after it.
  const char* kRead[] = {
      "0", "0.0", "000.000", ".5", "5.", "1e0", "1E+3", "2.5e-3", "0.1", "100.0",
      // Read one unit off the nearest double.
      "0.7434689934", "0.0023286499", "0.0188820524", "82150.6565959902",
      // Around the significand's limit: digits taken, dropped, or raising the exponent.
      "922337203685477579", "922337203685477580", "9223372036854775807", "92233720368547758070",
      "12345678901234567890123", "0.12345678901234567890123", "1234567890123456789.123456789",
      // The scale's steps, and exponents the significand takes up.
      "1e22", "1e23", "3e44", "7e-22", "7e-23", "1.5e-45", "1e300", "4.9e-300", "123e305", "1e308",
      "1.7976931348623157e308", "0.000000000000000000000000001"};
  for (const char* text : kRead) {
    SCOPED_TRACE(text);
    // No text in the list is negative, so a function that returned true without setting the value
    // would be caught, even for "0".
    double computed = -1;
    ASSERT_TRUE(SQLiteDecimalReal(text, computed));
    sqlite3_stmt* stmt = nullptr;
    // The text is written into the statement and not bound, because SQLite's own reading of a
    // literal is what the computed value has to match.
    ASSERT_EQ(sqlite3_prepare_v2(raw, (std::string("SELECT ") + text).c_str(), -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Texts such as "0" are integers to SQLite; this call converts them to the double that is
    // compared.
    const double stored = sqlite3_column_double(stmt, 0);
    sqlite3_finalize(stmt);
    // Comparing the bytes is stricter than ==, which treats 0.0 and -0.0 as equal.
    EXPECT_EQ(std::memcmp(&stored, &computed, sizeof stored), 0) << stored << " " << computed;
  }
  // Left to the engine: other texts, and exponents too far out to scale.
  for (const char* text : {"", ".", "e5", "1e", "1e+", "1.2.3", "-1", " 1", "1 ", "0x10", "1_0",
                           "1e400", "1e-400", "100e-310", "1e99999"}) {
    double computed = 0;
    // The sign is not part of what this function reads: "-1" is refused although "5." is accepted,
    // so a caller has to split it off first. The limits also look at the exponent: 4.9e-300 is
    // computed above, 100e-310 is not.
    EXPECT_FALSE(SQLiteDecimalReal(text, computed)) << text;
  }
}

// The value worked out for a literal written into a column of each declared
// type, against what SQLite stores for the statement text, bit for bit; and
// the literals and conversions left to the engine.
TEST(StoredValues, AreWhatSQLiteStoresForTheLiteralInEachAffinity) {
  // A row's index is also its column number in the table built below: "double precision" is c2,
  // and the empty type becomes c9, a column without a declared type.
  const std::pair<const char*, TSQLiteAffinity> kTypes[] = {
      {"VARCHAR(50) COLLATE NOCASE", TSQLiteAffinity::Text},
      {"FLOAT", TSQLiteAffinity::Real},
      {"double precision", TSQLiteAffinity::Real},
      {"NUMERIC", TSQLiteAffinity::Numeric},
      {"DECIMAL(10,5)", TSQLiteAffinity::Numeric},
      {"INT", TSQLiteAffinity::Integer},
      {"CHARINT", TSQLiteAffinity::Integer},  // INT counts first
      {"TEXT", TSQLiteAffinity::Text},
      {"BLOB", TSQLiteAffinity::Blob},
      {"", TSQLiteAffinity::Blob},
  };
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  // If this SQLite reads decimals in another way, computed reals cannot be compared with stored
  // ones. Whether a literal is worked out at all is still checked then.
  const bool reals = SQLiteReadsDecimalsAsComputed(raw);
  std::string create = "create table t (";
  for (size_t i = 0; i < std::size(kTypes); ++i) {
    EXPECT_EQ(SQLiteAffinity(kTypes[i].first), kTypes[i].second) << kTypes[i].first;
    create += (i ? ", c" : "c") + std::to_string(i) + " " + kTypes[i].first;
  }
  ASSERT_EQ(sqlite3_exec(raw, (create + ")").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  struct Literal {
    // Written into the statement as it stands, so texts carry their SQL quotes.
    const char* Text;
    // Worked out for the affinities Text, Numeric, Integer, Real, Blob.
    const char* Worked;
  };
  // A dot means left to the engine. The position is the numeric value of TSQLiteAffinity, so the
  // order T, N, I, R, B must follow the enum. For 42 the string ".NIRB" leaves out the text
  // column, where SQLite would store '42'; for 3.0 "...RB" leaves out the numeric and integer
  // columns, where it would store the integer 3.
  const Literal kLiterals[] = {
      {"'abc'", "T...B"},
      {"'it''s'", "T...B"},
      {"''", "T...B"},
      {"'1.5'", "T...B"},
      {"'M\xC3\xBCsli'", "T...B"},
      {"42", ".NIRB"},
      {"-7", ".NIRB"},
      {"0", ".NIRB"},
      {"9223372036854775807", ".NIRB"},
      {"2.5", "...RB"},
      {"-0.1234567", "...RB"},
      {"3.0", "...RB"},
      {"1e22", "...RB"},
      {"0.7434689934", "...RB"},
      {"NULL", "....."},
      {"x'00'", "....."},
      {"99999999999999999999", "....."},
  };
  for (const Literal& l : kLiterals) {
    // Each of the 17 literals meets each of the 10 declared types, so types that share an affinity
    // are tried separately against SQLite.
    for (size_t i = 0; i < std::size(kTypes); ++i) {
      SCOPED_TRACE(std::string(l.Text) + " into " + kTypes[i].first);
      // Both variables are new for each combination, and both still exist when value.Text is
      // compared further down.
      TADOConnection::TValueView value;
      std::string unquoted;
      const bool worked = SQLiteStoredValue(l.Text, kTypes[i].second, value, unquoted);
      // Comes before the continue, so that wrongly accepting a literal and wrongly refusing one
      // are both reported.
      EXPECT_EQ(worked, l.Worked[static_cast<int>(kTypes[i].second)] != '.');
      if (!worked || (value.Type == Variant::Type::Float && !reals)) continue;
      const std::string column = "c" + std::to_string(i);
      // The table is emptied first, so it holds exactly one row and the select below needs no
      // condition.
      ASSERT_EQ(
          sqlite3_exec(
              raw,
              ("delete from t; insert into t (" + column + ") values (" + l.Text + ")").c_str(),
              nullptr, nullptr, nullptr),
          SQLITE_OK);
      sqlite3_stmt* stmt = nullptr;
      ASSERT_EQ(
          sqlite3_prepare_v2(raw, ("select " + column + " from t").c_str(), -1, &stmt, nullptr),
          SQLITE_OK);
      ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
      // The type SQLite has actually stored decides which field is compared. 42 in a FLOAT column
      // comes back as a real, so the value worked out for it must be a Float and not an Integer.
      switch (sqlite3_column_type(stmt, 0)) {
        case SQLITE_TEXT:
          EXPECT_EQ(value.Type, Variant::Type::String);
          // The pointer from sqlite3_column_text is valid until the statement is finalized, which
          // is why the comparison happens before that.
          EXPECT_EQ(value.Text, reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
          break;
        case SQLITE_INTEGER:
          EXPECT_EQ(value.Type, Variant::Type::Integer);
          EXPECT_EQ(value.Integer, sqlite3_column_int64(stmt, 0));
          break;
        case SQLITE_FLOAT: {
          EXPECT_EQ(value.Type, Variant::Type::Float);
          const double stored = sqlite3_column_double(stmt, 0);
          EXPECT_EQ(std::memcmp(&stored, &value.Float, sizeof stored), 0) << stored;
          break;
        }
        default:
          // Reached for NULL or a blob. The literals that would give one are marked with dots
          // throughout and have already left through the continue.
          ADD_FAILURE() << "stored as another type";
      }
      sqlite3_finalize(stmt);
    }
  }
}

// The statement has a shape, with -1.5 and 'it''s' replaced by question marks, and would run from
// the cache. The trace must nevertheless show the text as it was passed in, values and doubled
// quote included, followed by a semicolon and a line break.
TEST_F(EnginePaths, TheTraceRecordsTheStatementText) {
  testsupport::TempDir dir;
  const std::string path = dir.File("trace.sql");
  // The engines were given this object in SetUp and are not told that it is opened now, so the
  // test also relies on their using the fixture's own trace and not a copy.
  trace.Open(path);
  shaped->Execute("insert into scratch (a, c) values (-1.5, 'it''s')");
  trace.Open({});
  EXPECT_EQ(testsupport::ReadFile(path), "insert into scratch (a, c) values (-1.5, 'it''s');\n");
}

}  // namespace
