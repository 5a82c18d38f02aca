// data/create-db.sh builds the same database the fixture builds: through the
// program ("importdgepc --create-db") where there is one, through the sqlite3
// shell in a source tree without one.
#include <gtest/gtest.h>

#include <filesystem>

#include "NutritionDb.h"
#include "TestSupport.h"

namespace {

TEST(DataScript, CreatesAFreshDatabaseAndRefusesToOverwrite) {
  const std::string script = testsupport::SourceDir() + "data/create-db.sh";
  testsupport::NutritionDb fixture;
  const std::string tables = "select type, name from sqlite_master order by name";
  const std::string units = "select naehrwertcd, bezeichnung, hex(dimensioncd) from katnaehrwert";
  // Same schema, same reference rows, UTF-8 text.
  auto rows = [&](const std::string& path, const std::string& sql) {
    auto r = testsupport::RunProcess("sqlite3", {path, sql});
    return r.StdOut;
  };
  // A PATH with the tools the script uses and no installed importdgepc.
  testsupport::TempDir tools;
  for (const char* tool : {"dirname", "mkdir", "mv", "rm", "sqlite3"}) {
    const std::string path =
        testsupport::RunProcess("/bin/sh", {"-c", std::string("command -v ") + tool}).StdOut;
    std::filesystem::create_symlink(path.substr(0, path.find('\n')), tools.File(tool));
  }
  for (const std::string& program : {std::string(), testsupport::ProgramPath()}) {
    SCOPED_TRACE(program.empty() ? "sqlite3 shell" : "program");
    testsupport::TempDir dir;
    const std::string file = dir.File("new/demo.sqlite");
    const std::map<std::string, std::string> env = {{"IMPORTDGEPC", program},
                                                    {"PATH", tools.Path()}};
    auto run = testsupport::RunProcess("bash", {script, file}, env);
    ASSERT_EQ(run.ExitCode, 0) << run.StdErr;
    EXPECT_EQ(rows(file, tables), rows(fixture.Path(), tables));
    EXPECT_EQ(rows(file, units), rows(fixture.Path(), units));
    EXPECT_EQ(rows(file, "select hex(dimensioncd) from katnaehrwert where naehrwertcd='VA'"),
              "C2B567\n");
    EXPECT_EQ(rows(file, "select count(*) from katnaehrwert"), "65\n");

    auto again = testsupport::RunProcess("bash", {script, file}, env);
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_NE(again.StdErr.find("exists already"), std::string::npos);
  }
}

}  // namespace
