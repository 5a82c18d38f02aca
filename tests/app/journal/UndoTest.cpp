// Undo of an import through the real program: the journal of every run, and
// /Undo=LAST|N taking a run back exactly, or saying why not and changing
// nothing.
#include <gtest/gtest.h>

#include <QString>

#include "NutritionDb.h"
#include "ProgramRunSupport.h"
#include "TestSupport.h"

using testsupport::kNutritionTables;
using testsupport::ProcessResult;

namespace {

class Undo : public ::testing::Test, public programrun::ProgramRun {
 protected:
  ProcessResult UndoRun(const std::string& run) { return RunProgram({"/Undo=" + run}); }
  // The nutrition tables' rows as a sorted list: undo brings back the rows,
  // not the engine's internal row numbers.
  std::vector<std::string> Nutrition() {
    return testsupport::SortedLines(Db.Dump(kNutritionTables));
  }
};

TEST_F(Undo, TakesRunsBackNewestFirstToTheStateBeforeThem) {
  const std::vector<std::string> before = Nutrition();
  ASSERT_EQ(Import("T1").ExitCode, 0);
  const std::vector<std::string> afterFirst = Nutrition();
  // The second run replaces the recipes the first one wrote.
  ASSERT_EQ(Import("T1").ExitCode, 0);
  EXPECT_EQ(Db.Rows("select RUNID, STATE, HERKUNFTCD, FOODSNEW, RECIPESREPLACED from "
                    "TSYIMPORTRUN order by RUNID"),
            (std::vector<std::string>{"1|ENDED|T1|1|1", "2|ENDED|T1|0|2"}));

  ProcessResult r = UndoRun("1");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.StdErr.find("Import Nr. 1 kann erst r\xC3\xBC"
                          "ckg\xC3\xA4ngig gemacht werden, wenn Import Nr. 2"),
            std::string::npos)
      << r.StdErr;

  r = UndoRun("LAST");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(r.StdOut,
            "Import Nr. 2 r\xC3\xBC"
            "ckg\xC3\xA4ngig gemacht: entfernt tbllebensmittel 2, tblrezept 2, tblrezeptzutat 2, "
            "rezhatkat 2; wiederhergestellt tbllebensmittel 2, tblrezept 2, tblrezeptzutat 2, "
            "rezhatkat 2\n");
  EXPECT_EQ(Nutrition(), afterFirst);

  r = UndoRun("1");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(Nutrition(), before);
  EXPECT_EQ(Db.Rows("select STATE from TSYIMPORTRUN order by RUNID"),
            (std::vector<std::string>{"UNDONE", "UNDONE"}));
  // Keys are never handed out twice: the counters stay ahead.
  EXPECT_EQ(Db.Scalar("select VALUE from TSYCOUNTER where COUNTER = 'TBLREZEPT.REZEPTID'"), "54");
}

TEST_F(Undo, ANewOriginGoesWithTheRunUnlessSomethingElseUsesIt) {
  const std::vector<std::string> before = Nutrition();
  ASSERT_EQ(Import("NEU").ExitCode, 0);
  ASSERT_EQ(UndoRun("LAST").ExitCode, 0);
  EXPECT_EQ(Nutrition(), before);

  ASSERT_EQ(Import("NEU").ExitCode, 0);
  Db.Exec("insert into tbllebensmittel (herkunftcd, lebensmittelcd) values ('NEU', 'EIGEN')");
  const ProcessResult r = UndoRun("LAST");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_NE(r.StdOut.find("; Herkunft NEU bleibt, da noch verwendet"), std::string::npos)
      << r.StdOut;
  EXPECT_EQ(Db.Scalar("select count(*) from tblherkunft where herkunftcd = 'NEU'"), "1");
  EXPECT_EQ(Db.Scalar("select count(*) from tbllebensmittel where herkunftcd = 'NEU'"), "1");
}

// A value that someone added to an imported food is not the run's: undo takes
// the run's values and keeps that one.
TEST_F(Undo, AValueAddedToAnImportedFoodLaterStays) {
  ASSERT_EQ(Import("T1").ExitCode, 0);
  Db.Exec(
      "insert into tblnaehrwert (herkunftcd, lebensmittelcd, naehrwertcd, wert) values "
      "('T1', 'A100', 'MNA', 7)");
  const ProcessResult r = UndoRun("LAST");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(Db.Rows("select naehrwertcd, wert from tblnaehrwert where lebensmittelcd = 'A100'"),
            std::vector<std::string>{"MNA|7"});
}

// After the import something changed what undo would take back or put back:
// undo refuses, names the conflict and changes nothing.
struct TConflictCase {
  const char* Name;
  const char* Change;
  const char* Conflict;
};

class UndoConflict : public Undo, public ::testing::WithParamInterface<TConflictCase> {};

