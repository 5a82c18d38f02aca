// The files a run writes beside the database (report, error file, missing
// list, statement trace, framework log) on a machine other users share: none
// is written through another user's link, and none is lost silently.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "NutritionDb.h"
#include "TestSupport.h"

using testsupport::NutritionDb;
using testsupport::ProcessResult;
using testsupport::ReadFile;

namespace {

ProcessResult RunImport(NutritionDb& db, std::vector<std::string> extra) {
  std::vector<std::string> args = {"/AutoStart=Y", "/Source=" + db.Dir().File("export.txt"),
                                   "/Destination=T1"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(),
              {"/[DATA].Provider=Provider=SQLite", "/[DATA].Server=Data Source=" + db.Path(),
               "/ReportFile=" + db.Dir().File("run.txt"), "/LOGLEVEL=A"});
  return testsupport::RunProcess(testsupport::ProgramPath(), args,
                                 {{"LC_ALL", ""},
                                  {"LC_NUMERIC", "de_DE.UTF-8"},
                                  {"XDG_CONFIG_HOME", db.Dir().File("config")}});
}

}  // namespace

// Another user's link where a side file goes: refused with a German message
// and exit 2 before the database is opened; the file it points to keeps its
// bytes.
TEST(SideFiles, AnotherUsersLinkIsRefusedBeforeTheDatabaseIsTouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs root";
  struct Case {
    const char* name;
    const char* link;  // in the database's folder
    std::vector<std::string> switches;
  };
  const Case cases[] = {
      {"report file", "run.txt", {}},
      {"error file", "run.err", {}},
      {"missing list", "run.mis", {}},
      {"missing list named", "fehlend.txt", {"/MissingList=%DIR%fehlend.txt"}},
      {"statement trace", "trace.sql", {"/SQLTrace=%DIR%trace.sql"}},
      {"framework log", "global.log", {"/GlobalLogFile=%DIR%global.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NutritionDb db;
    testsupport::WriteFile(db.Dir().File("export.txt"), "ER A100\r\nna Apfel\r\n@\r\n");
    const std::string victim = db.Dir().File("victim");
    testsupport::WriteFile(victim, "root only\n");
    const std::string link = db.Dir().File(c.link);
    std::filesystem::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    const std::string before = ReadFile(db.Path());
    std::vector<std::string> switches;
    for (std::string s : c.switches) {
      s.replace(s.find("%DIR%"), 5, db.Dir().Path());
      switches.push_back(s);
    }
    const ProcessResult r = RunImport(db, switches);
    EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
    EXPECT_NE(r.StdErr.find("Die Datei " + link +
                            " ist eine symbolische Verkn\xC3\xBCpfung eines "
                            "anderen Benutzers"),
              std::string::npos)
        << r.StdErr;
    EXPECT_EQ(ReadFile(victim), "root only\n");
    EXPECT_EQ(ReadFile(db.Path()), before);
    EXPECT_FALSE(testsupport::Exists(db.Path() + "-wal")) << "the database was opened";
  }
}

// A side file that cannot be written (a full disk) fails a run that went
// well otherwise: a message on standard error and exit 2, not exit 0.
TEST(SideFiles, AFileThatCannotBeWrittenFailsTheRun) {
  NutritionDb db;
  testsupport::WriteFile(db.Dir().File("export.txt"), "ER A100\r\nna Apfel\r\n@\r\n");
  const ProcessResult r = RunImport(db, {"/SQLTrace=/dev/full"});
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  EXPECT_NE(r.StdErr.find("Die Datei /dev/full konnte nicht geschrieben werden"), std::string::npos)
      << r.StdErr;
  EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel where lebensmittelcd='A100'"), "1")
      << "the import itself went through";
}
