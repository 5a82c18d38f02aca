// The Debian package as a user gets it: built with CPack from this build,
// unpacked into a scratch root (as dpkg would install it), and the installed
// program run on a database made by the installed create-db.sh, configured
// by the installed example.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "TestSupport.h"

using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace fs = std::filesystem;

namespace {

bool OnPath(const std::string& tool) {
  return RunProcess("/bin/sh", {"-c", "command -v " + tool}).ExitCode == 0;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// One control field of the package.
std::string Field(const std::string& deb, const std::string& name) {
  return Trimmed(RunProcess("dpkg-deb", {"-f", deb, name}).StdOut);
}

std::string Sql(const std::string& db, const std::string& statement) {
  return Trimmed(RunProcess("sqlite3", {db, statement}).StdOut);
}

// The package that the ctest fixture importdgepc_package made from this
// build, unpacked into a scratch root for each test.
class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("dpkg-deb") || !fs::exists(IMPORTDGEPC_CPACK))
      GTEST_SKIP() << "cpack or dpkg-deb is not installed: the Debian package cannot be built";
    if (fs::is_directory(IMPORTDGEPC_PACKAGE_DIR))
      for (const auto& entry : fs::directory_iterator(IMPORTDGEPC_PACKAGE_DIR))
        if (entry.path().extension() == ".deb") FDeb = entry.path().string();
    ASSERT_FALSE(FDeb.empty()) << "no package in " IMPORTDGEPC_PACKAGE_DIR
                                  " (the test package_build makes it)";
    ProcessResult r = RunProcess("dpkg-deb", {"-x", FDeb, FDir.File("root")});
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  }
  std::string Root(const std::string& path) const { return FDir.File("root") + path; }

  TempDir FDir;
  std::string FDeb;
};

TEST_F(Package, DeclaresWhatTheProgramNeedsAtRunTime) {
  EXPECT_EQ(Field(FDeb, "Package"), "importdgepc");
  EXPECT_EQ(fs::path(FDeb).filename().string().rfind("importdgepc_", 0), 0u) << FDeb;
  const std::string depends = Field(FDeb, "Depends");
  // Every dependency is a real package name: this machine has them all installed.
  std::stringstream list(depends);
  std::string item;
  std::vector<std::string> names;
  while (std::getline(list, item, ',')) {
    std::string name = item.substr(item.find_first_not_of(' '));
    name = name.substr(0, name.find(' '));
    names.push_back(name);
    EXPECT_EQ(RunProcess("dpkg-query", {"-W", name}).ExitCode, 0) << name;
  }
  for (const char* needed :
       {"libqt6widgets6", "libqt6sql6-sqlite", "libqt6sql6-odbc", "unixodbc", "sqlite3"})
    EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed << depends;
  EXPECT_EQ(Field(FDeb, "Recommends"), "tdsodbc, qt6-translations-l10n, libsecret-tools");
}

TEST_F(Package, InstallsProgramDataDesktopEntryAndDocs) {
  for (const char* file :
       {"/usr/bin/importdgepc", "/usr/share/importdgepc/create-db.sh",
        "/usr/share/importdgepc/schema.sqlite.sql", "/usr/share/importdgepc/schema.mssql.sql",
        "/usr/share/importdgepc/nutrients.tsv", "/usr/share/importdgepc/sample-export.txt",
        "/usr/share/importdgepc/importdgepc.ini", "/usr/share/applications/importdgepc.desktop",
        "/usr/share/icons/hicolor/scalable/apps/importdgepc.svg",
        "/usr/share/doc/importdgepc/README.md",
        "/usr/share/doc/importdgepc/docs/images/main_window.png"})
    EXPECT_TRUE(fs::is_regular_file(Root(file))) << file;
  for (const char* program : {"/usr/bin/importdgepc", "/usr/share/importdgepc/create-db.sh"})
    EXPECT_EQ(access(Root(program).c_str(), X_OK), 0) << program;
  const std::string desktop = ReadFile(Root("/usr/share/applications/importdgepc.desktop"));
  EXPECT_NE(desktop.find("\nExec=importdgepc\n"), std::string::npos);
  EXPECT_NE(desktop.find("\nIcon=importdgepc\n"), std::string::npos);
  if (OnPath("desktop-file-validate")) {
    ProcessResult r =
        RunProcess("desktop-file-validate", {Root("/usr/share/applications/importdgepc.desktop")});
    EXPECT_EQ(r.ExitCode, 0) << r.StdOut << r.StdErr;
  }
}

// A user's first run: a database from the installed script, the example INI
// as per-user settings with its one path adjusted, the sample export.
TEST_F(Package, InstalledProgramImportsTheSampleUnattended) {
  TempDir home;
  const std::string db = home.File("naehrwerte.db");
  ProcessResult r = RunProcess(Root("/usr/share/importdgepc/create-db.sh"), {db});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;

  std::string ini = ReadFile(Root("/usr/share/importdgepc/importdgepc.ini"));
  const std::string macro = "DBDIR=/home/me/importdgepc\n";
  const size_t at = ini.find(macro);
  ASSERT_NE(at, std::string::npos);
  ini.replace(at, macro.size(), "DBDIR=" + home.Path().substr(0, home.Path().size() - 1) + "\n");
  fs::create_directories(home.File("config/VELK"));
  WriteFile(home.File("config/VELK/Importdgepc.conf"), ini);

  // Installed to /usr/bin, the report goes to the user's state directory;
  // root may write anywhere, so there it stays beside the program.
  const bool root = geteuid() == 0;
  if (!root) fs::permissions(Root("/usr/bin"), fs::perms::owner_write, fs::perm_options::remove);
  const std::string report =
      root ? Root("/usr/bin/importdgepc.rep") : home.File("state/importdgepc/importdgepc.rep");

  r = RunProcess(Root("/usr/bin/importdgepc"),
                 {"/AutoStart=Y", "/Source=" + Root("/usr/share/importdgepc/sample-export.txt"),
                  "/Destination=DEMO"},
                 {{"HOME", home.Path()},
                  {"XDG_CONFIG_HOME", home.File("config")},
                  {"XDG_STATE_HOME", home.File("state")},
                  {"LC_ALL", ""},
                  {"LC_NUMERIC", "de_DE.UTF-8"}});
  if (!root) fs::permissions(Root("/usr/bin"), fs::perms::owner_write, fs::perm_options::add);
  ASSERT_EQ(r.ExitCode, 0) << r.StdOut << r.StdErr;

  EXPECT_EQ(Sql(db, "select herkunftcd from tblherkunft"), "DEMO");
  EXPECT_EQ(Sql(db, "select count(*) from tbllebensmittel where herkunftcd='DEMO'"), "27");
  EXPECT_EQ(Sql(db, "select count(*) from tblrezept"), "6");
  EXPECT_NE(Sql(db, "select count(*) from tblnaehrwert"), "0");
  EXPECT_NE(Sql(db, "select count(*) from tblrezeptzutat"), "0");
  // LOGLEVEL=A of the example: the report holds the run's messages.
  const std::string lines = ReadFile(report);
  EXPECT_NE(lines.find("Import DGE/PC 1.0 gestartet"), std::string::npos) << report;
  EXPECT_NE(lines.find("Nicht gefunden: 0815"), std::string::npos) << report;
  EXPECT_TRUE(fs::exists(fs::path(report).replace_extension(".mis")));
}

TEST_F(Package, InstalledProgramPrintsItsHelp) {
  ProcessResult r = RunProcess(Root("/usr/bin/importdgepc"), {"--help"});
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_NE(r.StdOut.find("--encrypt"), std::string::npos);
}

}  // namespace
