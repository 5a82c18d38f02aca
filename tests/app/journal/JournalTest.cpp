// The journal's text forms and checksum, its entries held for the commit of
// their transaction, and its tables in the SQL Server schema of data/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "NutritionDb.h"
#include "TestSupport.h"
#include "uADOCounterPers.h"
#include "uADODB.h"
#include "uException.h"
#include "uImportJournal.h"
#include "uLog.h"
#include "uVersion.h"
#include "uuniquecounter.h"

using namespace journal;

namespace {

// Rows come back from the journal with the values and types they went in
// with: a deleted row is restored exactly.
TEST(JournalText, RowsAndKeysRoundTrip) {
  TRow row;
  const std::vector<std::pair<std::string, Variant>> values = {
      {"text", Variant::FromString("a;b,c\\d\r\ne=f\xE4\xB5g")},
      {"empty", Variant::FromString("")},
      {"null", Variant::Null()},
      {"big", Variant::FromInt(-9223372036854775807LL)},
      {"third", Variant::FromFloat(1.0 / 3)},
      {"tiny", Variant::FromFloat(-4.9e-324)},
      {"whole", Variant::FromFloat(500.0)},
      {"when", Variant::FromDateTime(46000.5)}};
  for (const auto& [name, value] : values) {
    row.Names.push_back(name);
    row.Values.push_back(value);
  }
  const TRow back = DecodeRow(EncodeRow(row));
  ASSERT_EQ(back.Names, row.Names);
  for (size_t i = 0; i < row.Values.size(); ++i) {
    SCOPED_TRACE(row.Names[i]);
    EXPECT_EQ(back.Values[i].VarType(), row.Values[i].VarType());
    if (row.Values[i].VarType() == Variant::Type::String) {
      EXPECT_EQ(back.Values[i].AsString(), row.Values[i].AsString());
    } else if (!row.Values[i].IsNull()) {
      EXPECT_EQ(back.Values[i].AsFloat(), row.Values[i].AsFloat());
    }
  }
  EXPECT_EQ(back.Value("BIG").AsInt64(), -9223372036854775807LL);

  TRowSet set{"tblnaehrwert",
              {{"herkunftcd", Variant::FromString("O'Brien;1")}, {"x", Variant::FromInt(7)}},
              "naehrwertcd",
              {"ZE", "a,b", "\\"}};
  const TRowSet key = DecodeKey(set.Table, EncodeKey(set));
  EXPECT_EQ(key.Where(), set.Where());
  EXPECT_EQ(key.Where(),
            "[herkunftcd] = 'O''Brien;1' and [x] = 7 and [naehrwertcd] in ('ZE', 'a,b', '\\')");
  // The journal's own text is ASCII, whatever the rows hold.
  for (unsigned char c : EncodeRow(row) + EncodeKey(set)) EXPECT_LT(c, 0x80);
  EXPECT_THROW(DecodeRow("x=Q:1"), Exception);
  EXPECT_THROW(DecodeRow("x=I:1.5"), Exception);
}

// Rows taken through a real database: written as the journal restores them,
// read as it captures them, they come back with every byte and bit, and the
// checksum sees no change.
TEST(JournalText, RowsRoundTripThroughTheDatabase) {
  InitLogUnit();
  struct TLogUnit {
    ~TLogUnit() { DoneLogUnit(); }
  } logUnit;
  testsupport::NutritionDb db;
  db.Exec("create table t (n INT, r FLOAT, s VARCHAR(50), x TEXT)");
  TADOConnection connection;
  connection.SetConnectionString(db.ConnectionString());
  connection.Open();
  const std::vector<std::vector<Variant>> rows = {
      {Variant::FromInt(9007199254740993LL), Variant::FromFloat(0.30000000000000004),
       Variant::FromString("\xC5\x81\xC3\xB3"
                           "d\xC5\xBA \xF0\x9F\x8D\xB2"),
       Variant::Null()},
      {Variant::Null(), Variant::FromString("viel"), Variant::FromString(""),
       Variant::FromString("a;b,c\\d\r\ne=f")},
      {Variant::FromInt(-1), Variant::FromFloat(-4.9e-324), Variant::FromString("x"),
       Variant::FromString("1e300")}};
  std::vector<TRow> written;
  for (const auto& values : rows) {
    TRow row{{"n", "r", "s", "x"}, values};
    // Through the journal's text form, as a deleted row is kept.
    const TRow kept = DecodeRow(EncodeRow(row));
    connection.InsertRow("t", kept.Names, kept.Values, TTextCoding::Utf8);
    written.push_back(row);
  }
  const std::vector<TRow> back = ReadRows(connection, "t", "1 = 1");
  ASSERT_EQ(back.size(), written.size());
  for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(EncodeRow(back[i]), EncodeRow(written[i]));
  EXPECT_EQ(Checksum(back), Checksum(written));
  // What the engine holds: types and bytes as written, the real to its last bit.
  EXPECT_EQ(db.Rows("select typeof(n), typeof(r), hex(s), typeof(x) from t order by rowid"),
            (std::vector<std::string>{"integer|real|C581C3B364C5BA20F09F8DB2|null",
                                      "null|text||text", "integer|real|78|text"}));
  EXPECT_EQ(db.Scalar("select count(*) from t where n = 9007199254740993 and r = "
                      "0.30000000000000004 and r <> 0.3"),
            "1");
}

// Rows an insert gives back (texts in UTF-8, as the journal takes them) sum up
// as the rows undo reads from the table: every value kind, and a whole real
// that the insert gives back as an integer.
TEST(JournalText, RowsAnInsertGivesBackSumAsTheTableReadsThem) {
  testsupport::NutritionDb db;
  db.Exec("create table t (n INT, r FLOAT, s VARCHAR(50), x TEXT, y)");
  TADOConnection connection;
  connection.SetConnectionString(db.ConnectionString());
  connection.Open();
  TADOConnection::TResultSet back;
  connection.InsertLiterals(
      "t", {"n", "r", "s", "x", "y"},
      {"9007199254740993", "-2.0000000000", "'K\xC3\xA4se ''alt'''", "''", "NULL", "-1",
       "0.7434689934", "'x'", "'1e300'", "1.5", "0", "1e300", "'\xC2\xB5g'", "NULL", "'7'"},
      &back, TTextCoding::Utf8);
  ASSERT_EQ(back.Rows.size(), 3u);
  EXPECT_EQ(back.Rows[0][1].VarType(), Variant::Type::Integer);  // -2.0 as it comes back
  EXPECT_EQ(Checksum(back), Checksum(ReadRows(connection, "t", "1 = 1")));
  TADOConnection::TResultSet copy = back;
  EXPECT_EQ(Checksum(back), Checksum(RowsOf(copy)));
}

// Rows summed up as they come back, without keeping them, give the count and
// checksum of the rows undo reads: bound literals, and literals SQLite's
// binder does not take (NULL), which run as text.
TEST(JournalText, RowsSummedAsTheyComeBackSumAsTheTableReadsThem) {
  testsupport::NutritionDb db;
  db.Exec("create table t (n INT, r FLOAT, s VARCHAR(50), x TEXT, y)");
  TADOConnection connection;
  connection.SetConnectionString(db.ConnectionString());
  connection.Open();
  const std::vector<std::vector<std::string>> cases = {
      {"9007199254740993", "-2.0000000000", "'K\xC3\xA4se ''alt'''", "''", "'7'", "-1",
       "0.7434689934", "'x'", "'1e300'", "1.5", "0", "1e300", "'\xC2\xB5g'", "''", "0.1"},
      {"1", "NULL", "'\xC3\xA4'", "NULL", "2.5"}};
  for (const std::vector<std::string>& literals : cases) {
    SCOPED_TRACE(literals[1]);
    connection.Execute("delete from t");
    TChecksumSink sink;
    connection.InsertLiterals("t", {"n", "r", "s", "x", "y"}, literals, &sink, TTextCoding::Utf8);
    const std::vector<TRow> table = ReadRows(connection, "t", "1 = 1");
    EXPECT_EQ(sink.Stored().Count, static_cast<int>(literals.size() / 5));
    EXPECT_EQ(sink.Stored().Checksum, Checksum(table));
  }
  // Values bound as they are, one row and several, into the same sink.
  connection.Execute("delete from t");
  TChecksumSink sink;
  const std::vector<std::string> names = {"n", "r", "s", "x", "y"};
  connection.InsertRow(
      "t", names,
      {Variant::FromInt(9007199254740993LL), Variant::FromFloat(-2.0),
       Variant::FromString("K\xC3\xA4se 'alt'"), Variant::FromString(""), Variant::Null()},
      &sink, TTextCoding::Utf8);
  connection.InsertRows(
      "t", names,
      {{Variant::FromInt(-1), Variant::FromFloat(0.30000000000000004), Variant::FromString("1e300"),
        Variant::FromFloat(1.5), Variant::FromBool(true)},
       {Variant::Null(), Variant::FromFloat(1e300), Variant::FromString("\xC2\xB5g"),
        Variant::Null(), Variant::FromString("7")}},
      &sink, TTextCoding::Utf8);
  EXPECT_EQ(sink.Stored().Count, 3);
  EXPECT_EQ(sink.Stored().Checksum, Checksum(ReadRows(connection, "t", "1 = 1")));
}

// The rows of an insert worked out from its literals (Windows-1252) sum up as
// the rows undo reads from the table, where the table stores them as
// written; a table whose rows may differ from what is written gets none.
TEST(JournalText, RowsWorkedOutFromTheLiteralsSumAsTheTableReadsThem) {
  testsupport::NutritionDb db;
  const std::vector<std::string> names = {"n", "r", "s", "x", "y"};
  struct Case {
    const char* Name;
    const char* Create;
    bool Written;
    const char* Trigger = nullptr;
  };
  const Case cases[] = {
      {"as written", "create table t (n INT, r FLOAT, s VARCHAR(50), x TEXT, y)", true},
      {"a column more", "create table t (n INT, r FLOAT, s VARCHAR(50), x TEXT, y, z DEFAULT 1)",
       false},
      {"a column less", "create table t (n INT, r FLOAT, s VARCHAR(50), x TEXT)", false},
      {"another order", "create table t (r FLOAT, n INT, s VARCHAR(50), x TEXT, y)", false},
      {"a name in other letters", "create table t (N INT, r FLOAT, s VARCHAR(50), x TEXT, y)",
       false},
      {"a generated column",
       "create table t (n INT, r FLOAT, s VARCHAR(50), x TEXT, y, g AS (n + 1))", false},
      {"a trigger", "create table t (n INT, r FLOAT, s VARCHAR(50), x TEXT, y)", false,
       "create trigger tt before insert on t begin select 1; end"},
      {"a temporary trigger", "create table t (n INT, r FLOAT, s VARCHAR(50), x TEXT, y)", false,
       "create temp trigger tt before insert on main.t begin select 1; end"},
  };
  const std::vector<std::string> literals = {"9007199254740993",
                                             "-2.0000000000",
                                             "'K\xE4se ''alt'''",
                                             "''",
                                             "'7'",
                                             "-1",
                                             "0.7434689934",
                                             "'x'",
                                             "'1e300'",
                                             "1.5",
                                             "0",
                                             "1e300",
                                             "'\xB5g'",
                                             "'\xE4'",
                                             "0.1"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    db.Exec("drop table if exists t");
    TADOConnection connection;
    connection.SetConnectionString(db.ConnectionString());
    connection.Open();
    connection.Execute(c.Create);
    if (c.Trigger) connection.Execute(c.Trigger);
    const std::map<std::string, TWrittenTable> written =
        WrittenTables(connection, {{"t", names}, {"nosuch", {"a"}}});
    EXPECT_EQ(written.count("nosuch"), 0u);
    ASSERT_EQ(written.count("t"), c.Written ? 1u : 0u);
    if (!c.Written) continue;
    EXPECT_EQ(written.at("t").Affinities,
              (std::vector<TSQLiteAffinity>{TSQLiteAffinity::Integer, TSQLiteAffinity::Real,
                                            TSQLiteAffinity::Text, TSQLiteAffinity::Text,
                                            TSQLiteAffinity::Blob}));
    EXPECT_EQ(connection.InsertLiterals("t", names, literals), 3);
    TChecksumSink sink;
    const std::optional<TStoredRows> rows = WrittenRows(written.at("t"), literals, sink);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->Count, 3);
    EXPECT_EQ(rows->Checksum, Checksum(ReadRows(connection, "t", "1 = 1")));
    // Values only the engine can tell: none.
    for (const char* other : {"NULL", "'5'", "x'00'"}) {
      std::vector<std::string> changed = literals;
      changed[0] = other;
      EXPECT_FALSE(WrittenRows(written.at("t"), changed, sink)) << other;
    }
  }
}

