// The SQL Server path of the real program: the [DATA] section of an INI file
// from a Windows installation (SQLOLEDB items, encrypted credentials made
// with --encrypt) opens an ODBC connection through the driver manager.
// SQLite's ODBC driver stands in for SQL Server; the import must write the
// same rows as the embedded engine does.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "NutritionDb.h"
#include "OdbcDriverSupport.h"
#include "TestSupport.h"

using testsupport::NutritionDb;
using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::RunProcess;
using testsupport::StripTimeStamp;
using testsupport::WriteFile;

namespace {

const char* const kTables[] = {"tblherkunft",  "katrezkategorie", "tbllebensmittel",
                               "tblnaehrwert", "tblrezept",       "tblrezeptzutat",
                               "rezhatkat",    "TSYCOUNTER",      "TSYDBCHANGELOG"};

// Every row of the table, each value in SQL form (quote()), so that a
// number stored as text shows; in a stable order. A column holding the time
// of the run shows only its type and length.
std::vector<std::string> TableRows(const NutritionDb& db, const std::string& table) {
  std::vector<std::string> columns;
  for (const std::string& name : db.Rows("select name from pragma_table_info('" + table + "')"))
    columns.push_back((name == "SCRIPTDATE" || name == "APPLIEDDATE")
                          ? "typeof(" + name + ")||length(" + name + ")"
                          : "quote(" + name + ")");
  std::string select, order;
  for (size_t i = 0; i < columns.size(); ++i) {
    select += (i ? ", " : "") + columns[i];
    order += (i ? ", " : "") + std::to_string(i + 1);
  }
  return db.Rows("select " + select + " from " + table + " order by " + order);
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  for (const std::string& l : ReadLines(path)) lines.push_back(StripTimeStamp(l));
  return lines;
}

class SqlServerPath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (odbctest::SQLiteOdbcLibrary().empty())
      GTEST_SKIP() << "SQLite's ODBC driver (libsqliteodbc) is not installed";
  }

  // The program, unattended, on the sample export.
  ProcessResult Import(const NutritionDb& db, std::vector<std::string> args,
                       std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(),
                {"/AutoStart=Y", "/Source=" + testsupport::SourceDir() + "data/sample-export.txt",
                 "/Destination=DGE", "/ReportFile=" + db.Dir().File("run.rep")});
    env.insert({{"LC_ALL", ""},
                {"LANG", "C"},
                {"LC_NUMERIC", "de_DE.UTF-8"},
                {"XDG_CONFIG_HOME", db.Dir().File("config")}});
    return RunProcess(testsupport::ProgramPath(), args, env);
  }
  std::string Encrypt(const std::string& item) {
    ProcessResult r = RunProcess(testsupport::ProgramPath(), {"--encrypt"}, {}, 60000, item + "\n");
    EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
    return r.StdOut.substr(0, r.StdOut.find('\n'));
  }
  // A [DATA] section as a Windows installation has it: Windows-1252, CR LF.
  void WriteWindowsIni(const NutritionDb& db, const std::string& driver) {
    WriteFile(db.Dir().File("importdgepc.ini"),
              "[PARAMETERS]\r\n"
              "LOGLEVEL=D\r\n"
              "GlobalLogFile=" +
                  db.Dir().File("global.log") +
                  "\r\n"
                  "\r\n"
                  "[DATA]\r\n"
                  "Provider=Provider=SQLOLEDB.1\r\n"
                  "Server=Data Source=localhost\r\n"
                  "Database=Initial Catalog=" +
                  db.Path() +
                  "\r\n"
                  "UserCrypt=" +
                  Encrypt("User ID=importeur") +
                  "\r\n"
                  "PasswordCrypt=" +
                  Encrypt("Password=K\xC3\xA4se-42") +
                  "\r\n"
                  "AdditionalInfo1=Driver=" +
                  driver +
                  "\r\n"
                  "AdditionalInfo2=NoCreat=1\r\n");
  }

  NutritionDb FEmbedded;
  NutritionDb FOdbc;
};

