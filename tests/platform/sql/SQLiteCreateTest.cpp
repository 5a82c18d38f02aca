// A new SQLite file made in one go: whatever fails, no file and no scratch
// file is left, and an existing file is never replaced.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uException.h"
#include "uSQLiteCreate.h"

using testsupport::TempDir;

namespace {

TEST(SQLiteCreate, AFailureLeavesNothingAndAnExistingFileStays) {
  const TSQLiteTableRows good{"t", {"a", "b"}, {{"1", "K\xC3\xA4se"}}};
  struct Case {
    const char* name;
    std::string script;
    TSQLiteTableRows rows;
  };
  const Case cases[] = {
      {"second statement fails", "CREATE TABLE t (a, b); CREATE TABLE t (a);", good},
      {"row for a missing column", "CREATE TABLE t (a, b);", {"t", {"a", "c"}, {{"1", "2"}}}},
      {"row breaks a constraint",
       "CREATE TABLE t (a PRIMARY KEY, b);",
       {"t", {"a", "b"}, {{"1", "x"}, {"1", "y"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EXPECT_THROW(CreateSQLiteDatabase(dir.File("sub/n.db"), c.script, {c.rows}), EDBEngineError);
    EXPECT_EQ(testsupport::TreeEntries(dir.Path()), std::vector<std::string>{"sub"});
  }

  TempDir dir;
  const std::string file = dir.File("n.db");
  testsupport::WriteFile(file, "keep");
  EXPECT_THROW(CreateSQLiteDatabase(file, "CREATE TABLE t (a, b);", {good}), EFCreateError);
  EXPECT_EQ(testsupport::ReadFile(file), "keep");
  EXPECT_EQ(testsupport::TreeEntries(dir.Path()), std::vector<std::string>{"n.db"});
}

}  // namespace