// Rows summed one after the other, each sharing some of its first columns
// (in hash order) with the row before, give the checksum of the same rows
// summed alone: values alike in their hash but not equal (a type, a longer
// text, NULL against empty text, 0.0 against -0.0), in both orders.
TEST(JournalText, RowsSharingTheirFirstColumnsSumAsEachAlone) {
  const std::vector<std::string> names = {"c", "a", "b"};  // hashed as A, B, C
  const auto I = [](long long v) { return Variant::FromInt(v); };
  const auto F = [](double v) { return Variant::FromFloat(v); };
  const auto S = [](const char* v) { return Variant::FromString(v); };
  const Variant N = Variant::Null();
  std::vector<std::vector<Variant>> rows = {{I(1), I(1), S("x")},
                                            {I(2), I(1), S("x")},
                                            {I(2), I(1), S("xy")},
                                            {N, I(1), S("x")},
                                            {I(2), F(1.5), S("x")},
                                            {I(2), F(2.5), S("x")},
                                            {I(2), S("1"), S("x")},
                                            {I(2), S("2"), S("x")},
                                            {I(2), N, S("x")},
                                            {I(2), I(1), S("")},
                                            {I(2), I(1), S("y")},
                                            {I(2), I(1), N},
                                            {I(2), I(2), S("x")},
                                            {I(1), I(1), S("x")},
                                            {F(0.0), F(0.0), S("x")},
                                            {F(-0.0), F(-0.0), S("x")},
                                            {I(2), Variant::FromBool(true), S("x")},
                                            {I(2), I(1), S("x")}};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    TChecksumSink sink;
    sink.Columns(names);
    std::vector<TADOConnection::TValueView> views;
    std::vector<TRow> alone;
    for (const std::vector<Variant>& row : rows) {
      TADOConnection::ViewsOf(row, views);
      sink.Row(views);
      alone.push_back({names, row});
    }
    EXPECT_EQ(sink.Stored().Count, static_cast<int>(rows.size()));
    // Summed in another order, each row hashed with nothing kept from the row before.
    std::vector<TRow> shuffled;
    for (size_t i = 0; i < alone.size(); ++i) shuffled.push_back(alone[(i * 7) % alone.size()]);
    EXPECT_EQ(sink.Stored().Checksum, Checksum(shuffled));
    std::reverse(rows.begin(), rows.end());
  }
}