TEST_F(SqlServerPath, ImportsTheSampleLikeTheEmbeddedEngine) {
  ProcessResult embedded =
      Import(FEmbedded, {"/[DATA].Provider=Provider=SQLite",
                         "/[DATA].Server=Data Source=" + FEmbedded.Path(), "/LOGLEVEL=A"});
  ASSERT_EQ(embedded.ExitCode, 0) << embedded.StdErr;

  WriteWindowsIni(FOdbc, "SQLite3");
  // The driver takes text in the process's character set: UTF-8 here.
  ProcessResult odbc = Import(FOdbc,
                              {"/INIPATH=" + FOdbc.Dir().Path(), "/LOGLEVEL=A",
                               "/SQLTrace=" + FOdbc.Dir().File("trace.sql")},
                              {{"LC_CTYPE", "C.UTF-8"}});
  ASSERT_EQ(odbc.ExitCode, 0) << odbc.StdErr;

  for (const char* table : kTables) {
    const std::vector<std::string> rows = TableRows(FEmbedded, table);
    if (std::string(table) != "TSYDBCHANGELOG") {
      EXPECT_FALSE(rows.empty()) << table;
    }
    EXPECT_EQ(TableRows(FOdbc, table), rows) << table;
  }
  // Umlauts crossed the narrow driver intact.
  EXPECT_EQ(FOdbc.Scalar("select bezeichnung from tbllebensmittel where lebensmittelcd='E111100'"),
            "H\xC3\xBChnerei gekocht");
  EXPECT_EQ(Lines(FOdbc.Dir().File("run.err")), Lines(FEmbedded.Dir().File("run.err")));
  EXPECT_EQ(ReadFile(FOdbc.Dir().File("run.mis")), ReadFile(FEmbedded.Dir().File("run.mis")));
  // The same status lines, apart from the times of start and end.
  const std::regex times(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)");
  EXPECT_EQ(std::regex_replace(odbc.StdOut, times, "T"),
            std::regex_replace(embedded.StdOut, times, "T"));

  // A new recipe asks in one statement which of its tables hold rows under
  // its code, and deletes nothing; a second run replaces every recipe, on
  // both engines alike.
  const auto deletes = [](const std::string& trace) {
    int n = 0;
    for (const std::string& line : ReadLines(trace)) n += line.rfind("delete from", 0) == 0;
    return n;
  };
  EXPECT_EQ(deletes(FOdbc.Dir().File("trace.sql")), 0);
  embedded = Import(FEmbedded, {"/[DATA].Provider=Provider=SQLite",
                                "/[DATA].Server=Data Source=" + FEmbedded.Path()});
  ASSERT_EQ(embedded.ExitCode, 0) << embedded.StdErr;
  odbc = Import(FOdbc,
                {"/INIPATH=" + FOdbc.Dir().Path(), "/SQLTrace=" + FOdbc.Dir().File("again.sql")},
                {{"LC_CTYPE", "C.UTF-8"}});
  ASSERT_EQ(odbc.ExitCode, 0) << odbc.StdErr;
  EXPECT_GT(deletes(FOdbc.Dir().File("again.sql")), 0);
  for (const char* table : kTables)
    EXPECT_EQ(TableRows(FOdbc, table), TableRows(FEmbedded, table)) << table;
}

TEST_F(SqlServerPath, DiagnosticsShowTheOdbcConnectionWithoutCredentials) {
  WriteWindowsIni(FOdbc, "SQLite3");
  ProcessResult r = Import(FOdbc, {"/INIPATH=" + FOdbc.Dir().Path()}, {{"LC_CTYPE", "C.UTF-8"}});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  const std::string log = ReadFile(FOdbc.Dir().File("global.log"));
  EXPECT_NE(log.find(": Provider=SQLOLEDB.1;User ID=***;Password=***;Data Source=localhost;"
                     "Initial Catalog=" +
                     FOdbc.Path() + ";Driver=SQLite3;NoCreat=1 (Method: TDBExtender.create)\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" SQL: select "), std::string::npos);
  for (const std::string& file :
       {std::string("global.log"), std::string("run.rep"), std::string("run.err")}) {
    const std::string text = ReadFile(FOdbc.Dir().File(file));
    EXPECT_EQ(text.find("importeur"), std::string::npos) << file;
    EXPECT_EQ(text.find("K\xE4se-42"), std::string::npos) << file;
  }
}

TEST_F(SqlServerPath, DecryptedCredentialsReachTheDriverManager) {
  // The driver manager's trace shows what the driver was given.
  const std::string odbcDir = FOdbc.Dir().File("odbc/");
  std::filesystem::create_directories(odbcDir);
  WriteFile(odbcDir + "odbcinst.ini",
            "[ODBC]\nTrace=Yes\nTraceFile=" + odbcDir +
                "trace.log\n\n[SQLite3]\nDriver=" + odbctest::SQLiteOdbcLibrary() + "\n");
  WriteWindowsIni(FOdbc, "SQLite3");
  ProcessResult r = Import(FOdbc, {"/INIPATH=" + FOdbc.Dir().Path()},
                           {{"LC_CTYPE", "C.UTF-8"}, {"ODBCSYSINI", odbcDir}});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  const std::string trace = ReadFile(odbcDir + "trace.log");
  const std::regex connect(
      R"(Str In = \[DRIVER=\{SQLite3\};UID=importeur;PWD=\*+;SERVER=localhost;DATABASE=([^;]*);NoCreat=1\])");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(trace, m, connect)) << trace.substr(0, 3000);
  EXPECT_EQ(m[1], FOdbc.Path());
}

TEST_F(SqlServerPath, MissingDatabaseEndsTheRunClearly) {
  WriteWindowsIni(FOdbc, "SQLite3");
  // A database that does not exist: the driver's message names it.
  const std::string missing = FOdbc.Dir().File("missing.db");
  ProcessResult r = Import(
      FOdbc, {"/INIPATH=" + FOdbc.Dir().Path(), "/[DATA].Database=Initial Catalog=" + missing},
      {{"LC_CTYPE", "C.UTF-8"}});
  EXPECT_EQ(r.ExitCode, 2);
  const std::string errors = ReadFile(FOdbc.Dir().File("run.err"));
  EXPECT_NE(
      errors.find("Cannot connect to the SQL Server \"localhost\" (database \"" + missing + "\")"),
      std::string::npos)
      << errors;
  EXPECT_FALSE(testsupport::Exists(missing));
}

}  // namespace