TEST_P(UndoConflict, NamesItAndChangesNothing) {
  ASSERT_EQ(Import("T1").ExitCode, 0);
  Db.Exec(GetParam().Change);
  const std::string before = Db.Dump();
  const ProcessResult r = UndoRun("LAST");
  EXPECT_EQ(r.ExitCode, 2);
  const std::string message =
      std::string("Import Nr. 1 kann nicht r\xFC") +
      "ckg\xE4ngig gemacht werden, nichts wurde ge\xE4ndert: " + GetParam().Conflict;
  EXPECT_EQ(FileLines("run.err"), std::vector<std::string>{message});
  EXPECT_EQ(Db.Dump(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, UndoConflict,
    ::testing::Values(
        TConflictCase{"ValueEdited",
                      "update tblnaehrwert set wert = 1 where lebensmittelcd = 'A100' and "
                      "naehrwertcd = 'ZE'",
                      "Lebensmittel T1/A100 wurde nach dem Import ge\xE4ndert"},
        TConflictCase{"RowsDeleted", "delete from rezhatkat where rezeptid <> 50",
                      "Rezept T1/R2 wurde nach dem Import gel\xF6scht; Rezept T1/R1 wurde nach "
                      "dem Import gel\xF6scht"},
        TConflictCase{"DeletedRowCreatedAgain",
                      "insert into rezhatkat (rezeptid, rezkategorieid) values (50, 100)",
                      "Rezept T1/R1 wurde nach dem Import neu angelegt"},
        TConflictCase{"CategoryRenamed",
                      "update katrezkategorie set bezeichnung = 'Anders' where bezeichnung = 'Neu'",
                      "Kategorie Neu wurde nach dem Import ge\xE4ndert"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Undo that cannot run says why in German, exits with 2 and changes nothing.
struct TRefusalCase {
  const char* Name;
  const char* Setup;  // "journal off", "import", "newer journal", "undone"
  const char* Undo;
  const char* Message;
};

class UndoRefusal : public Undo, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(UndoRefusal, SaysWhyAndChangesNothing) {
  const TRefusalCase& c = GetParam();
  const std::string setup = c.Setup;
  if (setup == "journal off") {
    ASSERT_EQ(Import("T1", {"/ImportJournal-"}).ExitCode, 0);
    EXPECT_EQ(Db.Scalar("select count(*) from sqlite_master where name like 'TSYIMPORT%'"), "0");
  } else if (setup != "nothing") {
    ASSERT_EQ(Import("T1").ExitCode, 0);
  }
  if (setup == "newer journal")
    Db.Exec("update TSYDBCHANGELOG set DBVERSION = 2 where MODULE = 'ImportJournal'");
  if (setup == "undone") {
    ASSERT_EQ(UndoRun("LAST").ExitCode, 0);
  }
  const std::string before = Db.Dump();
  const ProcessResult r = UndoRun(c.Undo);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(FileLines("run.err"), std::vector<std::string>{c.Message});
  // On standard error too, in the terminal's UTF-8.
  EXPECT_NE(r.StdErr.find(QString::fromLatin1(c.Message).toUtf8().toStdString()), std::string::npos)
      << r.StdErr;
  EXPECT_EQ(Db.Dump(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UndoRefusal,
    ::testing::Values(
        TRefusalCase{"NoJournalTables", "nothing", "LAST",
                     "Die Datenbank enth\xE4lt kein Importjournal: es wird beim ersten Import "
                     "angelegt, au\xDF"
                     "er mit dem Schalter ImportJournal-."},
        TRefusalCase{"JournalSwitchedOff", "journal off", "LAST",
                     "Die Datenbank enth\xE4lt kein Importjournal: es wird beim ersten Import "
                     "angelegt, au\xDF"
                     "er mit dem Schalter ImportJournal-."},
        TRefusalCase{"UnknownRun", "import", "7", "Import Nr. 7 ist nicht im Importjournal."},
        TRefusalCase{"NotANumber", "import", "zwei",
                     "Undo=zwei: erwartet wird LAST oder die Nummer eines Imports."},
        TRefusalCase{"AlreadyUndone", "undone", "1",
                     "Import Nr. 1 wurde bereits r\xFC"
                     "ckg\xE4ngig gemacht."},
        TRefusalCase{"NothingLeft", "undone", "LAST",
                     "Es gibt keinen Import, der r\xFC"
                     "ckg\xE4ngig gemacht werden kann."},
        TRefusalCase{"NewerJournal", "newer journal", "LAST",
                     "Das Importjournal der Datenbank hat die Version IMPORTJOURNAL2.0, dieses "
                     "Programm kennt IMPORTJOURNAL1.0: mit diesem Programm kann kein Import "
                     "r\xFC"
                     "ckg\xE4ngig gemacht werden."}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Undo, KeepsTheJournalsOfTheNewestRunsOnly) {
  // A number of runs that is none ends the run before it writes anything.
  const std::string before = Db.Dump();
  for (const char* bad : {"0", "zwei"}) {
    EXPECT_EQ(Import("T1", {std::string("/JournalRuns=") + bad}).ExitCode, 2);
    EXPECT_EQ(FileLines("run.err").at(0),
              std::string("JournalRuns=") + bad + ": erwartet wird eine ganze Zahl ab 1.");
  }
  EXPECT_EQ(Db.Dump(), before);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Import("T1", {"/JournalRuns=2"}).ExitCode, 0);
  EXPECT_EQ(Db.Rows("select RUNID from TSYIMPORTRUN order by RUNID"),
            (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(Db.Scalar("select count(*) from TSYIMPORTJOURNAL where RUNID = 1"), "0");
  ASSERT_EQ(UndoRun("LAST").ExitCode, 0);
  ASSERT_EQ(UndoRun("LAST").ExitCode, 0);
  const ProcessResult r = UndoRun("1");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(FileLines("run.err"),
            std::vector<std::string>{"Import Nr. 1 ist nicht im Importjournal."});
}

TEST_F(Undo, ResetSwitchStartsTheJournalAfresh) {
  ASSERT_EQ(Import("T1").ExitCode, 0);
  ASSERT_EQ(Import("T1", {"/RESET_ImportJournal+"}).ExitCode, 0);
  EXPECT_EQ(Db.Rows("select RUNID from TSYIMPORTRUN"), std::vector<std::string>{"2"});
  EXPECT_EQ(Db.Rows("select MODULE, DBVERSION, DBVERSIONSUB from TSYDBCHANGELOG where MODULE = "
                    "'ImportJournal'"),
            std::vector<std::string>{"ImportJournal|1|0"});
}

}  // namespace