// The checksum notices a changed value, but not the order of rows or how an
// engine types a number.
TEST(JournalText, ChecksumSeesValuesNotOrderOrNumberTypes) {
  auto row = [](const char* code, Variant value) {
    return TRow{{"naehrwertcd", "wert"}, {Variant::FromString(code), std::move(value)}};
  };
  const std::vector<TRow> rows = {row("ZE", Variant::FromFloat(500.0)),
                                  row("VC", Variant::FromFloat(12.25))};
  const std::string sum = Checksum(rows);
  EXPECT_EQ(sum.size(), 16u);
  EXPECT_EQ(Checksum({rows[1], rows[0]}), sum);
  EXPECT_EQ(Checksum({row("ZE", Variant::FromInt(500)), rows[1]}), sum);
  EXPECT_NE(Checksum({row("ZE", Variant::FromFloat(500.0000001)), rows[1]}), sum);
  EXPECT_NE(Checksum({row("ZE", Variant::FromString("500")), rows[1]}), sum);
  EXPECT_NE(Checksum({rows[0]}), sum);
}

// Entries written inside a transaction are held and written just before it
// commits, in one statement for many; a roll-back of the transaction, or of a
// savepoint they came after, drops them with the rows they describe; a
// refusal to write them fails the commit, and nothing of the transaction
// stays. Outside a transaction, and when very many are held, they are written
// at once.
TEST(JournalEntries, HeldForTheCommitAndDroppedWithWhatTheyDescribe) {
  InitLogUnit();
  InitVersionUnit();
  struct TUnits {
    ~TUnits() {
      DoneVersionUnit();
      DoneLogUnit();
    }
  } units;
  testsupport::NutritionDb db;
  db.Exec("create table t (label TEXT)");
  TADOConnection connection;
  connection.SetConnectionString(db.ConnectionString());
  connection.Open();
  TUniqueCounter counter(new TADOCounterPersistence(&connection, "TSYCOUNTER"), true);
  auto journal = std::make_unique<TImportJournal>(&connection, counter, "export.txt", "T1");
  // A row and its entry, as a run writes them.
  auto write = [&](const std::string& label, size_t entries = 1) {
    connection.Execute("insert into t values ('" + label + "')");
    journal->Deleted("tblrezept",
                     std::vector<TRow>(entries, TRow{{"rezeptid"}, {Variant::FromInt(1)}}), label);
  };
  // What this connection sees, its own transaction's rows included.
  auto read = [&](const std::string& sql) {
    TADOConnection::TResultSet rs;
    connection.OpenResultSet(sql, rs);
    std::vector<std::string> out;
    for (const auto& r : rs.Rows) out.push_back(r[0].AsString());
    return out;
  };
  auto entries = [&] {
    return read("select SEQ || ' ' || LABEL from TSYIMPORTJOURNAL order by SEQ");
  };
  using Lines = std::vector<std::string>;

  write("a");
  EXPECT_EQ(entries(), Lines{"1 a"});
  {
    TTransaction transaction(connection);
    write("b");
    EXPECT_EQ(entries(), Lines{"1 a"});
    {
      TTransaction savepoint(connection);
      write("c");
      savepoint.Commit();
    }
    {
      TTransaction savepoint(connection);
      write("d");
    }
    write("e");
    EXPECT_EQ(entries(), Lines{"1 a"});
    transaction.Commit();
  }
  // A number rolled back is not taken again unless the run rewinds.
  EXPECT_EQ(entries(), (Lines{"1 a", "2 b", "3 c", "5 e"}));
  EXPECT_EQ(read("select label from t order by rowid"), (Lines{"a", "b", "c", "e"}));
  {
    TTransaction transaction(connection);
    write("f");
  }
  EXPECT_EQ(entries(), (Lines{"1 a", "2 b", "3 c", "5 e"}));

  db.Exec(
      "create trigger refuse before insert on TSYIMPORTJOURNAL when new.LABEL = 'g' "
      "begin select raise(abort, 'refused'); end");
  {
    TTransaction transaction(connection);
    write("g");
    EXPECT_THROW(transaction.Commit(), std::exception);
  }
  journal->RewindTo(5);
  EXPECT_EQ(read("select label from t order by rowid"), (Lines{"a", "b", "c", "e"}));
  {
    TTransaction transaction(connection);
    write("h", 1500);
    EXPECT_EQ(read("select count(*) from TSYIMPORTJOURNAL"), Lines{"1504"});
    transaction.Commit();
  }
  EXPECT_EQ(db.Scalar("select count(*) || ' ' || max(SEQ) from TSYIMPORTJOURNAL"), "1504 1505");
  // Held entries go in with the journal's end, inside the transaction.
  {
    TTransaction transaction(connection);
    write("i");
    journal.reset();
    transaction.Commit();
  }
  EXPECT_EQ(db.Scalar("select LABEL from TSYIMPORTJOURNAL where SEQ = 1506"), "i");
}