TEST_F(SqlServerPath, DryRunKeepsNothingAndShowsWhatTheEmbeddedEngineShows) {
  WriteWindowsIni(FOdbc, "SQLite3");
  const std::string before = FOdbc.Dump();
  ProcessResult odbc =
      Import(FOdbc, {"/INIPATH=" + FOdbc.Dir().Path(), "/DryRun+"}, {{"LC_CTYPE", "C.UTF-8"}});
  ASSERT_EQ(odbc.ExitCode, 0) << odbc.StdErr;
  EXPECT_EQ(FOdbc.Dump(), before);
  EXPECT_NE(odbc.StdOut.find("Probelauf (nichts gespeichert). Zusammenfassung: "),
            std::string::npos)
      << odbc.StdOut;
  ProcessResult embedded =
      Import(FEmbedded, {"/[DATA].Provider=Provider=SQLite",
                         "/[DATA].Server=Data Source=" + FEmbedded.Path(), "/DryRun+"});
  ASSERT_EQ(embedded.ExitCode, 0) << embedded.StdErr;
  const std::regex times(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)");
  EXPECT_EQ(std::regex_replace(odbc.StdOut, times, "T"),
            std::regex_replace(embedded.StdOut, times, "T"));
}

// The rows a recipe replaced come back as they were: text beyond the code
// page, NULL apart from '', reals with every digit the stand-in driver keeps
// (it hands out 15 significant digits; SQL Server's driver gives the double).
TEST_F(SqlServerPath, UndoTakesTheImportBack) {
  WriteWindowsIni(FOdbc, "SQLite3");
  FOdbc.Exec(
      "insert into tblherkunft (herkunftcd, bezeichnung, nichtaendern) values ('DGE', "
      "'DGE', 'N')");
  FOdbc.Exec(
      "insert into tbllebensmittel (herkunftcd, lebensmittelcd, bezeichnung) values ('DGE', "
      "'R000001', '\xC5\x81\xC3\xB3"
      "d\xC5\xBA \xE2\x80\x93 K\xC3\xA4se')");
  FOdbc.Exec(
      "insert into tblrezept (rezeptid, bezeichnung, anleitung, herkunftcd, lebensmittelcd, "
      "portionen) values (900, '', NULL, 'DGE', 'R000001', 3)");
  FOdbc.Exec(
      "insert into tblrezeptzutat (lfdnr, herkunftcd, lebensmittelcd, grammmenge, rezeptid) "
      "values (10, 'DGE', 'K110000', 0.123456789012345, 900), (20, 'DGE', 'X', "
      "-98765.4321098765, 900), (30, NULL, '', 1e-300, 900)");
  FOdbc.Exec(
      "insert into tblnaehrwert (herkunftcd, lebensmittelcd, wert, naehrwertcd) values ('DGE', "
      "'R000001', 271828.182845904, 'ZE')");
  const std::vector<std::string> before =
      testsupport::SortedLines(FOdbc.Dump(testsupport::kNutritionTables));
  const std::map<std::string, std::string> env = {{"LC_CTYPE", "C.UTF-8"}};
  ASSERT_EQ(Import(FOdbc, {"/INIPATH=" + FOdbc.Dir().Path()}, env).ExitCode, 0);
  ASSERT_EQ(Import(FOdbc, {"/INIPATH=" + FOdbc.Dir().Path()}, env).ExitCode, 0);
  for (int i = 0; i < 2; ++i) {
    const ProcessResult r = Import(FOdbc, {"/INIPATH=" + FOdbc.Dir().Path(), "/Undo=LAST"}, env);
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    EXPECT_EQ(r.StdOut.rfind("Import Nr. ", 0), 0u) << r.StdOut;
  }
  EXPECT_EQ(testsupport::SortedLines(FOdbc.Dump(testsupport::kNutritionTables)), before);
}
