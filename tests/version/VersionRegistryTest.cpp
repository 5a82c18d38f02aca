// The module version registry on a real database file: parsing, the check
// with its warning box, registration, deletion and the module switches.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "VersionTestSupport.h"
#include "uError.h"
#include "uException.h"

using versiontest::VersionFixture;
using versiontest::WarningText;

namespace {

// As ParseVersionText splits it, module CounterAdoPersistence with major 1 and minor 1: the
// program's side of the checks below.
const char* const kCounter = "CounterAdoPersistence1.1";

// Turns a failure into text a test can compare. The fixed "no error" makes a missing exception
// fail that comparison too. Only std::exception is caught; anything else would leave the helper.
std::string ErrorChain(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return ErrorChainText(e);
  }
  return "no error";
}

}  // namespace

TEST(VersionText, ParseVersionText) {
  // A number is split off only when digits, a dot and digits end the text. "Mod1.x" therefore
  // stays whole as a name with 0.0, while "Mod.5" still counts, with major 0. The minor number is
  // an integer, not a fraction: 7.10 gives 10.
  struct Case {
    const char* Text;
    const char* Name;
    int32_t Major, Minor;
  } cases[] = {
      {"CounterAdoPersistence1.1", "CounterAdoPersistence", 1, 1},
      {"COUNTERADOPERSISTENCE0.0", "COUNTERADOPERSISTENCE", 0, 0},
      {"ALL", "ALL", 0, 0},
      {"Mod12.3", "Mod", 12, 3},
      {"Mod1.x", "Mod1.x", 0, 0},
      {" Mod 7.10", "Mod", 7, 10},
      {"Mod7.10 ", "Mod7.10", 0, 0},  // a blank after the number: no number
      {"Mod.5", "Mod", 0, 5},
      {"O'X2.1", "O'X", 2, 1},
  };
  for (const Case& c : cases) {
    // The start values must all be overwritten. For "ALL" the numbers have to become 0 and 0, so a
    // parser that leaves its outputs alone when it finds no number would show up as -9.
    std::string name = "stale";
    int32_t major = -9, minor = -9;
    TVersionControl::ParseVersionText(c.Text, name, major, minor);
    EXPECT_EQ(name, c.Name) << c.Text;
    EXPECT_EQ(major, c.Major) << c.Text;
    EXPECT_EQ(minor, c.Minor) << c.Text;
  }
}

using VersionRegistry = VersionFixture;

