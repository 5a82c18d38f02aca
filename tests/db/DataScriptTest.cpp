// data/create-db.sh builds the same database the fixture builds.
#include <gtest/gtest.h>

#include "NutritionDb.h"
#include "TestSupport.h"

namespace {

TEST(DataScript, CreatesAFreshDatabaseAndRefusesToOverwrite) {
  testsupport::TempDir dir;
  const std::string file = dir.File("demo.sqlite");
  const std::string script = testsupport::SourceDir() + "data/create-db.sh";
  auto run = testsupport::RunProcess("bash", {script, file});
  ASSERT_EQ(run.ExitCode, 0) << run.StdErr;
  testsupport::NutritionDb fixture;
  const std::string tables = "select type, name from sqlite_master order by name";
  const std::string units = "select naehrwertcd, bezeichnung, hex(dimensioncd) from katnaehrwert";
  // Same schema, same reference rows, UTF-8 text.
  auto rows = [&](const std::string& path, const std::string& sql) {
    auto r = testsupport::RunProcess("sqlite3", {path, sql});
    return r.StdOut;
  };
  EXPECT_EQ(rows(file, tables), rows(fixture.Path(), tables));
  EXPECT_EQ(rows(file, units), rows(fixture.Path(), units));
  EXPECT_EQ(rows(file, "select hex(dimensioncd) from katnaehrwert where naehrwertcd='VA'"),
            "C2B567\n");
  EXPECT_EQ(rows(file, "select count(*) from katnaehrwert"), "65\n");

  auto again = testsupport::RunProcess("bash", {script, file});
  EXPECT_EQ(again.ExitCode, 1);
  EXPECT_NE(again.StdErr.find("exists already"), std::string::npos);
}

}  // namespace
