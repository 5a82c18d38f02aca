// The version steps of the counter store's creation: the first start registers
// the table's version, a later start checks it, and the module's switches
// reset the table or register the version.
#include <gtest/gtest.h>

#include "VersionTestSupport.h"
#include "uADOCounterPers.h"
#include "uError.h"
#include "uException.h"
#include "uuniquecounter.h"

using versiontest::VersionFixture;
using versiontest::WarningText;

namespace {

// Lets a test put the counter table in place beforehand, so that the store finds a table it did
// not create.
const char* const kCreate =
    "CREATE TABLE TSYCOUNTER ( COUNTER VARCHAR(50) NOT NULL, PREFIX VARCHAR(50) NOT NULL, POSTFIX "
    "VARCHAR(50) NOT NULL, DESCRIPTION VARCHAR(100), INCREMENT INT, VALUE INT )";
// One line of VersionRows(): module, version, sub version and info, joined by "|".
const char* const kRegistered = "CounterAdoPersistence|1|1|Initial version - with version control";

}  // namespace

// Adds two queries on the counter table to the fixture, which supplies the database, the
// connection, and the recorded statements and warnings.
class CounterVersion : public VersionFixture {
 protected:
  // Asks SQLite's own catalogue, so a missing table gives "0" instead of an error; upper() makes
  // the case of the stored name irrelevant.
  bool TableExists() const {
    return Db.Scalar(
               "select count(*) from sqlite_master where type = 'table' and "
               "upper(name) = 'TSYCOUNTER'") == "1";
  }
  std::string Counters() const { return Db.Scalar("select count(*) from TSYCOUNTER"); }
};

TEST_F(CounterVersion, FirstStartCreatesTheTableAndRegistersItsVersion) {
  ASSERT_FALSE(TableExists());
  {
    TUniqueCounter counter(new TADOCounterPersistence(&Connection, "TSYCOUNTER"), true);
    EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), 1);
  }
  EXPECT_TRUE(TableExists());
  EXPECT_EQ(VersionRows(), std::vector<std::string>{kRegistered});
  EXPECT_TRUE(Warnings.empty());
  // A second store in the same process neither checks nor registers again.
  Statements.clear();
  TADOCounterPersistence again(&Connection, "TSYCOUNTER");
  for (const std::string& s : Statements) EXPECT_EQ(s.find("TSYDBCHANGELOG"), std::string::npos);
}

TEST_F(CounterVersion, ExistingTableWithoutVersionRowWarnsOnceAndWritesNothing) {
  Db.Exec(kCreate);
  {
    TUniqueCounter counter(new TADOCounterPersistence(&Connection, "TSYCOUNTER"), true);
    EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), 1);  // the store works after the warning
  }
  ASSERT_EQ(Warnings.size(), 1u);
  // A missing version row counts as version 0.0, which differs from the program's 1.1.
  EXPECT_EQ(Warnings[0], WarningText("COUNTERADOPERSISTENCE0.0", "COUNTERADOPERSISTENCE1.1"));
  TADOCounterPersistence again(&Connection, "TSYCOUNTER");
  EXPECT_EQ(Warnings.size(), 1u);
  // The warning path must not register anything, or the next start would no longer see the
  // difference.
  EXPECT_TRUE(VersionRows().empty());
}

TEST_F(CounterVersion, NewerDatabaseVersionWarnsAndTheStoreGoesOn) {
  Db.Exec(kCreate);
  AddRow("CounterAdoPersistence", "1", "1");
  // The last argument is put in as an SQL literal, hence the inner quotes. With rows 1.1 and 2.0
  // present, the check must take 2.0 as the database's version.
  AddRow("CounterAdoPersistence", "2", "0", "'schema 2'");
  TUniqueCounter counter(new TADOCounterPersistence(&Connection, "TSYCOUNTER"), true);
  ASSERT_EQ(Warnings.size(), 1u);
  EXPECT_EQ(Warnings[0], WarningText("COUNTERADOPERSISTENCE2.0", "COUNTERADOPERSISTENCE1.1"));
  EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), 1);
  EXPECT_EQ(VersionRows().size(), 2u);
}

TEST_F(CounterVersion, AdjustRegistersTheVersionWithoutAWarning) {
  Db.Exec(kCreate);
  SetSwitches({"ADJUST_CounterAdoPersistence+"});
  // Constructing the store is enough to register the version; no counter value has to be drawn.
  TADOCounterPersistence store(&Connection, "TSYCOUNTER");
  EXPECT_TRUE(Warnings.empty());
  EXPECT_EQ(VersionRows(), std::vector<std::string>{kRegistered});
}

TEST_F(CounterVersion, ResetDropsTheTableAndRegistersAgain) {
  Db.Exec(kCreate);
  // The stored 41 shows whether the table was really dropped: if this row survived, the next value
  // would not be 1.
  Db.Exec("insert into TSYCOUNTER values ('PLAIN', '', '', '', 1, 41)");
  // These two rows spell the module in other cases than the program does, and both must go; the
  // row of "Other" must stay.
  AddRow("counteradopersistence", "0", "9");
  AddRow("COUNTERADOPERSISTENCE", "2", "3");
  AddRow("Other", "1", "0");
  SetSwitches({"RESET_CounterAdoPersistence+"});
  {
    TUniqueCounter counter(new TADOCounterPersistence(&Connection, "TSYCOUNTER"), true);
    EXPECT_EQ(counter.NextValue("PLAIN").AsInteger(), 1);  // the old value 41 is gone
  }
  EXPECT_TRUE(Warnings.empty());
  EXPECT_EQ(VersionRows(), (std::vector<std::string>{"Other|1|0|<null>", kRegistered}));
  // The one row is the PLAIN counter that NextValue created in the new table.
  EXPECT_EQ(Counters(), "1");

  // Once handled, the switch is no longer honoured in this process.
  TADOCounterPersistence again(&Connection, "TSYCOUNTER");
  // A second reset would have dropped the table together with that row.
  EXPECT_EQ(Counters(), "1");
  EXPECT_EQ(VersionRows().size(), 2u);
}

TEST_F(CounterVersion, ResetWithoutTableFailsWithTheDropError) {
  AddRow("CounterAdoPersistence", "1", "1");
  SetSwitches({"RESET_CounterAdoPersistence+"});
  // Dropping a table that does not exist raises the engine's error, which leaves the constructor
  // before a new table is made.
  EXPECT_THROW(TADOCounterPersistence(&Connection, "TSYCOUNTER"), EDBEngineError);
  EXPECT_FALSE(TableExists());
  EXPECT_EQ(VersionRows().size(), 1u);  // the failed drop came first
}

TEST_F(CounterVersion, DamagedVersionTableNamesTableAndModule) {
  Db.Exec(kCreate);
  // Unquoted NULL becomes an SQL NULL: the row exists but holds no number, which is an error and
  // not the 0.0 of a missing row.
  AddRow("CounterAdoPersistence", "NULL", "NULL");
  // Caught by hand because the message is compared as well as the type.
  try {
    TADOCounterPersistence store(&Connection, "TSYCOUNTER");
    FAIL() << "no error";
  } catch (const EApplicationError& e) {
    EXPECT_EQ(e.Message(),
              "The newest row of module CounterAdoPersistence in table TSYDBCHANGELOG has no valid "
              "version number!");
  }
}