// Only the major numbers count; a mismatch shows the warning box with both
// versions, in whatever direction the database differs.
TEST_F(VersionRegistry, CheckVersionComparesTheMajorNumberOfTheNewestRow) {
  // DbVersion is the text built from the newest row: the upper-case name, then major and
  // sub-version. A module without a row reads as 0.0, which differs from major 1 and so fails the
  // check.
  struct Case {
    const char* Label;
    std::vector<std::vector<std::string>> Rows;  // module, version, sub
    bool Result;
    const char* DbVersion;
  } cases[] = {
      {"newer sub-version",
       {{"COUNTERADOPERSISTENCE", "1", "7"}},
       true,
       "COUNTERADOPERSISTENCE1.7"},
      {"newer major",
       {{"CounterAdoPersistence", "1", "9"}, {"counteradopersistence", "2", "0"}},
       false,
       "COUNTERADOPERSISTENCE2.0"},
      {"older major", {{"COUNTERADOPERSISTENCE", "0", "9"}}, false, "COUNTERADOPERSISTENCE0.9"},
      {"no row", {{"OtherModule", "1", "1"}}, false, "COUNTERADOPERSISTENCE0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    Db.Exec("delete from TSYDBCHANGELOG");
    for (const auto& r : c.Rows) AddRow(r[0], r[1], r[2]);
    // A new unit starts with an empty list of handled modules. Without the restart the first case
    // would leave the module handled, and every later check would return true without reading its
    // rows.
    DoneVersionUnit();
    InitVersionUnit();
    Warnings.clear();
    Captions.clear();
    const auto rowsBefore = VersionRows();

    TVersionControl version(&Connection);
    // Reading the version does not mark the module as handled; otherwise the check on the next
    // line could not report a mismatch.
    EXPECT_EQ(version.ReadDBVersion("CounterAdoPersistence"), c.DbVersion);
    EXPECT_EQ(version.CheckVersion(kCounter, true), c.Result);
    if (c.Result) {
      EXPECT_TRUE(Warnings.empty());
    } else {
      // Stops the test here when no box came, since the next lines index the first entry of both
      // lists.
      ASSERT_EQ(Warnings.size(), 1u);
      EXPECT_EQ(Warnings[0], WarningText(c.DbVersion, "COUNTERADOPERSISTENCE1.1"));
      // This caption comes from the window title of a real box. The fixture's headless sink would
      // record "(headless)" instead, so the expectation needs an interactive application.
      EXPECT_EQ(Captions[0], "Warnung");
    }
    // The module counts as handled after a mismatch as well, and the lookup ignores case.
    EXPECT_TRUE(TVersionControl::IsHandled("counteradopersistence"));
    EXPECT_EQ(VersionRows(), rowsBefore);  // a check writes nothing
  }
}

// The warning as the user meets it: caption, icon, one button, five lines.
TEST_F(VersionRegistry, WarningBoxShowsTheMismatchInFiveLines) {
  AddRow("CounterAdoPersistence", "2", "0");
  std::string title, shot;
  std::vector<std::string> buttons, lines;
  bool icon = false;
  // Takes the place of the fixture's hook, so Warnings stays empty here. The lambda refers to
  // locals of this test and stays set until TearDown, so no box may be shown after the body
  // returns.
  MessageController->SetShowHook([&](TMessageForm& box) {
    title = QStringToAnsi(box.windowTitle());
    for (QPushButton* b : box.findChildren<QPushButton*>())
      buttons.push_back(QStringToAnsi(b->text()));
    icon = !box.findChild<QLabel*>("Image")->pixmap().isNull();
    // The split keeps empty parts, so the blank fourth line is counted and the box gives five
    // entries.
    for (const QString& l : box.findChild<QLabel*>("Message")->text().split("\r\n"))
      lines.push_back(QStringToAnsi(l));
    // Taken before the click, which closes the box.
    shot = guitest::SaveScreenshot(&box, "message_warning");
    box.findChild<QPushButton*>("OK")->click();
  });
  TVersionControl version(&Connection);
  EXPECT_FALSE(version.CheckVersion(kCounter, true));
  EXPECT_EQ(title, "Warnung");
  EXPECT_EQ(buttons, std::vector<std::string>{"&OK"});
  EXPECT_TRUE(icon);
  // The module name appears as the program spells it, but both version texts carry it in upper
  // case.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Das System hat unterschiedliche Versionen zwischen der",
                       "Datenbank und dem Modul \"CounterAdoPersistence\" festgestellt. Sie "
                       "sollten das Programm beenden",
                       "und den Administrator informieren!",
                       "",
                       "(Datenbankversion: COUNTERADOPERSISTENCE2.0, Programmversion: "
                       "COUNTERADOPERSISTENCE1.1)",
                   }));
  EXPECT_TRUE(testsupport::Exists(shot));
}

// The warn flag governs only the box: 2.0 against 1.1 still returns false.
TEST_F(VersionRegistry, MismatchWithoutWarnIsSilent) {
  AddRow("CounterAdoPersistence", "2", "0");
  TVersionControl version(&Connection);
  EXPECT_FALSE(version.CheckVersion(kCounter, false));
  EXPECT_TRUE(Warnings.empty());
}

TEST_F(VersionRegistry, ASecondCheckInTheProcessReadsNothing) {
  AddRow("CounterAdoPersistence", "2", "0");
  {
    TVersionControl version(&Connection);
    EXPECT_FALSE(version.CheckVersion(kCounter, true));
  }
  // With the table gone, a check that still read the database would fail instead of returning
  // true.
  Db.Exec("drop table TSYDBCHANGELOG");
  Statements.clear();
  // A second object, to show that the handled list belongs to the process and not to one
  // TVersionControl.
  TVersionControl version(&Connection);
  EXPECT_TRUE(version.CheckVersion(kCounter, true));
  // Only the name decides whether a module is handled, so major 7 is accepted without a comparison
  // with the stored 2.
  EXPECT_TRUE(version.CheckVersion("COUNTERADOPERSISTENCE7.0", true));
  EXPECT_TRUE(Statements.empty());
  EXPECT_EQ(Warnings.size(), 1u);  // the first check's only
  // Without the table, a module not handled yet fails with the database's error.
  EXPECT_THROW(version.CheckVersion("Other1.0", true), EDBEngineError);
  // A check that fails with an exception leaves the module unhandled, so a later call reads the
  // database again.
  EXPECT_FALSE(TVersionControl::IsHandled("Other"));
}

