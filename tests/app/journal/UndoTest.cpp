// Undo of an import through the real program: the journal of every run, and
// /Undo=LAST|N taking a run back exactly, or saying why not and changing
// nothing.
#include <gtest/gtest.h>

#include <QString>

#include <QProcess>

#include <algorithm>

#include "NutritionDb.h"
#include "ProgramRunSupport.h"
#include "TestSupport.h"
#include "uADODB.h"
#include "uFileLock.h"
#include "uImportJournal.h"
#include "uImportUndo.h"
#include "uLog.h"
#include "uVersion.h"

using testsupport::kNutritionTables;
using testsupport::ProcessResult;

namespace {

// Statements separated by ";".
void ExecAll(testsupport::NutritionDb& db, const std::string& statements) {
  size_t start = 0;
  while (start < statements.size()) {
    size_t end = statements.find(';', start);
    if (end == std::string::npos) end = statements.size();
    db.Exec(statements.substr(start, end - start));
    start = end + 1;
  }
}

class Undo : public ::testing::Test, public programrun::ProgramRun {
 protected:
  ProcessResult UndoRun(const std::string& run) { return RunProgram({"/Undo=" + run}); }
  // The nutrition tables' rows as a sorted list: undo brings back the rows,
  // not the engine's internal row numbers.
  std::vector<std::string> Nutrition() {
    return testsupport::SortedLines(Db.Dump(kNutritionTables));
  }
  void Exec(const std::string& statements) { ExecAll(Db, statements); }
};

// A run long enough for the food planner (foods worked out ahead on a thread
// of their own) writes the rows, journal entries, report and error file of a
// run without it, with foods that report a problem, lose a refused row or
// exist already among them, and also when the engine ends the transaction
// in a food far into the run (as a full disk does), so that its batch is done
// again block by block; undo finds every row as the journal says.
// 300 foods (some reporting a problem, losing a refused row, one existing
// already) and 20 recipes: enough for the food planner to work foods out.
std::string PlannedExport() {
  std::string text;
  for (int f = 0; f < 300; ++f) {
    text += "ER P" + std::to_string(1000 + f) + "\r\nna Essen_" + std::to_string(f) +
            (f % 7 ? "" : "_M\xFCsli") + (f % 9 ? " 1,5" : "") + "\r\nnw ZE " + std::to_string(f) +
            ",25_g\r\nnw ZF 3_g\r\nnw VC 12_mg\r\nnw ZK 0,1234567_g\r\n";
    if (f % 50 == 20) text += "nw VB1 1_g\r\n";          // no conversion g into \xB5g
    if (f % 50 == 30) text += "nw ZW 0_g\r\n";           // derived again: the second row is refused
    if (f == 150) text += "@\r\nER C300\r\nna Alt\r\n";  // exists
    text += "@\r\n";
  }
  for (int r = 0; r < 20; ++r)
    text += "RR Q" + std::to_string(r) + "\r\nbz 2 Gericht\r\nzt P" + std::to_string(1100 + r) +
            " 20\r\nzt XYZ" + std::to_string(r) + " 5\r\n@\r\n";
  return text;
}

std::vector<std::string> JournalRows(programrun::ProgramRun& run) {
  return run.Db.Rows(
      "select SEQ, ACTION, TABLENAME, LABEL, ROWKEY, ROWCNT, CHECKSUM, ROWDATA from "
      "TSYIMPORTJOURNAL order by SEQ");
}

TEST_F(Undo, TheFoodPlannerChangesNothingARunWrites) {
  const std::string text = PlannedExport();
  const auto journal = JournalRows;
  // A file the run wrote, its folder named alike.
  const auto lines = [](programrun::ProgramRun& run, const std::string& name) {
    std::vector<std::string> lines = run.FileLines(name);
    for (std::string& line : lines)
      for (size_t at; (at = line.find(run.Db.Dir().Path())) != std::string::npos;)
        line.replace(at, run.Db.Dir().Path().size(), "DIR");
    return lines;
  };
  struct Case {
    const char* Name;
    const char* Trigger;
    int ExitCode;
  };
  const Case cases[] = {
      {"clean", nullptr, 0},
      {"transaction ended",
       "create trigger stop before insert on tblnaehrwert when new.lebensmittelcd = 'P1230' "
       "begin select raise(rollback, 'Platte voll'); end",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The same database and export, imported with the planner and without.
    programrun::ProgramRun planned, alone;
    for (programrun::ProgramRun* run : {&planned, &alone}) {
      testsupport::WriteFile(run->Source, text);
      if (c.Trigger) run->Db.Exec(c.Trigger);
    }
    const std::vector<std::string> before =
        testsupport::SortedLines(planned.Db.Dump(kNutritionTables));
    ProcessResult r = alone.Import("T1", {"/FoodPlanner-"});
    ASSERT_EQ(r.ExitCode, c.ExitCode) << r.StdErr;
    EXPECT_EQ(alone.Db.Scalar("select count(*) from tblnaehrwert where naehrwertcd = 'ZW' and "
                              "lebensmittelcd = 'P1030'"),
              "1");
    r = planned.Import("T1");
    ASSERT_EQ(r.ExitCode, c.ExitCode) << r.StdErr;
    EXPECT_EQ(testsupport::SortedLines(planned.Db.Dump(kNutritionTables)),
              testsupport::SortedLines(alone.Db.Dump(kNutritionTables)));
    EXPECT_EQ(journal(planned), journal(alone));
    EXPECT_EQ(lines(planned, "run.txt"), lines(alone, "run.txt"));
    EXPECT_EQ(lines(planned, "run.err"), lines(alone, "run.err"));
    r = planned.RunProgram({"/Undo=LAST"});
    EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
    EXPECT_EQ(testsupport::SortedLines(planned.Db.Dump(kNutritionTables)), before);
  }
}

// The rows a food writes are summed up for the journal from what it writes
// only where the table stores them as written; the journal is then what a run
// whose rows come back from the statements keeps (a trigger that writes
// nothing makes a run take them so), with the program's schema and with one
// changed: a conflict clause that leaves a row out, a column type that turns
// reals into integers, a column more. Undo takes the run back exactly.
TEST_F(Undo, RowsAsStoredAreWorkedOutOnlyWhereTheyFollowFromWhatIsWritten) {
  const std::string text = PlannedExport();
  const std::string table =
      "drop table tblnaehrwert; create table tblnaehrwert (herkunftcd VARCHAR(50) COLLATE "
      "NOCASE NOT NULL, lebensmittelcd VARCHAR(50) COLLATE NOCASE NOT NULL, wert %s, "
      "naehrwertcd VARCHAR(10) COLLATE NOCASE NOT NULL%s, UNIQUE (herkunftcd, lebensmittelcd, "
      "naehrwertcd)%s)";
  const auto schema = [&table](const char* type, const char* more, const char* conflict) {
    std::string sql = table;
    for (const char* part : {type, more, conflict}) sql.replace(sql.find("%s"), 2, part);
    return sql;
  };
  struct Case {
    const char* Name;
    std::string Schema;
    bool RowLeftOut = false;
  };
  const Case cases[] = {
      {"the program's schema", ""},
      {"a row left out",
       schema("FLOAT", "", " ON CONFLICT IGNORE") +
           "; insert into tblnaehrwert values ('T1', 'P1100', 7, 'ZF')",
       true},
      {"reals turned into integers", schema("NUMERIC", "", "")},
      {"a column more", schema("FLOAT", ", geaendert TEXT DEFAULT 'heute'", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    programrun::ProgramRun worked, returned;
    for (programrun::ProgramRun* run : {&worked, &returned}) {
      testsupport::WriteFile(run->Source, text);
      ExecAll(run->Db, c.Schema);
    }
    for (const char* t : {"tbllebensmittel", "tblnaehrwert"})
      returned.Db.Exec(std::string("create trigger look_") + t + " before insert on " + t +
                       " begin select 1; end");
    const std::vector<std::string> before =
        testsupport::SortedLines(worked.Db.Dump(kNutritionTables));
    for (programrun::ProgramRun* run : {&worked, &returned}) {
      const ProcessResult r = run->Import("T1");
      ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    }
    for (const char* t : {"tbllebensmittel", "tblnaehrwert"})
      returned.Db.Exec(std::string("drop trigger look_") + t);
    EXPECT_EQ(testsupport::SortedLines(worked.Db.Dump(kNutritionTables)),
              testsupport::SortedLines(returned.Db.Dump(kNutritionTables)));
    EXPECT_EQ(JournalRows(worked), JournalRows(returned));
    // A row the table left out in favour of one it held already is not told
    // apart from the run's: undo takes both (as ever).
    if (c.RowLeftOut) continue;
    const ProcessResult r = worked.RunProgram({"/Undo=LAST"});
    EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
    EXPECT_EQ(testsupport::SortedLines(worked.Db.Dump(kNutritionTables)), before);
  }
}

// Another writer adds a trigger that changes the rows a food writes between
// two batches of a run: the next batch looks at the tables again, the journal
// reads the rows as the trigger left them, and undo takes the run back.
TEST_F(Undo, ATriggerAddedBetweenBatchesIsSeenByTheNextOne) {
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text += "ER G" + std::to_string(i) + "\r\nna Gemuese_" + std::to_string(i) +
            "\r\nnw ZE 1,5_g\r\nnw ZF 3_g\r\nnw VC 12_mg\r\n@\r\n";
  testsupport::WriteFile(Source, text);
  // The nutrition tables' rows, without the schema (the trigger stays).
  const auto rows = [this] {
    std::vector<std::string> all;
    for (const std::string& table : kNutritionTables)
      for (std::string& row : Db.Rows("select * from " + table)) all.push_back(table + "|" + row);
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> before = rows();
  QProcess import;
  import.setProgram(QString::fromStdString(testsupport::ProgramPath()));
  QStringList args;
  for (const std::string& a :
       std::vector<std::string>{"/AutoStart=Y", "/[DATA].Provider=Provider=SQLite",
                                "/[DATA].Server=Data Source=" + Db.Path(), "/Source=" + Source,
                                "/Destination=T1", "/ReportFile=" + Db.Dir().File("import.txt")})
    args << QString::fromStdString(a);
  import.setArguments(args);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(Db.Dir().File("config")));
  env.insert("LC_NUMERIC", "de_DE.UTF-8");
  import.setProcessEnvironment(env);
  import.start();
  ASSERT_TRUE(import.waitForStarted());
  // A batch has been committed once the journal holds entries.
  bool committed = false;
  while (!committed && import.state() != QProcess::NotRunning) {
    import.waitForFinished(20);
    committed =
        Db.Scalar("select count(*) from sqlite_master where name = 'TSYIMPORTJOURNAL'") == "1" &&
        Db.Scalar("select count(*) from TSYIMPORTJOURNAL") != "0";
  }
  // The shell waits for the batch that runs to commit, then holds the run
  // off while it adds the trigger.
  QProcess writer;
  writer.start("sqlite3", {QString::fromStdString(Db.Path())});
  ASSERT_TRUE(writer.waitForStarted());
  writer.write(
      ".timeout 30000\ncreate trigger doubled after insert on tblnaehrwert when new.naehrwertcd "
      "= 'ZF' begin update tblnaehrwert set wert = wert * 2 where rowid = new.rowid; end;\n");
  writer.closeWriteChannel();
  ASSERT_TRUE(writer.waitForFinished(60000));
  ASSERT_TRUE(import.waitForFinished(600000));
  ASSERT_EQ(import.exitCode(), 0);
  const std::string doubled =
      Db.Scalar("select count(*) from tblnaehrwert where naehrwertcd = 'ZF' and wert = 6000");
  EXPECT_NE(doubled, "0") << "the run ended before the trigger came";
  EXPECT_NE(doubled, "3000") << "the trigger came before the first batch";
  const ProcessResult r = UndoRun("LAST");
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr << r.StdOut;
  EXPECT_EQ(rows(), before);
}

// Two imports of the same export are taken back in reverse order. Undoing run 2 has to bring back
// exactly the rows run 1 wrote, because undoing run 1 then looks for those rows and would
// otherwise meet a conflict.
TEST_F(Undo, TakesRunsBackNewestFirstToTheStateBeforeThem) {
  const std::vector<std::string> before = Nutrition();
  ASSERT_EQ(Import("T1").ExitCode, 0);
  // The state that undoing run 2 must reach, which differs from the state before both runs.
  const std::vector<std::string> afterFirst = Nutrition();
  // The second run replaces the recipes the first one wrote.
  ASSERT_EQ(Import("T1").ExitCode, 0);
  // Run 1 replaces the recipe R1 that was already there and adds R2, hence one replaced. Run 2
  // meets both recipes and the food of run 1, hence no new food and two replaced.
  EXPECT_EQ(Db.Rows("select RUNID, STATE, HERKUNFTCD, FOODSNEW, RECIPESREPLACED from "
                    "TSYIMPORTRUN order by RUNID"),
            (std::vector<std::string>{"1|ENDED|T1|1|1", "2|ENDED|T1|0|2"}));

  // Run 2 still stands on top of run 1, so run 1 is refused by number. The message has to name the
  // run that must go first.
  ProcessResult r = UndoRun("1");
  EXPECT_EQ(r.ExitCode, 2);
  // Standard error carries UTF-8. The literal is split after \xBC because a hex escape takes in
  // every hex digit that follows, and the "c" of "ckg" is one.
  EXPECT_NE(r.StdErr.find("Import Nr. 1 kann erst r\xC3\xBC"
                          "ckg\xC3\xA4ngig gemacht werden, wenn Import Nr. 2"),
            std::string::npos)
      << r.StdErr;

  // LAST picks run 2, the newest run not yet undone.
  r = UndoRun("LAST");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  // Two rows go and two come back in each of the four tables, since run 2 only replaced the rows
  // of R1 and R2. Nutrients are absent from the line because the run left none of them changed.
  EXPECT_EQ(r.StdOut,
            "Import Nr. 2 r\xC3\xBC"
            "ckg\xC3\xA4ngig gemacht: entfernt tbllebensmittel 2, tblrezept 2, tblrezeptzutat 2, "
            "rezhatkat 2; wiederhergestellt tbllebensmittel 2, tblrezept 2, tblrezeptzutat 2, "
            "rezhatkat 2\n");
  EXPECT_EQ(Nutrition(), afterFirst);

  // The same request that was refused above succeeds now that run 2 is undone.
  r = UndoRun("1");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(Nutrition(), before);
  // Undone runs keep their row and only change their state. The counter checked next is not turned
  // back either: the fixture's recipe has key 50, and the two runs wrote two recipes each, which
  // took 51 to 54.
  EXPECT_EQ(Db.Rows("select STATE from TSYIMPORTRUN order by RUNID"),
            (std::vector<std::string>{"UNDONE", "UNDONE"}));
  // Keys are never handed out twice: the counters stay ahead.
  EXPECT_EQ(Db.Scalar("select VALUE from TSYCOUNTER where COUNTER = 'TBLREZEPT.REZEPTID'"), "54");
}

// The rows a block's statements gave back for the journal are the rows a
// read gives now: every entry's checksum matches the table, for every value
// kind the fixture holds (text beyond ASCII, reals, integers, NULL).
TEST_F(Undo, EntriesFromTheWritingStatementsMatchTheTables) {
  // Adds to the standard export a food whose name has bytes beyond ASCII (\xE4 and \xB5, one byte
  // each in the export), amounts with a decimal comma, and a recipe that uses both this food and
  // A100.
  testsupport::WriteFile(
      Source, std::string(programrun::kExport) +
                  "ER K1\r\nna K\xE4se_\xB5 33,3\r\nnw ZE 0,1_g\r\nnw VC 1,25_mg\r\n@\r\n"
                  "RR R7\r\nbz 3 Suppe\r\nzt K1 7,5\r\nzt A100 1\r\n@\r\n");
  ASSERT_EQ(Import("T1").ExitCode, 0);
  TADOConnection conn;
  conn.SetConnectionString(Db.ConnectionString());
  conn.Open();
  TADOConnection::TResultSet entries;
  conn.OpenResultSet(
      "select TABLENAME, ROWKEY, ROWCNT, CHECKSUM, ROWDATA from TSYIMPORTJOURNAL where ACTION = "
      "'I'",
      entries);
  // Keeps the loop below from passing without having compared anything.
  ASSERT_GE(entries.Rows.size(), 8u);
  for (const auto& e : entries.Rows) {
    // The key text is turned back into a row set, whose condition then selects the rows as they
    // are stored now.
    const journal::TRowSet set = journal::DecodeKey(e[0].AsString(), e[1].AsString());
    std::vector<journal::TRow> rows = journal::ReadRows(conn, set);
    // Has to come before the two comparisons: ROWCNT and CHECKSUM are held against the rows as
    // they stand after the entry's own ROWDATA has been worked in, not against everything found
    // under the key.
    journal::TakeRows(rows, journal::DecodeRows(e[4].AsString()));
    EXPECT_EQ(static_cast<long long>(rows.size()), e[2].AsInt64())
        << e[0].AsString() << e[1].AsString();
    EXPECT_TRUE(journal::ChecksumMatches(rows, e[3].AsString()))
        << e[0].AsString() << e[1].AsString();
  }
}

// Covers both outcomes for an origin the import created. Without other users the state before the
// import returns; with a food row added by hand the undo still succeeds, but keeps the origin and
// says so. A recipe added under such an origin is treated more strictly and stops the undo, as a
// later test shows.
TEST_F(Undo, ANewOriginGoesWithTheRunUnlessSomethingElseUsesIt) {
  const std::vector<std::string> before = Nutrition();
  ASSERT_EQ(Import("NEU").ExitCode, 0);
  ASSERT_EQ(UndoRun("LAST").ExitCode, 0);
  EXPECT_EQ(Nutrition(), before);

  ASSERT_EQ(Import("NEU").ExitCode, 0);
  // This row belongs to no run. Deleting the origin would leave it pointing at nothing.
  Db.Exec("insert into tbllebensmittel (herkunftcd, lebensmittelcd) values ('NEU', 'EIGEN')");
  const ProcessResult r = UndoRun("LAST");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_NE(r.StdOut.find("; Herkunft NEU bleibt, da noch verwendet"), std::string::npos)
      << r.StdOut;
  // One origin and one food: the origin stayed for the sake of EIGEN, and the foods the run wrote
  // under NEU are gone.
  EXPECT_EQ(Db.Scalar("select count(*) from tblherkunft where herkunftcd = 'NEU'"), "1");
  EXPECT_EQ(Db.Scalar("select count(*) from tbllebensmittel where herkunftcd = 'NEU'"), "1");
}

// After the import something changed what undo would take back or put back:
// undo refuses, names the conflict and changes nothing.
struct TConflictCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and has to be unique within the suite.
  const char* Name;
  // A single SQL statement, run after the import and before the undo.
  const char* Change;
  // The end of the error line in the single-byte text of run.err, not in UTF-8. Several conflicts
  // are joined by "; ".
  const char* Conflict;
};

class UndoConflict : public Undo, public ::testing::WithParamInterface<TConflictCase> {};

TEST_P(UndoConflict, NamesItAndChangesNothing) {
  ASSERT_EQ(Import("T1").ExitCode, 0);
  // Must run before the snapshot below: the change itself is expected to stay, and only what undo
  // does is measured.
  Db.Exec(GetParam().Change);
  // Taken without the table list that Nutrition() passes and without sorting, so a refused undo
  // may not leave a trace in the journal either.
  const std::string before = Db.Dump();
  const ProcessResult r = UndoRun("LAST");
  EXPECT_EQ(r.ExitCode, 2);
  // Split between \xFC and "ckg", as the escape would otherwise swallow the "c". The first part is
  // made a std::string because two character pointers cannot be added.
  const std::string message =
      std::string("Import Nr. 1 kann nicht r\xFC") +
      "ckg\xE4ngig gemacht werden, nichts wurde ge\xE4ndert: " + GetParam().Conflict;
  EXPECT_EQ(FileLines("run.err"), std::vector<std::string>{message});
  EXPECT_EQ(Db.Dump(), before);
}

// RowsDeleted removes the links of both new recipes, and R2 is named before R1, the later recipe
// first. DeletedRowCreatedAgain inserts the link of recipe 50 that the import had deleted, so
// putting it back would make it double. CategoryRenamed is reported under the name "Neu" although
// the table now says "Anders", so the name comes from the journal and not from the row.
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
  // The test has no branch for "import": any word other than "journal off" and "nothing" gets a
  // plain import first, and some words add a step after it. A misspelt word would therefore run as
  // a plain import and not fail by itself.
  const char* Setup;  // "journal off", "import", "newer journal", "undone"
  const char* Undo;
  // Held in the single-byte form of run.err. The test converts it from Latin-1 to UTF-8 before
  // looking for it on standard error, so one text serves both checks.
  const char* Message;
};

class UndoRefusal : public Undo, public ::testing::WithParamInterface<TRefusalCase> {};

TEST_P(UndoRefusal, SaysWhyAndChangesNothing) {
  const TRefusalCase& c = GetParam();
  const std::string setup = c.Setup;
  // With the journal switched off on a new database, not even its tables are made. This differs
  // from the case below, where they exist already and the run leaves a row in them.
  if (setup == "journal off") {
    ASSERT_EQ(Import("T1", {"/ImportJournal-"}).ExitCode, 0);
    EXPECT_EQ(Db.Scalar("select count(*) from sqlite_master where name like 'TSYIMPORT%'"), "0");
  } else if (setup != "nothing") {
    ASSERT_EQ(Import("T1").ExitCode, 0);
  }
  if (setup == "newer run without journal") {
    // The second run takes number 2 and is recorded as NOJOURNAL. Without that row undo could not
    // know that the tables changed after run 1, and would take run 1 back from under the newer
    // rows.
    ASSERT_EQ(Import("T1", {"/ImportJournal-"}).ExitCode, 0);
    EXPECT_EQ(Db.Rows("select RUNID, STATE from TSYIMPORTRUN order by RUNID"),
              (std::vector<std::string>{"1|ENDED", "2|NOJOURNAL"}));
  }
  // Raises only the main version, so the database reads as IMPORTJOURNAL2.0 while the program
  // knows 1.0. The entries themselves stay as they were.
  if (setup == "newer journal")
    Db.Exec("update TSYDBCHANGELOG set DBVERSION = 2 where MODULE = 'ImportJournal'");
  if (setup == "undone") {
    ASSERT_EQ(UndoRun("LAST").ExitCode, 0);
  }
  // Taken after the setup, which imports and may already have undone a run, so only the refused
  // call is measured.
  const std::string before = Db.Dump();
  const ProcessResult r = UndoRun(c.Undo);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(FileLines("run.err"), std::vector<std::string>{c.Message});
  // On standard error too, in the terminal's UTF-8.
  EXPECT_NE(r.StdErr.find(QString::fromLatin1(c.Message).toUtf8().toStdString()), std::string::npos)
      << r.StdErr;
  EXPECT_EQ(Db.Dump(), before);
}

// Cases that share a setup show how LAST and a number differ. After an undo, "1" finds its run and
// says it is already undone, while LAST finds no run left. With a newer run that has no journal,
// LAST and "1" both end at run 1 and get the same answer, while "2" is told that it has no journal
// itself.
INSTANTIATE_TEST_SUITE_P(
    Inputs, UndoRefusal,
    ::testing::Values(
        TRefusalCase{"OlderThanARunWithoutJournal", "newer run without journal", "LAST",
                     "Import Nr. 2 ohne Journal ist neuer; Import Nr. 1 kann nicht mehr r\xFC"
                     "ckg\xE4ngig gemacht werden."},
        TRefusalCase{"OlderThanARunWithoutJournalByNumber", "newer run without journal", "1",
                     "Import Nr. 2 ohne Journal ist neuer; Import Nr. 1 kann nicht mehr r\xFC"
                     "ckg\xE4ngig gemacht werden."},
        TRefusalCase{"ARunWithoutJournal", "newer run without journal", "2",
                     "Import Nr. 2 hat kein Journal und kann nicht r\xFC"
                     "ckg\xE4ngig gemacht werden."},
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
                     "Ung\xFCltiger Wert f\xFCr Undo: \"zwei\" (erlaubt sind LAST oder eine "
                     "Importnummer)"},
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
  // "0" is a whole number but below the lowest allowed value of 1, and "zwei" is no number, so
  // both the range and the format are checked.
  for (const char* bad : {"0", "zwei"}) {
    EXPECT_EQ(Import("T1", {std::string("/JournalRuns=") + bad}).ExitCode, 2);
    // Uses at(0) because it throws when the file has no lines, which fails the test where an index
    // would read past the end.
    EXPECT_EQ(FileLines("run.err").at(0),
              std::string("JournalRuns=") + bad + ": erwartet wird eine ganze Zahl ab 1.");
  }
  EXPECT_EQ(Db.Dump(), before);
  // With a limit of 2, the third run is the first that has one too many, and run 1 is dropped.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Import("T1", {"/JournalRuns=2"}).ExitCode, 0);
  EXPECT_EQ(Db.Rows("select RUNID from TSYIMPORTRUN order by RUNID"),
            (std::vector<std::string>{"2", "3"}));
  // The entries have to go together with the run's row; left behind, they would belong to no
  // listed run.
  EXPECT_EQ(Db.Scalar("select count(*) from TSYIMPORTJOURNAL where RUNID = 1"), "0");
  // Takes back run 3 and then run 2. The loss of run 1 does not hinder the runs after it.
  ASSERT_EQ(UndoRun("LAST").ExitCode, 0);
  ASSERT_EQ(UndoRun("LAST").ExitCode, 0);
  // A dropped run gets the same answer as a number that never existed.
  const ProcessResult r = UndoRun("1");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(FileLines("run.err"),
            std::vector<std::string>{"Import Nr. 1 ist nicht im Importjournal."});
}

// The reset drops the old runs but not the numbering: the run that resets is number 2, although it
// is the only one left. The version row has to be there exactly once afterwards, neither lost nor
// doubled.
TEST_F(Undo, ResetSwitchStartsTheJournalAfresh) {
  ASSERT_EQ(Import("T1").ExitCode, 0);
  ASSERT_EQ(Import("T1", {"/RESET_ImportJournal+"}).ExitCode, 0);
  EXPECT_EQ(Db.Rows("select RUNID from TSYIMPORTRUN"), std::vector<std::string>{"2"});
  EXPECT_EQ(Db.Rows("select MODULE, DBVERSION, DBVERSIONSUB from TSYDBCHANGELOG where MODULE = "
                    "'ImportJournal'"),
            std::vector<std::string>{"ImportJournal|1|0"});
}

// ---------------------------------------------------------------- exact

// Rows the import deleted come back as the engine stored them: no code page,
// NULL apart from '', every bit of a real, text in a numeric column,
// integers beyond 2^53.
struct TExactCase {
  const char* Name;
  // Goes through Exec(), which cuts at each semicolon, so no value in these statements may contain
  // one.
  const char* Change;  // statements on the rows the import replaces, ";"-separated
};

class UndoExact : public Undo, public ::testing::WithParamInterface<TExactCase> {};

TEST_P(UndoExact, RestoresWhatTheEngineStored) {
  // The unusual values are set before the snapshot, as they are the state that undo has to
  // restore.
  Exec(GetParam().Change);
  const std::vector<std::string> before = Nutrition();
  ASSERT_EQ(Import("T1").ExitCode, 0);
  // Proves that the import really replaced something. If it had changed nothing, the last
  // comparison would hold without undo restoring a row.
  ASSERT_NE(Nutrition(), before);
  const ProcessResult r = UndoRun("LAST");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(Nutrition(), before);
}

// The numbers sit where a careless conversion shows. 0.1 + 0.2 is 0.30000000000000004 in a double
// and would turn into 0.3 if printed with 15 digits. 1e-310 lies below the smallest normal double.
// 9007199254740993 is 2^53 + 1, which a double rounds to 9007199254740992. SQLite keeps 'etwas' as
// text even in a numeric column, so the type has to be restored with the value.
INSTANTIATE_TEST_SUITE_P(
    Values, UndoExact,
    ::testing::Values(
        TExactCase{"TextBeyondTheCodePage",
                   "update tblrezept set bezeichnung = '\xC5\x81\xC3\xB3"
                   "d\xC5\xBA-Suppe \xF0\x9F\x8D\xB2 \xE2\x80\x93 \xC5\x91' where rezeptid = 50;"
                   "update tbllebensmittel set bezeichnung = 'K\xC3\xA4se \xE2\x82\xAC' "
                   "where lebensmittelcd = 'R1'"},
        TExactCase{"NullApartFromEmpty",
                   "update tblrezept set anleitung = NULL, bezeichnung = '' where rezeptid = 50;"
                   "update tbllebensmittel set bezeichnung = NULL where lebensmittelcd = 'R1';"
                   "update tblrezeptzutat set herkunftcd = '' where lfdnr = 20"},
        TExactCase{"RealToItsLastBit",
                   "update tblrezeptzutat set grammmenge = 0.30000000000000004 where lfdnr = 10;"
                   "update tblrezeptzutat set grammmenge = 1e-310 where lfdnr = 20;"
                   "insert into tblnaehrwert (herkunftcd, lebensmittelcd, wert, naehrwertcd) "
                   "values ('T1', 'R1', 0.1 + 0.2, 'ZE'), ('T1', 'R1', -123456.78901234567, 'ZF')"},
        TExactCase{"TextInANumericColumn",
                   "update tblrezeptzutat set grammmenge = 'etwas' where lfdnr = 20;"
                   "update tblrezept set portionen = 'vier' where rezeptid = 50"},
        TExactCase{"IntegerBeyond2To53",
                   "update tblrezept set portionen = 9007199254740993 where rezeptid = 50;"
                   "update rezhatkat set rezkategorieid = 100 where rezeptid = 50"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A trigger of the database changes a row after the statement that wrote it:
// the row the statement gives back is not the row stored. Undo still takes
// the run back, into a new origin so the trigger meets only the run's rows.
struct TTriggerCase {
  const char* Name;
  // Goes to Db.Exec whole, since the semicolon inside a trigger body would be cut by Exec().
  const char* Trigger;
};

class UndoAfterTrigger : public Undo, public ::testing::WithParamInterface<TTriggerCase> {};

TEST_P(UndoAfterTrigger, TakesBackTheRowsAsTheTriggerLeftThem) {
  // Stays in the database during the undo too, so it is part of both the import and the way back.
  Db.Exec(GetParam().Trigger);
  const std::vector<std::string> before = Nutrition();
  ASSERT_EQ(Import("T9").ExitCode, 0);
  // Makes sure that the run wrote rows under T9, the origin most of the triggers look for.
  ASSERT_NE(Db.Scalar("select count(*) from tbllebensmittel where herkunftcd = 'T9'"), "0");
  const ProcessResult r = UndoRun("LAST");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(Nutrition(), before);
}

// SQLite's RETURNING gives the row as it was before AFTER triggers ran, so a checksum made from it
// would not match the table. The cases differ in what is hit: the row just written, a food row
// written earlier by another statement, or a row that is gone altogether. The link trigger leaves
// out recipe 50, so that the fixture's own row stays untouched.
INSTANTIATE_TEST_SUITE_P(
    Values, UndoAfterTrigger,
    ::testing::Values(
        TTriggerCase{"FoodRowAfterItsInsert",
                     "create trigger t after insert on tbllebensmittel when new.herkunftcd = 'T9' "
                     "begin update tbllebensmittel set bezeichnung = bezeichnung || ' (neu)' "
                     "where rowid = new.rowid; end"},
        TTriggerCase{"NutrientRowAfterItsInsert",
                     "create trigger t after insert on tblnaehrwert when new.herkunftcd = 'T9' "
                     "begin update tblnaehrwert set wert = wert * 2 where rowid = new.rowid; end"},
        TTriggerCase{"FoodRowAfterANutrient",
                     "create trigger t after insert on tblnaehrwert when new.herkunftcd = 'T9' "
                     "begin update tbllebensmittel set bezeichnung = 'gepr\xC3\xBC"
                     "ft' where herkunftcd = new.herkunftcd and lebensmittelcd = "
                     "new.lebensmittelcd; end"},
        TTriggerCase{"NutrientRowDeletedAfterItsInsert",
                     "create trigger t after insert on tblnaehrwert when new.naehrwertcd = 'VC' "
                     "begin delete from tblnaehrwert where rowid = new.rowid; end"},
        TTriggerCase{"CategoryLinkAfterItsInsert",
                     "create trigger t after insert on rezhatkat begin update rezhatkat set "
                     "rezkategorieid = 100 where rowid = new.rowid and rezeptid <> 50; end"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A trigger that only refuses changes no row: the rows still come back with
// the statements that write them, and none is read again.
TEST_F(Undo, ATriggerThatOnlyRefusesLeavesTheRowsComingBack) {
  // The name contains "updates" although the body changes nothing, so a plain search of the
  // trigger's text for that word would take it for one that alters rows. The import writes no
  // negative value, and the trigger therefore never refuses here.
  Db.Exec(
      "create trigger updates_refused before insert on tblnaehrwert when new.wert < 0 "
      "begin select raise(abort, 'negativ'); end");
  const std::string trace = Db.Dir().File("trace.sql");
  ASSERT_EQ(Import("T9", {"/SQLTrace=" + trace}).ExitCode, 0);
  const std::string text = testsupport::ReadFile(trace);
  // Shows that the nutrients went in through an insert; the next check shows that the trace holds
  // inserts that return their rows.
  EXPECT_NE(text.find("INSERT INTO tblnaehrwert (herkunftcd, lebensmittelcd, wert, naehrwertcd) "
                      "VALUES ('T9', 'A100',"),
            std::string::npos);
  EXPECT_NE(text.find("RETURNING *;"), std::string::npos);
  // Reading rows back would appear in the trace as a select with the table name in brackets.
  // Neither table the import filled may show up that way.
  EXPECT_EQ(text.find("from [tbllebensmittel]"), std::string::npos) << text;
  EXPECT_EQ(text.find("from [tblnaehrwert]"), std::string::npos) << text;
  ASSERT_EQ(UndoRun("LAST").ExitCode, 0);
}

// ---------------------------------------------------------------- only the run's rows

// A recipe replaces whatever its code held, however little of a food or a
// recipe that was, and keeps rows someone left under its new key; undo
// brings back the state before.
struct TPartCase {
  const char* Name;
  const char* Change;  // statements on the fixture's R1, ";"-separated
  // Run as a query whose result must be 1. A nullptr means that the case left no rows under the
  // new key, and the check is skipped.
  const char* Kept;    // a count of rows that must stay, or nullptr
};

class ReplacedInPart : public Undo, public ::testing::WithParamInterface<TPartCase> {};

TEST_P(ReplacedInPart, LeavesOnlyTheNewRecipeUnderItsCode) {
  Exec(GetParam().Change);
  const std::vector<std::string> before = Nutrition();
  ASSERT_EQ(Import("T1").ExitCode, 0);
  // A single result row with value 1 says two things: only one recipe is left under the code R1,
  // and its key is no longer 50.
  EXPECT_EQ(Db.Rows("select rezeptid <> 50 from tblrezept where lebensmittelcd = 'R1'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(Db.Rows("select herkunftcd || '|' || bezeichnung from tbllebensmittel where "
                    "lebensmittelcd = 'R1'"),
            std::vector<std::string>{"T1|Eintopf"});
  // Counts cannot be negative, so a sum of 0 means that each of the three is 0: no old nutrients,
  // ingredients or links remain.
  EXPECT_EQ(Db.Scalar("select (select count(*) from tblnaehrwert where lebensmittelcd = 'R1') + "
                      "(select count(*) from tblrezeptzutat where rezeptid = 50) + "
                      "(select count(*) from rezhatkat where rezeptid = 50)"),
            "0");
  if (GetParam().Kept) {
    EXPECT_EQ(Db.Scalar(GetParam().Kept), "1");
  }
  const ProcessResult r = UndoRun("LAST");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(Nutrition(), before);
}

// The first group takes away or adds parts of R1, so that the import cannot rely on a recipe row,
// a food row or ingredients being there to notice what it has to replace. The last two cases put
// rows under key 51, the one the new R1 gets after the fixture's 50; they belong to someone else
// and have to outlive both the import and the undo.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplacedInPart,
    ::testing::Values(
        TPartCase{"AFoodWithNutrients",
                  "delete from tblrezeptzutat where rezeptid = 50;"
                  "delete from rezhatkat where rezeptid = 50;delete from tblrezept;"
                  "insert into tblnaehrwert (herkunftcd, lebensmittelcd, wert, naehrwertcd) "
                  "values ('T1', 'R1', 1.5, 'ZE')",
                  nullptr},
        TPartCase{"NutrientsBesideTheRecipe",
                  "insert into tblnaehrwert (herkunftcd, lebensmittelcd, wert, naehrwertcd) "
                  "values ('T1', 'R1', 1.5, 'ZE')",
                  nullptr},
        TPartCase{"ARecipeWithoutItsFoodRow",
                  "delete from tbllebensmittel where lebensmittelcd = 'R1'", nullptr},
        TPartCase{"ARecipeWithoutLinks", "delete from rezhatkat", nullptr},
        TPartCase{"ARecipeWithoutIngredients", "delete from tblrezeptzutat", nullptr},
        TPartCase{"OnlyTheRecipeRow",
                  "delete from tbllebensmittel where lebensmittelcd = 'R1';"
                  "delete from rezhatkat;delete from tblrezeptzutat",
                  nullptr},
        TPartCase{"ALinkUnderTheNewKey",
                  "insert into rezhatkat (rezeptid, rezkategorieid) values (51, 100)",
                  "select count(*) from rezhatkat where rezeptid = 51 and rezkategorieid = 100"},
        TPartCase{"AnIngredientUnderTheNewKey",
                  "insert into tblrezeptzutat (lfdnr, herkunftcd, lebensmittelcd, grammmenge, "
                  "rezeptid) values (10, 'ALT', 'C300', 1, 51)",
                  "select count(*) from tblrezeptzutat where rezeptid = 51 and herkunftcd = "
                  "'ALT'"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A delete goes only to a table that holds rows under the recipe's code: the
// fixture's R1 has a food row, a recipe, ingredients and a link, and no
// nutrient rows; R2 is new and deletes nothing.
TEST_F(Undo, ARecipeDeletesOnlyWhereItsCodeHasRows) {
  const std::string trace = Db.Dir().File("trace.sql");
  ASSERT_EQ(Import("T1", {"/SQLTrace=" + trace}).ExitCode, 0);
  std::vector<std::string> deletes;
  // Keeps only the part before the condition: "delete from rezhatkat where ..." is stored as
  // "delete from rezhatkat". Lines that do not begin with a delete are passed over.
  for (const std::string& line : testsupport::ReadLines(trace))
    if (line.rfind("delete from", 0) == 0) deletes.push_back(line.substr(0, line.find(" where")));
  // The order and the double blanks are compared as well, being part of the statements. The recipe
  // row goes last, after the links and ingredients that refer to it. A delete on tblnaehrwert, or
  // a second one on any table for R2, would make the list longer.
  EXPECT_EQ(deletes,
            (std::vector<std::string>{"delete from  tbllebensmittel", "delete from rezhatkat",
                                      "delete from  tblrezeptzutat", "delete from  tblrezept"}));
}

// Rows someone left under the recipe key the run then took are not the run's.
TEST_F(Undo, RowsLeftUnderTheKeyTheRunTookStay) {
  // Two equal rows on purpose: undo has to leave both, so it may neither delete by the key 51
  // alone nor treat equal rows as one.
  Db.Exec(
      "insert into tblrezeptzutat (lfdnr, herkunftcd, lebensmittelcd, grammmenge, rezeptid) "
      "values (10, 'ALT', 'C300', 1, 51), (10, 'ALT', 'C300', 1, 51)");
  Db.Exec("insert into rezhatkat (rezeptid, rezkategorieid) values (51, 100)");
  const std::vector<std::string> before = Nutrition();
  ASSERT_EQ(Import("T1").ExitCode, 0);
  // Without this the test could pass for the wrong reason: if the run had taken another key, the
  // foreign rows would never have been in its way.
  ASSERT_EQ(Db.Scalar("select rezeptid from tblrezept where lebensmittelcd = 'R1'"), "51");
  const ProcessResult r = UndoRun("LAST");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(Nutrition(), before);
}

// A replaced recipe whose rows repeat a key (two equal category links, two
// ingredients with one number) comes back whole, and the figures count each
// table's rows once.
TEST_F(Undo, RepeatedKeysOfAReplacedRecipeComeBack) {
  // Makes the link of recipe 50 double, and the next statement gives both ingredients the number
  // 10, so neither table has a key left that names a single row.
  Db.Exec("insert into rezhatkat (rezeptid, rezkategorieid) values (50, 100)");
  Db.Exec("update tblrezeptzutat set lfdnr = 10 where rezeptid = 50");
  const std::vector<std::string> before = Nutrition();
  ASSERT_EQ(Import("T1").ExitCode, 0);
  const ProcessResult r = UndoRun("LAST");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  // Two links and two ingredients are two rows each. Counting all rows of a key once for each row
  // that carries it would give 4.
  EXPECT_NE(r.StdOut.find("wiederhergestellt tbllebensmittel 1, tblrezept 1, tblrezeptzutat 2, "
                          "rezhatkat 2\n"),
            std::string::npos)
      << r.StdOut;
  EXPECT_EQ(Nutrition(), before);
}

// An export that names a recipe twice: the run replaced its own rows, undo
// counts what it changed in the end.
TEST_F(Undo, TheResultGivesNetFigures) {
  // The appended record writes R2 a second time, so the run deletes the R2 rows it had written
  // itself a moment earlier.
  testsupport::WriteFile(
      Source, std::string(programrun::kExport) + "RR R2\r\nbz 2 Brot neu\r\nzt C300 30\r\n@\r\n");
  const std::vector<std::string> before = Nutrition();
  ASSERT_EQ(Import("T1").ExitCode, 0);
  const ProcessResult r = UndoRun("LAST");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  // The first version of R2 shows up on neither side, as it existed neither before nor after the
  // run. Three foods go (A100, R1, R2) and two recipes, not three; what comes back is only the
  // fixture's R1 with its two ingredients and one link.
  EXPECT_EQ(
      r.StdOut,
      "Import Nr. 1 r\xC3\xBC"
      "ckg\xC3\xA4ngig gemacht: entfernt katrezkategorie 2, tbllebensmittel 3, tblnaehrwert 6, "
      "tblrezept 2, tblrezeptzutat 2, rezhatkat 2; wiederhergestellt "
      "tbllebensmittel 1, tblrezept 1, tblrezeptzutat 2, rezhatkat 1\n");
  EXPECT_EQ(Nutrition(), before);
}

// ---------------------------------------------------------------- what uses a row

// Rows made after the import that refer to a row undo would delete: undo
// names each and changes nothing.
TEST_F(Undo, RowsThatStillUseTheRunsRowsAreConflicts) {
  ASSERT_EQ(Import("T1").ExitCode, 0);
  // Each statement refers to the run's rows in another way: as an ingredient, as the code of a
  // recipe, as a nutrient of the food, and as a category link. Recipe 60 uses A100 in two
  // ingredient rows.
  Exec(
      "insert into tblrezept (rezeptid, bezeichnung, herkunftcd, lebensmittelcd) values "
      "(60, 'Mein Rezept', 'ALT', 'EIGEN'), (61, 'Zweites', 'T1', 'A100');"
      "insert into tblrezeptzutat (lfdnr, herkunftcd, lebensmittelcd, grammmenge, rezeptid) "
      "values (10, 'T1', 'A100', 50, 60), (20, 'T1', 'A100', 5, 60);"
      "insert into tblnaehrwert (herkunftcd, lebensmittelcd, naehrwertcd, wert) values "
      "('T1', 'A100', 'MNA', 7);"
      "insert into rezhatkat (rezeptid, rezkategorieid) select 60, rezkategorieid from "
      "katrezkategorie where bezeichnung = 'Neu'");
  const std::string before = Db.Dump();
  const ProcessResult r = UndoRun("LAST");
  EXPECT_EQ(r.ExitCode, 2);
  // Recipe 60 is named once for the food in spite of its two ingredient rows, and once more for
  // the category. The four conflicts come in a single line, so one attempt shows them together.
  EXPECT_EQ(FileLines("run.err"),
            std::vector<std::string>{
                "Import Nr. 1 kann nicht r\xFC"
                "ckg\xE4ngig gemacht werden, nichts wurde ge\xE4ndert: Lebensmittel T1/A100 wird "
                "noch verwendet (Rezept 60 \"Mein Rezept\"); Lebensmittel T1/A100 wird noch "
                "verwendet (Rezept 61 \"Zweites\"); Kategorie Neu wird noch verwendet (Rezept 60 "
                "\"Mein Rezept\"); Lebensmittel T1/A100 wird noch verwendet (N\xE4hrwert MNA)"});
  EXPECT_EQ(Db.Dump(), before);
}

// A recipe under an origin the run created stops the undo, unlike a mere food row, which only
// makes the origin stay.
TEST_F(Undo, RecipesOfAnOriginTheRunCreatedAreConflicts) {
  ASSERT_EQ(Import("NEU").ExitCode, 0);
  Db.Exec(
      "insert into tblrezept (rezeptid, bezeichnung, herkunftcd, lebensmittelcd) values "
      "(70, 'Eigenes', 'NEU', 'X1')");
  const std::string before = Db.Dump();
  const ProcessResult r = UndoRun("LAST");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(FileLines("run.err"),
            std::vector<std::string>{"Import Nr. 1 kann nicht r\xFC"
                                     "ckg\xE4ngig gemacht werden, nichts wurde ge\xE4ndert: "
                                     "Herkunft NEU wird noch verwendet (Rezept 70 \"Eigenes\")"});
  EXPECT_EQ(Db.Dump(), before);
}

// ---------------------------------------------------------------- a forged journal

// A damaged or forged entry cannot make undo act outside its run: undo names
// the entry, exits with 2 and changes nothing.
struct TForgedCase {
  const char* Name;
  const char* Table;
  const char* Action;
  const char* Key;   // ROWKEY; "{sum}" of the rows of Rows is filled in
  // Left empty when the case needs no matching rows; the entry then gets a count of 1 and a
  // checksum of zeros.
  const char* Rows;  // where clause on Table whose rows give count and checksum
  const char* Data;  // ROWDATA
  // The part after the fixed beginning that names the damaged run, in the single-byte form of
  // run.err.
  const char* Detail;
};

class UndoForged : public Undo, public ::testing::WithParamInterface<TForgedCase> {
 protected:
  // The test process opens a connection itself to compute checksums, so the log unit is set up
  // here, once for the suite and not for each case.
  static void SetUpTestSuite() { InitLogUnit(); }
  static void TearDownTestSuite() { DoneLogUnit(); }
};

TEST_P(UndoForged, IsRefusedAsDamaged) {
  const TForgedCase& c = GetParam();
  // Inserted before the import, so it is certain not to be the run's own. Several cases aim their
  // entry at this recipe 70 or at its origin ALT.
  Db.Exec(
      "insert into tblrezept (rezeptid, bezeichnung, herkunftcd, lebensmittelcd) values "
      "(70, 'Fremd', 'ALT', 'X1')");
  ASSERT_EQ(Import("T1").ExitCode, 0);
  std::string count = "1", sum = "0000000000000000";
  // Count and checksum are taken from the real rows, so the entry agrees with the table. The
  // refusal then has to come from the check that the rows belong to the run, as a checksum
  // comparison would let the entry pass.
  if (*c.Rows) {
    TADOConnection connection;
    connection.SetConnectionString(Db.ConnectionString());
    connection.Open();
    const std::vector<journal::TRow> rows = journal::ReadRows(connection, c.Table, c.Rows);
    count = std::to_string(rows.size());
    sum = journal::Checksum(rows);
  }
  // Sequence number 1000 lies beyond what this small import writes, so it cannot clash with a real
  // entry, and it is the number the messages name. The texts are put into the statement between
  // quotes as they are, so a case may not contain a single quote.
  Db.Exec(
      "insert into TSYIMPORTJOURNAL (RUNID, SEQ, ACTION, TABLENAME, LABEL, ROWKEY, ROWCNT, "
      "CHECKSUM, ROWDATA) values (1, 1000, '" +
      std::string(c.Action) + "', '" + c.Table + "', 'Gef\xC3\xA4lscht', '" + c.Key + "', " +
      count + ", '" + sum + "', '" + c.Data + "')");
  const std::string before = Db.Dump();
  const ProcessResult r = UndoRun("LAST");
  EXPECT_EQ(r.ExitCode, 2);
  const std::vector<std::string> errors = FileLines("run.err");
  // Stops the test before errors[0] is read from an empty list, and also demands that a single
  // line explains the refusal.
  ASSERT_EQ(errors.size(), 1u) << r.StdErr;
  EXPECT_EQ(errors[0], std::string("Das Importjournal von Import Nr. 1 ist besch\xE4"
                                   "digt: ") +
                           c.Detail)
      << errors[0];
  EXPECT_EQ(Db.Dump(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, UndoForged,
    ::testing::Values(
        TForgedCase{"KeyOfAnotherOrigin", "tblrezept", "I", "herkunftcd=S:ALT",
                    "herkunftcd = 'ALT'", "",
                    "Eintrag 1000 (tblrezept) nennt Zeilen au\xDF"
                    "erhalb des Imports: herkunftcd=U:ALT."},
        TForgedCase{"RecipeOfAnotherOriginWithItsChecksum", "tblrezept", "I", "rezeptid=I:70",
                    "rezeptid = 70", "",
                    "Eintrag 1000 (tblrezept) nennt ein Rezept einer anderen Herkunft."},
        TForgedCase{"CategoryNoImportCreated", "katrezkategorie", "I", "rezkategorieid=I:100",
                    "rezkategorieid = 100", "",
                    "Eintrag 1000 (katrezkategorie) nennt eine Kategorie, die kein Import "
                    "angelegt hat."},
        TForgedCase{"StatementAsTableName", "rezhatkat; DROP TABLE katnaehrwert; --", "I",
                    "rezeptid=I:51", "", "",
                    "Eintrag 1000 nennt die Tabelle \"rezhatkat; DROP TABLE katnaehrwert; --\", "
                    "in die kein Import schreibt."},
        TForgedCase{"LinksOfAnotherRecipe", "rezhatkat", "I", "rezeptid=I:70", "rezeptid = 70", "",
                    "Eintrag 1000 (rezhatkat) nennt Zeilen au\xDF"
                    "erhalb des Imports: rezeptid=I:70."},
        TForgedCase{"StatementAsColumnName", "tblrezept", "D", "", "",
                    "rezeptid=I:71;herkunftcd=S:T1;bezeichnung) select * from tblrezept --=I:1",
                    "Eintrag 1000 nennt die Spalte \"bezeichnung) select * from tblrezept --\", "
                    "die tblrezept nicht (oder zweimal) hat."},
        TForgedCase{"RowOfAnotherOrigin", "tbllebensmittel", "D", "", "",
                    "herkunftcd=S:ALT;lebensmittelcd=S:NEU9",
                    "Eintrag 1000 (tbllebensmittel) nennt Zeilen au\xDF"
                    "erhalb des Imports: herkunftcd=U:ALT;lebensmittelcd=U:NEU9."},
        TForgedCase{"Unreadable", "tblrezept", "D", "", "", "rezeptid=Q:1",
                    "Eintrag 1000 ist nicht lesbar (Damaged journal text: unknown value type Q)."},
        TForgedCase{"UnknownAction", "tblrezept", "X", "", "", "",
                    "Eintrag 1000 hat die unbekannte Art \"X\"."}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------- a run still going

// A run that goes on holds its mark (here held by the test for run 1): undo
// refuses it, and another run's retention keeps its journal. Once the mark
// is gone (the run was killed) the run is undone as before.
TEST_F(Undo, ARunStillGoingIsNotUndoneNorPruned) {
  const std::vector<std::string> initial = Nutrition();
  ASSERT_EQ(Import("T1").ExitCode, 0);
  // The import has ended already, so its row is set back to look like a run at work. The state
  // alone does not protect it; the lock below does.
  Db.Exec("update TSYIMPORTRUN set STATE = 'RUNNING' where RUNID = 1");
  const std::string entries = Db.Scalar("select count(*) from TSYIMPORTJOURNAL where RUNID = 1");
  {
    // The byte's number is the run's number, in a file beside the database. The lock lasts until
    // the end of this block, and the undo after the block depends on it being released.
    TByteLock alive(Db.Path() + "-importruns", 1);
    const std::string before = Db.Dump();
    ProcessResult r = UndoRun("LAST");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(FileLines("run.err"),
              std::vector<std::string>{"Import Nr. 1 l\xE4uft noch und kann erst nach seinem Ende "
                                       "r\xFC"
                                       "ckg\xE4ngig gemacht werden."});
    EXPECT_EQ(Db.Dump(), before);
    // A shorter run meanwhile, keeping one journal: the one of run 1 stays.
    testsupport::WriteFile(Source, "RG 1\r\nrg Suppen\r\n@\r\n");
    // A limit of 1 would normally drop run 1 as soon as run 2 is recorded. Its entries are counted
    // against the number taken before, so a partial loss would show too.
    ASSERT_EQ(Import("T1", {"/JournalRuns=1"}).ExitCode, 0);
    EXPECT_EQ(Db.Scalar("select count(*) from TSYIMPORTJOURNAL where RUNID = 1"), entries);
    EXPECT_EQ(Db.Rows("select RUNID, STATE from TSYIMPORTRUN order by RUNID"),
              (std::vector<std::string>{"1|RUNNING", "2|ENDED"}));
    // Run 2 can be taken back while run 1 still holds its mark. It also clears the way, since run
    // 1 is refused as long as a newer run stands.
    ASSERT_EQ(UndoRun("LAST").ExitCode, 0);
  }
  // Killed: no mark.
  const ProcessResult r = UndoRun("1");
  // The row still said RUNNING when this undo began, so it is the missing lock, not the stored
  // state, that lets it proceed.
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(Db.Rows("select STATE from TSYIMPORTRUN order by RUNID"),
            (std::vector<std::string>{"UNDONE", "UNDONE"}));
  EXPECT_EQ(Nutrition(), initial);
}

// The real program holds the mark while it writes: an undo meanwhile is
// refused, and the run's end writes ENDED.
TEST_F(Undo, TheProgramMarksItsRunAsGoingOn) {
  // Three thousand foods keep the import busy long enough for the loop below to catch it at work.
  std::string text = "RG 1\r\nrg Suppen\r\n@\r\n";
  for (int i = 0; i < 3000; ++i)
    text += "ER G" + std::to_string(i) + "\r\nna Gemuese_" + std::to_string(i) +
            "\r\nnw ZE 1,5_g\r\nnw VC 12_mg\r\n@\r\n";
  testsupport::WriteFile(Source, text);
  // Started directly and not through Import(), which returns only when the program has ended; here
  // the test has to act while it runs.
  QProcess import;
  import.setProgram(QString::fromStdString(testsupport::ProgramPath()));
  QStringList args;
  for (const std::string& a :
       std::vector<std::string>{"/AutoStart=Y", "/[DATA].Provider=Provider=SQLite",
                                "/[DATA].Server=Data Source=" + Db.Path(), "/Source=" + Source,
                                "/Destination=T1", "/ReportFile=" + Db.Dir().File("import.txt")})
    args << QString::fromStdString(a);
  import.setArguments(args);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Keeps the program's settings inside the test's own folder, away from those of the user who
  // runs the tests.
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(Db.Dir().File("config")));
  env.insert("LC_NUMERIC", "de_DE.UTF-8");
  import.setProcessEnvironment(env);
  import.start();
  ASSERT_TRUE(import.waitForStarted());
  bool seenGoing = false;
  // Ends when the run has been seen or the process is over, so a quick or failed import cannot
  // hang it. waitForFinished(20) is the pause between looks and also lets QProcess notice the end,
  // as no event loop runs here.
  while (!seenGoing && import.state() != QProcess::NotRunning) {
    import.waitForFinished(20);
    // The order matters: selecting from the journal table before it exists would be an error, so
    // its presence is asked first and && stops there. Entries show up only once committed, and the
    // lock on byte 1 then tells that run 1 is still going.
    seenGoing =
        Db.Scalar("select count(*) from sqlite_master where name = 'TSYIMPORTJOURNAL'") == "1" &&
        Db.Scalar("select count(*) from TSYIMPORTJOURNAL") != "0" &&
        ByteLocked(Db.Path() + "-importruns", 1);
  }
  if (seenGoing) {
    const ProcessResult r = UndoRun("LAST");
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.StdErr.find("Import Nr. 1 l\xC3\xA4uft noch"), std::string::npos) << r.StdErr;
  }
  ASSERT_TRUE(import.waitForFinished(600000));
  ASSERT_EQ(import.exitCode(), 0);
  EXPECT_TRUE(seenGoing) << "the run ended before it was seen going on";
  // The mark must be gone once the program has ended, or no later undo could take the run back.
  EXPECT_FALSE(ByteLocked(Db.Path() + "-importruns", 1));
  EXPECT_EQ(Db.Scalar("select STATE from TSYIMPORTRUN"), "ENDED");
  EXPECT_EQ(UndoRun("LAST").ExitCode, 0);
}

// ---------------------------------------------------------------- see it first

TEST_F(Undo, ADryRunShowsWhatUndoWouldDoAndKeepsNothing) {
  ASSERT_EQ(Import("T1").ExitCode, 0);
  const std::string before = Db.Dump();
  ProcessResult r = RunProgram({"/Undo=LAST", "/DryRun+"});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  // rfind with position 0 tests only the very start of the text, so the result is 0 exactly when
  // the output begins with the trial-run notice.
  EXPECT_EQ(r.StdOut.rfind("Probelauf (nichts gespeichert). Import Nr. 1 r\xC3\xBC"
                           "ckg\xC3\xA4ngig gemacht: entfernt katrezkategorie 2, ",
                           0),
            0u)
      << r.StdOut;
  EXPECT_EQ(Db.Dump(), before);
  // Every conflict, not only the first ones.
  Db.Exec("update tblnaehrwert set wert = wert + 1 where lebensmittelcd = 'A100'");
  // Together with the statement before it and the three after it, this touches five tables the
  // import wrote to, so that more conflicts arise than a shortened message would list.
  Db.Exec("delete from rezhatkat");
  Db.Exec("update katrezkategorie set notiz = 'x'");
  Db.Exec("update tblrezeptzutat set grammmenge = 1");
  Db.Exec("update tblrezept set portionen = 9");
  const std::string changed = Db.Dump();
  r = RunProgram({"/Undo=1", "/DryRun+"});
  EXPECT_EQ(r.ExitCode, 2);
  const std::vector<std::string> errors = FileLines("run.err");
  ASSERT_EQ(errors.size(), 1u);
  // The message has to be complete in a dry run, with no closing remark that stands for further
  // conflicts.
  EXPECT_EQ(errors[0].find(" weitere"), std::string::npos) << errors[0];
  // Conflicts are separated by semicolons, so at least 5 of them mean at least 6 conflicts.
  EXPECT_GE(std::count(errors[0].begin(), errors[0].end(), ';'), 5) << errors[0];
  EXPECT_EQ(Db.Dump(), changed);
}

// ---------------------------------------------------------------- clear words

TEST_F(Undo, AnEmptyValueIsRefusedAndNothingImported) {
  const std::string before = Db.Dump();
  // The switch is given together with everything a normal import needs. An empty value must not
  // count as a missing switch, or the program would import where an undo was asked for.
  const ProcessResult r = Import("T1", {"/Undo="});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(FileLines("run.err"),
            std::vector<std::string>{"Ung\xFCltiger Wert f\xFCr Undo: \"\" (erlaubt sind LAST oder "
                                     "eine Importnummer)"});
  EXPECT_EQ(Db.Dump(), before);
}

// An error of the database during undo: a German first line, then the
// engine's text; nothing changed.
TEST_F(Undo, ADatabaseErrorIsNamedInGerman) {
  ASSERT_EQ(Import("T1").ExitCode, 0);
  // Created after the import, so only the undo meets it: putting back the replaced recipe needs an
  // insert into tblrezept, which is refused in mid-undo.
  Db.Exec(
      "create trigger nein before insert on tblrezept begin select raise(abort, 'gesperrt'); "
      "end");
  const std::string before = Db.Dump();
  const ProcessResult r = UndoRun("LAST");
  EXPECT_EQ(r.ExitCode, 2);
  const std::vector<std::string> errors = FileLines("run.err");
  // Checked before errors[0] is used; the second line is needed because the engine's own text
  // follows the German one.
  ASSERT_GE(errors.size(), 2u) << r.StdErr;
  EXPECT_EQ(errors[0],
            "Import Nr. 1 konnte nicht r\xFC"
            "ckg\xE4ngig gemacht werden: gesperrt");
  EXPECT_NE(r.StdErr.find("gesperrt"), std::string::npos);
  // Whatever undo had changed before the refused insert has to be rolled back with it.
  EXPECT_EQ(Db.Dump(), before);
}

// A run that never ended shows what its journal holds.
TEST_F(Undo, AKilledRunIsListedWithItsJournaledRows) {
  // TImportUndo is used inside the test process here, not through the program, so the units it
  // needs are started by hand and ended in reverse order below.
  InitLogUnit();
  InitVersionUnit();
  ASSERT_EQ(Import("T1").ExitCode, 0);
  // Makes a finished run look like one that was killed. With the totals set to NULL, the figures
  // checked below can only come from the journal's entries.
  Db.Exec(
      "update TSYIMPORTRUN set STATE = 'RUNNING', ENDED = NULL, CATEGORIESNEW = NULL, FOODSNEW = "
      "NULL, RECIPESNEW = NULL, RECIPESREPLACED = NULL, INGREDIENTS = NULL");
  {
    // The block closes the connection before the units are shut down.
    TADOConnection connection;
    connection.SetConnectionString(Db.ConnectionString());
    connection.Open();
    const std::vector<TJournalRun> runs = TImportUndo(&connection).Runs();
    ASSERT_EQ(runs.size(), 1u);
    // The state says RUNNING but nobody holds the run's mark, so it is shown as broken off and not
    // as going on.
    EXPECT_EQ(runs[0].StateText(), "abgebrochen");
    EXPECT_EQ(runs[0].Summary.CategoriesNew, 2);
    EXPECT_EQ(runs[0].Summary.FoodsNew, 1);
    EXPECT_EQ(runs[0].Summary.RecipesNew, 1);
    EXPECT_EQ(runs[0].Summary.RecipesReplaced, 1);
    EXPECT_EQ(runs[0].Summary.Ingredients, 2);
  }
  DoneVersionUnit();
  DoneLogUnit();
}

}  // namespace
