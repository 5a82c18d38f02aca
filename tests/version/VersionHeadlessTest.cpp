// The registry in a run without a QApplication (unattended): the warning goes
// to standard error and the headless sink, a requested display only says that
// it cannot be shown; and the real program reports the warning of an
// unattended import in its error file and goes on.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "NutritionDb.h"
#include "TestSupport.h"
#include "VersionTestSupport.h"
#include "uApplication.h"
#include "uStringList.h"

using versiontest::VersionFixture;
using versiontest::WarningText;

namespace {

// The text as standard error carries it: UTF-8, line ends as written.
std::string Utf8(const std::string& ansi) {
  return AnsiToUtf8(ansi);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

}  // namespace

using VersionHeadless = VersionFixture;

TEST_F(VersionHeadless, WarningGoesToStandardErrorAndTheSink) {
  ASSERT_FALSE(Application().Interactive());
  AddRow("CounterAdoPersistence", "0", "9");
  TVersionControl version(&Connection);
  testing::internal::CaptureStderr();
  const bool result = version.CheckVersion("CounterAdoPersistence1.1", true);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(result);
  const std::string text = WarningText("COUNTERADOPERSISTENCE0.9", "COUNTERADOPERSISTENCE1.1");
  EXPECT_EQ(err, "Warnung: " + Utf8(text) + "\n");
  EXPECT_EQ(Warnings, std::vector<std::string>{text});
}

TEST_F(VersionHeadless, DisplaysOnlySayTheyNeedAWindow) {
  AddRow("CounterAdoPersistence", "1", "1");
  SetSwitches({"VERSIONINFO_ALL+"});
  testing::internal::CaptureStderr();
  {
    TVersionControl version(&Connection);
    version.ShowVersionInfo("CounterAdoPersistence1.1");
    TVersionControl second(&Connection);  // the request counts once per process
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Versionsanzeige (VERSIONINFO_ALL) ist ohne Fenster nicht m\xC3\xB6glich.\n"
            "Versionsanzeige (VERSIONINFO_CounterAdoPersistence) ist ohne Fenster nicht "
            "m\xC3\xB6glich.\n");
  EXPECT_TRUE(AllVersionsShown);
}

// The real program, unattended, on a database whose counter table has no
// version row, a damaged version row, or nothing yet.
TEST(UnattendedImport, VersionWarningReachesTheErrorFileAndTheRunGoesOn) {
  struct Case {
    const char* Label;
    std::vector<std::string> Setup;
    int ExitCode;
    std::vector<std::string> ErrorLines;  // in this order in the error file
    std::vector<std::string> VersionRows;
  };
  const std::string create =
      "CREATE TABLE TSYCOUNTER ( COUNTER VARCHAR(50) NOT NULL, PREFIX VARCHAR(50) NOT NULL, "
      "POSTFIX VARCHAR(50) NOT NULL, DESCRIPTION VARCHAR(100), INCREMENT INT, VALUE INT )";
  const std::vector<std::string> warning = {
      "Das System hat unterschiedliche Versionen zwischen der",
      "Datenbank und dem Modul \"CounterAdoPersistence\" festgestellt. Sie sollten das Programm "
      "beenden",
      "und den Administrator informieren!", "",
      "(Datenbankversion: COUNTERADOPERSISTENCE0.0, Programmversion: COUNTERADOPERSISTENCE1.1)"};
  const Case cases[] = {
      {"no version row", {create}, 0, warning, {}},
      {"first start",
       {},
       0,
       {},
       {"CounterAdoPersistence|1|1|Initial version - with version control"}},
      {"damaged version row",
       {create,
        "insert into TSYDBCHANGELOG (MODULE, DBVERSION, DBVERSIONSUB) values "
        "('CounterAdoPersistence', NULL, 1)"},
       2,
       {"The newest row of module CounterAdoPersistence in table TSYDBCHANGELOG has no valid "
        "version number!"},
       {"CounterAdoPersistence|<null>|1|<null>"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    testsupport::NutritionDb db;
    for (const std::string& sql : c.Setup) db.Exec(sql);
    const std::string dir = db.Dir().Path();
    // One food without decimals, so the run needs no particular locale.
    testsupport::WriteFile(dir + "export.txt",
                           "ER K110000\r\nna Kartoffeln_roh 150\r\nnw ZW 77800_mg\r\n"
                           "nw GJ 296_kJ\r\n@\r\n");
    testsupport::TempDir home;
    const testsupport::ProcessResult r = testsupport::RunProcess(
        testsupport::ProgramPath(),
        {"/AutoStart=Y", "/Source=" + dir + "export.txt", "/Destination=X",
         "/[DATA].Provider=Provider=SQLite", "/[DATA].Server=Data Source=" + db.Path(),
         "/ReportFile=" + dir + "run.txt", "/LOGLEVEL=A"},
        {{"XDG_CONFIG_HOME", home.Path()}, {"XDG_STATE_HOME", home.Path()}});
    ASSERT_FALSE(r.Crashed) << r.StdErr;
    EXPECT_EQ(r.ExitCode, c.ExitCode) << r.StdErr;

    std::vector<std::string> errorFile;
    for (const std::string& line : testsupport::ReadLines(dir + "run.err"))
      errorFile.push_back(testsupport::StripTimeStamp(line));
    if (c.ErrorLines.empty()) {
      EXPECT_FALSE(Contains(r.StdErr, warning[0])) << r.StdErr;
    } else {
      EXPECT_TRUE(std::search(errorFile.begin(), errorFile.end(), c.ErrorLines.begin(),
                              c.ErrorLines.end()) != errorFile.end())
          << testsupport::ReadFile(dir + "run.err");
      std::string lines;
      for (const std::string& line : c.ErrorLines) lines += line + "\r\n";
      lines.resize(lines.size() - 2);
      // Once on standard error: not echoed again as a reported problem.
      EXPECT_EQ(Count(r.StdErr, lines), 1) << r.StdErr;
      EXPECT_TRUE(Contains(testsupport::ReadFile(dir + "run.txt"), c.ErrorLines[0]));
    }
    if (c.ExitCode == 0) {
      EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel where lebensmittelcd = 'K110000'"),
                "1");
      EXPECT_FALSE(Contains(r.StdErr, "Versionsanzeige"));
    }
    EXPECT_EQ(db.Rows("select MODULE, DBVERSION, DBVERSIONSUB, INFO from TSYDBCHANGELOG where "
                      "MODULE = 'CounterAdoPersistence'"),
              c.VersionRows);
  }
}