TEST_F(VersionRegistry, StatementsAsSentToTheDatabase) {
  TVersionControl version(&Connection);
  Statements.clear();
  version.ReadDBVersion("o'x");
  // Sends two statements, a search for exactly this version and then the insert. The search
  // compares the upper-case name, while the insert stores the name as given. Quotes are doubled in
  // both.
  version.RegisterVersion("o'x2.1", "it's new");
  // The 2.1 is parsed off and not used: the DELETE below has no condition on the version.
  version.DeleteModule("o'x2.1");
  // One statement from the read, two from the registration and one from the deletion.
  ASSERT_EQ(Statements.size(), 4u);
  EXPECT_EQ(Statements[0],
            "SELECT TOP 1 * FROM TSYDBCHANGELOG with (nolock)  WHERE UPPER(MODULE)='O''X' ORDER BY "
            "DBVERSION DESC, DBVERSIONSUB DESC");
  EXPECT_EQ(Statements[1],
            "SELECT MODULE FROM TSYDBCHANGELOG  with (nolock)  WHERE  UPPER(MODULE)='O''X' AND "
            "DBVERSION=2 AND DBVERSIONSUB=1");
  // A pattern is needed because SCRIPTDATE holds the time of the run; the rest of the statement is
  // fixed text.
  EXPECT_TRUE(std::regex_match(
      Statements[2],
      std::regex(
          R"(INSERT INTO TSYDBCHANGELOG\(MODULE, DBVERSION, DBVERSIONSUB, SCRIPTDATE, INFO\) )"
          R"(VALUES \('o''x', 2, 1, Convert\(datetime, '\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d', )"
          R"(120\), 'it''s new'\))")))
      << Statements[2];
  EXPECT_EQ(Statements[3], "DELETE FROM TSYDBCHANGELOG WHERE UPPER(MODULE)='O''X'");
}

// Follows one module through several simulated processes; each restart of the unit empties the
// handled list and leaves the table as it is.
TEST_F(VersionRegistry, RegisterVersionInsertsOnceAndTheNewestWins) {
  {
    TVersionControl version(&Connection);
    version.RegisterVersion(kCounter, "Initial version - with version control");
    version.RegisterVersion(kCounter, "again");  // handled: nothing
    version.RegisterVersion("CounterAdoPersistence1.5", "handled too");
  }
  EXPECT_EQ(VersionRows(), std::vector<std::string>{
                               "CounterAdoPersistence|1|1|Initial version - with version control"});
  // The moment of registration is stored as a date-time.
  EXPECT_TRUE(std::regex_match(Db.Scalar("select SCRIPTDATE from TSYDBCHANGELOG"),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.0+)?)")))
      << Db.Scalar("select SCRIPTDATE from TSYDBCHANGELOG");
  // Registration fills SCRIPTDATE only; the INSERT does not name APPLIEDDATE, which stays null.
  EXPECT_EQ(Db.Scalar("select APPLIEDDATE from TSYDBCHANGELOG"), "<null>");

  // A later process: the registered version is found whatever its case, a new
  // one is added and is then the newest, an older one is added below it.
  DoneVersionUnit();
  InitVersionUnit();
  TVersionControl version(&Connection);
  // The search ignores case, so the row written as CounterAdoPersistence 1.1 is found and no
  // second one is added.
  version.RegisterVersion("COUNTERADOPERSISTENCE1.1", "x");
  EXPECT_EQ(VersionRows().size(), 1u);
  DoneVersionUnit();
  InitVersionUnit();
  version.RegisterVersion("CounterAdoPersistence1.2", "O'Brien's fix");
  DoneVersionUnit();
  InitVersionUnit();
  version.RegisterVersion("CounterAdoPersistence0.4", "old");
  // Rows come back in the order written, so 0.4 stands last although it is the oldest version.
  EXPECT_EQ(VersionRows(),
            (std::vector<std::string>{
                "CounterAdoPersistence|1|1|Initial version - with version control",
                "CounterAdoPersistence|1|2|O'Brien's fix", "CounterAdoPersistence|0|4|old"}));
  // The major number is sorted first: 1.2 wins over 0.4 although 4 is greater than 2 and 0.4 was
  // written later.
  EXPECT_EQ(version.ReadDBVersion("CounterAdoPersistence"), "COUNTERADOPERSISTENCE1.2");
  // Registering does not compare versions, so even 0.4 beside a stored 1.2 shows no box.
  EXPECT_TRUE(Warnings.empty());
}