// The SQL Server schema holds the journal's tables as the program makes
// them, and their version row, so the program finds them and does not warn.
TEST(JournalSchema, SqlServerSchemaHasTheTablesTheProgramMakes) {
  InitLogUnit();
  struct TLogUnit {
    ~TLogUnit() { DoneLogUnit(); }
  } logUnit;
  testsupport::TempDir dir;
  auto open = [&](const std::string& name) {
    testsupport::WriteFile(dir.File(name), "");
    auto c = std::make_unique<TADOConnection>();
    c->SetConnectionString("Provider=SQLite;Data Source=" + dir.File(name));
    c->Open();
    return c;
  };
  auto server = open("server.sqlite");
  std::string statement;
  for (const std::string& line :
       testsupport::ReadLines(testsupport::SourceDir() + "data/schema.mssql.sql")) {
    if (line == "GO") {
      server->Execute(statement);
      statement.clear();
    } else if (line.rfind("--", 0) != 0) {
      statement += line + "\n";
    }
  }
  auto program = open("program.sqlite");
  TImportJournal::CreateTables(*program);
  auto columns = [](TADOConnection& c, const std::string& table) {
    TADOConnection::TResultSet rs;
    c.OpenResultSet(
        "select name, upper(type), \"notnull\", pk from pragma_table_info('" + table + "')", rs);
    std::vector<std::string> out;
    for (const auto& r : rs.Rows)
      out.push_back(r[0].AsString() + " " + r[1].AsString() + " " + r[2].AsString() + " " +
                    r[3].AsString());
    return out;
  };
  for (const char* table : {kRunTable, kEntryTable}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(columns(*server, table), columns(*program, table));
    EXPECT_FALSE(columns(*program, table).empty());
  }
  TADOConnection::TResultSet rs;
  server->OpenResultSet("select MODULE || DBVERSION || '.' || DBVERSIONSUB from TSYDBCHANGELOG",
                        rs);
  ASSERT_EQ(rs.Rows.size(), 1u);
  EXPECT_EQ(rs.Rows[0][0].AsString(), kVersionText);
}

}  // namespace