TEST_F(VersionRegistry, DeleteModuleRemovesEveryCaseAndKeepsTheHandledList) {
  AddRow("CounterAdoPersistence", "1", "1");
  AddRow("COUNTERADOPERSISTENCE", "1", "2");
  AddRow("counteradopersistence", "2", "0");
  AddRow("Other", "1", "0");
  TVersionControl version(&Connection);
  TVersionControl::MarkHandled("Other");
  // No row has version 9.9, yet all three spellings of the module go, because only the name
  // counts.
  version.DeleteModule("counterAdoPersistence9.9");
  EXPECT_EQ(VersionRows(), std::vector<std::string>{"Other|1|0|<null>"});
  // Deleting does not mark a module as handled.
  EXPECT_FALSE(TVersionControl::IsHandled("CounterAdoPersistence"));
  // Being handled does not stop a deletion, unlike a registration, and the deletion does not take
  // the module off the list.
  version.DeleteModule("Other1.0");
  EXPECT_TRUE(VersionRows().empty());
  EXPECT_TRUE(TVersionControl::IsHandled("OTHER"));
  // MarkHandled("Other") left a single entry, stored in upper case.
  ASSERT_EQ(HandledModules->Count(), 1);
  EXPECT_EQ((*HandledModules)[0], "OTHER");
}

TEST_F(VersionRegistry, SwitchesCountUntilTheModuleIsHandled) {
  // The entries cover the accepted forms: the value directly after the name or after "=", and
  // names in any case. ADJUST_CounterAdoPersistence has no value at all.
  SetSwitches({"RESET_CounterAdoPersistence+", "ADJUST_CounterAdoPersistence", "VERSIONINFO_Other-",
               "reset_other+", "ADJUST_Other=+"});
  TVersionControl version(&Connection);
  // "+" is on; "-", an empty value and a missing switch are off.
  EXPECT_TRUE(version.ResetRequested(kCounter));
  EXPECT_FALSE(version.AdjustRequested(kCounter));
  EXPECT_FALSE(version.VersionInfoRequested(kCounter));
  EXPECT_TRUE(version.ResetRequested("Other1.0"));
  EXPECT_FALSE(version.VersionInfoRequested("Other1.0"));
  EXPECT_TRUE(version.AdjustRequested("Other1.0"));

  // Version 1.0 has the same major number as the program's 1.1, so the check passes and marks the
  // module as handled.
  AddRow("CounterAdoPersistence", "1", "0");
  EXPECT_TRUE(version.CheckVersion(kCounter, true));
  version.RegisterVersion("Other1.0", "");
  // The command line entries are unchanged. RESET and, for Other, ADJUST were on above and now
  // read as off only because their modules are handled.
  EXPECT_FALSE(version.ResetRequested(kCounter));
  EXPECT_FALSE(version.AdjustRequested(kCounter));
  EXPECT_FALSE(version.ResetRequested("OTHER3.0"));
  EXPECT_FALSE(version.AdjustRequested("other1.0"));
}

TEST_F(VersionRegistry, DamagedNewestRowFailsWithAClearMessage) {
  AddRow("CounterAdoPersistence", "1", "5");
  // Major 2 sorts above 1.5, so the row with the NULL sub-version is the newest one. The sound row
  // 1.5 is not used in its place.
  AddRow("CounterAdoPersistence", "2", "NULL");
  AddRow("Nulls", "NULL", "1");
  AddRow("Older", "3", "0");
  AddRow("Older", "NULL", "4");  // NULL sorts last: 3.0 is the newest
  TVersionControl version(&Connection);
  // Only the beginning is compared, up to the name of the inner exception; the conversion error's
  // own text after it is left open.
  const std::string expected =
      "The newest row of module CounterAdoPersistence in table TSYDBCHANGELOG has no valid "
      "version number!\n  EVariantTypeCastError: ";
  EXPECT_EQ(ErrorChain([&] {
              version.ReadDBVersion("CounterAdoPersistence");
            }).substr(0, expected.size()),
            expected);
  EXPECT_EQ(ErrorChain([&] { version.CheckVersion(kCounter, true); }).substr(0, expected.size()),
            expected);
  // Neither the failed read nor the failed check marked the module.
  EXPECT_FALSE(TVersionControl::IsHandled("CounterAdoPersistence"));
  EXPECT_THROW(version.ReadDBVersion("Nulls"), EApplicationError);
  EXPECT_EQ(version.ReadDBVersion("Older"), "OLDER3.0");
  EXPECT_TRUE(Warnings.empty());
}

TEST(VersionUnit, RegistryRaisesOutsideTheUnit) {
  // This test has no fixture, so it closes the unit itself, whatever state earlier tests left.
  DoneVersionUnit();
  EXPECT_THROW(TVersionControl::IsHandled("X"), Exception);
  // Opens the unit again with an empty list, so that lookups answer instead of raising.
  InitVersionUnit();
  EXPECT_FALSE(TVersionControl::IsHandled("X"));
}
