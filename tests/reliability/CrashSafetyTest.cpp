// The unattended import killed at random moments, and ended by a full disk:
// the database stays sound, and running the import again reaches exactly the
// content of one clean run.
//
// The kill moments come from a seed printed at the start; set
// IMPORTDGEPC_CRASH_SEED to replay a failed run.
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>

#include "NutritionDb.h"
#include "ReliabilitySupport.h"
#include "TestSupport.h"

using testsupport::NutritionDb;
using testsupport::ReadFile;

namespace {

constexpr int kTrials = 24;

unsigned CrashSeed() {
  if (const char* s = std::getenv("IMPORTDGEPC_CRASH_SEED"))
    return static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  return std::random_device{}();
}

reliability::TImportRun RunOn(const NutritionDb& db, const std::string& source) {
  reliability::TImportRun run;
  run.Source = source;
  run.Origin = "T1";
  run.DbPath = db.Path();
  run.ReportBase = db.Dir().File("run");
  return run;
}

// The run under a file size limit of limit blocks of 512 bytes (ulimit -f of
// /bin/sh), a full disk at that size; the signal is ignored, so that writes
// beyond it fail instead.
testsupport::ProcessResult RunWithFileLimit(const NutritionDb& db,
                                            const reliability::TImportRun& run, int limit) {
  std::vector<std::string> args = {
      "-c", "trap '' XFSZ; ulimit -f " + std::to_string(limit) + "; exec \"$0\" \"$@\"",
      testsupport::ProgramPath()};
  for (const std::string& a : run.Args()) args.push_back(a);
  return testsupport::RunProcess("/bin/sh", args, reliability::ImportEnv(db.Dir().File("config")));
}

// Kills the run once it has written lines status lines (0: right after its
// start) and waits for its end; false when it ended by itself first. Progress, not time, places the
// kill, so that a machine busy with other work does not make the kills miss the run.
bool KillAfterLines(QProcess& p, int lines) {
  QByteArray out;
  while (out.count('\n') < lines && p.state() == QProcess::Running) {
    p.waitForReadyRead(100);
    out += p.readAllStandardOutput();
  }
  if (p.state() != QProcess::Running) return false;
  p.kill();  // SIGKILL
  return p.waitForFinished(60000);
}

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    Source = Dir.File("export.txt");
    reliability::GenerateExport(Source, 200, 50, 11, "");
    // The reference: one clean run on a fresh database.
    const testsupport::ProcessResult r =
        reliability::RunImport(RunOn(Reference, Source), Reference.Dir().File("config"));
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    CleanRunLines = static_cast<int>(std::count(r.StdOut.begin(), r.StdOut.end(), '\n'));
    Expected = reliability::Content(Reference);
    ExpectedMissing = ReadFile(Reference.Dir().File("run.mis"));
    ASSERT_GT(Expected["tblnaehrwert"].size(), 5000u);
    ASSERT_GT(Expected["tblrezeptzutat"].size(), 200u);
  }

  // Runs the import again to its end and compares with the reference.
  void ExpectRepairedByRerun(const NutritionDb& db, const std::string& trial) {
    const testsupport::ProcessResult r =
        reliability::RunImport(RunOn(db, Source), db.Dir().File("config"));
    ASSERT_EQ(r.ExitCode, 0) << trial << "\n" << r.StdErr.substr(0, 2000);
    const reliability::TContent content = reliability::Content(db);
    for (const auto& [table, rows] : Expected)
      EXPECT_TRUE(content.at(table) == rows)
          << trial << ": " << table << " differs from a clean run (" << content.at(table).size()
          << " rows instead of " << rows.size() << ")";
    EXPECT_EQ(ReadFile(db.Dir().File("run.mis")), ExpectedMissing) << trial;
    EXPECT_EQ(reliability::KeyProblems(db), std::vector<std::string>{}) << trial;
    EXPECT_EQ(reliability::IntegrityCheck(db), "ok") << trial;
  }

  testsupport::TempDir Dir;
  std::string Source;
  NutritionDb Reference;
  int CleanRunLines = 0;  // status lines of a whole run
  reliability::TContent Expected;
  std::string ExpectedMissing;
};

TEST_F(CrashSafety, KilledAtRandomMomentsARerunCompletesTheImport) {
  const unsigned seed = CrashSeed();
  std::cout << "crash trials: seed " << seed << " (IMPORTDGEPC_CRASH_SEED=" << seed
            << " replays them), clean run " << CleanRunLines << " status lines" << std::endl;
  RecordProperty("crash_seed", std::to_string(seed));
  std::mt19937 rng(seed);
  int killedMidRun = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    NutritionDb db;
    // A third of the trials in the first quarter, where the program starts
    // and creates its counter table and root category.
    const int span = trial % 3 == 0 ? CleanRunLines / 4 : CleanRunLines - 1;
    // Every fourth trial is killed twice: the interrupted run is interrupted
    // again, early (a rerun skips the foods it finds, so it writes fewer lines).
    const int kills = trial % 4 == 3 ? 2 : 1;
    std::string what = "trial " + std::to_string(trial) + " (seed " + std::to_string(seed) + ")";
    for (int k = 0; k < kills; ++k) {
      const int lines = std::uniform_int_distribution<int>(0, k == 0 ? span : span / 4)(rng);
      what += ", kill after " + std::to_string(lines) + " status lines";
      auto p = reliability::StartImport(RunOn(db, Source), db.Dir().File("config"));
      if (KillAfterLines(*p, lines)) {
        ++killedMidRun;
      } else {
        what += " (ended before, exit code " + std::to_string(p->exitCode()) + ")";
        ASSERT_EQ(p->exitStatus(), QProcess::NormalExit) << what;
        ASSERT_EQ(p->exitCode(), 0) << what << p->readAllStandardError().toStdString();
      }
      ASSERT_EQ(reliability::IntegrityCheck(db), "ok") << what;
      EXPECT_EQ(reliability::KeyProblems(db), std::vector<std::string>{}) << what;
    }
    std::cout << what << std::endl;
    ExpectRepairedByRerun(db, what);
    if (HasFatalFailure()) return;
  }
  // Most kills must land while the import runs, or the test tests nothing.
  EXPECT_GE(killedMidRun, 20) << "seed " << seed;
}

// A dry run killed at any moment leaves the database as it was, on a fresh
// database (the counter table is being made) and on one with an import.
TEST_F(CrashSafety, AKilledDryRunLeavesTheDatabaseAsItWas) {
  const unsigned seed = CrashSeed();
  std::mt19937 rng(seed);
  int killedMidRun = 0;
  for (int trial = 0; trial < 6; ++trial) {
    NutritionDb db;
    if (trial % 2 == 1) {
      const testsupport::ProcessResult r =
          reliability::RunImport(RunOn(db, Source), db.Dir().File("config"));
      ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    }
    const std::string before = db.Dump();
    reliability::TImportRun dry = RunOn(db, Source);
    dry.Extra = {"/DryRun+"};
    // Killed after a number of status lines, so that the kill lands inside
    // the run however fast it is.
    const int lines = std::uniform_int_distribution<int>(1, 50)(rng);
    const std::string what = "trial " + std::to_string(trial) + " (seed " + std::to_string(seed) +
                             "), kill after " + std::to_string(lines) + " status lines";
    auto p = reliability::StartImport(dry, db.Dir().File("config"));
    if (KillAfterLines(*p, lines)) ++killedMidRun;
    EXPECT_EQ(reliability::IntegrityCheck(db), "ok") << what;
    EXPECT_TRUE(db.Dump() == before) << what << ": the database changed";
  }
  EXPECT_GE(killedMidRun, 5) << "seed " << seed;
}

// A run killed midway is taken back by undo like a whole one: journal and
// data were written in the same transactions.
TEST_F(CrashSafety, AKilledRunIsUndoneToTheStateBeforeIt) {
  const unsigned seed = CrashSeed();
  std::mt19937 rng(seed);
  int undidRows = 0;
  for (int trial = 0; trial < 4; ++trial) {
    NutritionDb db;
    const reliability::TImportRun run = RunOn(db, Source);
    if (trial % 2 == 1) {
      ASSERT_EQ(reliability::RunImport(run, db.Dir().File("config")).ExitCode, 0);
    }
    const std::vector<std::string> before =
        testsupport::SortedLines(db.Dump(testsupport::kNutritionTables));
    const std::string runsBefore = reliability::JournaledRuns(db);
    const int lines = std::uniform_int_distribution<int>(1, 60)(rng);
    const std::string what = "trial " + std::to_string(trial) + " (seed " + std::to_string(seed) +
                             "), kill after " + std::to_string(lines) + " status lines";
    auto p = reliability::StartImport(run, db.Dir().File("config"));
    KillAfterLines(*p, lines);
    ASSERT_EQ(reliability::IntegrityCheck(db), "ok") << what;
    // Killed before its journal began, the run wrote nothing to take back.
    if (reliability::JournaledRuns(db) != runsBefore) {
      reliability::TImportRun undo = run;
      undo.Extra = {"/Undo=LAST"};
      const testsupport::ProcessResult r = reliability::RunImport(undo, db.Dir().File("config"));
      ASSERT_EQ(r.ExitCode, 0) << what << "\n" << r.StdErr;
      if (r.StdOut.find("entfernt nichts; wiederhergestellt nichts") == std::string::npos)
        ++undidRows;
    }
    EXPECT_TRUE(testsupport::SortedLines(db.Dump(testsupport::kNutritionTables)) == before)
        << what << ": undo did not restore the tables";
    EXPECT_EQ(reliability::IntegrityCheck(db), "ok") << what;
  }
  // Kills that all land before the journal begins would prove nothing.
  EXPECT_GE(undidRows, 1) << "seed " << seed;
}

// A full disk (here: a file size limit) ends the run with a message and exit
// code 2, not with a crash; once there is room again a rerun completes it.
TEST_F(CrashSafety, FullDiskEndsTheRunCleanly) {
  NutritionDb db;
  const reliability::TImportRun run = RunOn(db, Source);
  const testsupport::ProcessResult r = RunWithFileLimit(db, run, 600);
  EXPECT_FALSE(r.Crashed) << r.StdErr;
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  const std::string errors = ReadFile(run.ErrorFile());
  EXPECT_NE(errors.find("Fehler im Block ab Zeile"), std::string::npos) << errors;
  EXPECT_TRUE(errors.find("disk") != std::string::npos || errors.find("full") != std::string::npos)
      << errors;
  EXPECT_NE(r.StdErr.find("Fehler im Block ab Zeile"), std::string::npos) << r.StdErr;
  EXPECT_EQ(reliability::IntegrityCheck(db), "ok");
  EXPECT_EQ(reliability::KeyProblems(db), std::vector<std::string>{});
  ExpectRepairedByRerun(db, "after a full disk");
}

// An undo that a full disk ends changes nothing (exit code 2, the run's rows
// all there); once there is room again it takes the run back.
TEST_F(CrashSafety, AnUndoEndedByAFullDiskChangesNothing) {
  int ended = 0;
  for (const int limit : {80, 150, 250, 400, 600, 1000, 1500, 4000}) {
    NutritionDb db;
    const std::vector<std::string> before =
        testsupport::SortedLines(db.Dump(testsupport::kNutritionTables));
    const reliability::TImportRun run = RunOn(db, Source);
    ASSERT_EQ(reliability::RunImport(run, db.Dir().File("config")).ExitCode, 0);
    const std::vector<std::string> imported =
        testsupport::SortedLines(db.Dump(testsupport::kNutritionTables));
    reliability::TImportRun undo = run;
    undo.Extra = {"/Undo=LAST"};
    const testsupport::ProcessResult r = RunWithFileLimit(db, undo, limit);
    const std::string what = "limit " + std::to_string(limit) + "\n" + r.StdErr.substr(0, 2000);
    EXPECT_FALSE(r.Crashed) << what;
    ASSERT_TRUE(r.ExitCode == 0 || r.ExitCode == 2) << what;
    ASSERT_EQ(reliability::IntegrityCheck(db), "ok") << what;
    const std::vector<std::string> after =
        testsupport::SortedLines(db.Dump(testsupport::kNutritionTables));
    if (r.ExitCode == 2) {
      ++ended;
      EXPECT_NE(r.StdErr.find("Import Nr. 1 konnte nicht r\xC3\xBC"
                              "ckg\xC3\xA4ngig gemacht werden"),
                std::string::npos)
          << what;
      EXPECT_TRUE(after == imported) << what << "the failed undo changed the tables";
      const testsupport::ProcessResult again =
          reliability::RunImport(undo, db.Dir().File("config"));
      ASSERT_EQ(again.ExitCode, 0) << what << again.StdErr;
      EXPECT_TRUE(testsupport::SortedLines(db.Dump(testsupport::kNutritionTables)) == before)
          << what << "the undo after it did not restore the tables";
    } else {
      EXPECT_TRUE(after == before) << what << "the undo did not restore the tables";
    }
  }
  // Most limits lie inside the undo's writes (six of eight on this export), or
  // the sweep tests nothing.
  EXPECT_GE(ended, 4);
}

// A dry run larger than SQLite's page cache writes pages before its end, to
// be rolled back: a full disk then ends it (exit code 2), and nothing of it
// is kept.
TEST_F(CrashSafety, ADryRunMeetingAFullDiskKeepsNothing) {
  const std::string source = Dir.File("groß.txt");
  reliability::GenerateExport(source, 3000, 20, 5, "");
  NutritionDb db;
  const std::string before = db.Dump();
  reliability::TImportRun run = RunOn(db, source);
  run.Extra = {"/DryRun+"};
  const testsupport::ProcessResult r = RunWithFileLimit(db, run, 4000);
  EXPECT_FALSE(r.Crashed) << r.StdErr;
  EXPECT_EQ(r.ExitCode, 2) << "the dry run did not meet the limit\n" << r.StdErr.substr(0, 2000);
  EXPECT_EQ(reliability::IntegrityCheck(db), "ok");
  EXPECT_TRUE(db.Dump() == before) << "the dry run changed the database";
}

// A file size limit stands for a full disk at any point of a run. SQLite
// rolls the whole transaction back on such an error, also inside a statement
// the run goes on past; the run must notice at once: a dry run leaves the
// database as it was, a real run ends with exit code 2 and leaves no half
// block (a food without its derived rows, an ingredient or category link of a
// missing recipe).
TEST_F(CrashSafety, AFileSizeLimitAnywhereLeavesNoHalfBlock) {
  int ended = 0;
  // From the start of the run to near its end.
  for (const int limit : {160, 220, 300, 420, 600, 900, 1300, 1900}) {
    for (const bool dry : {true, false}) {
      NutritionDb db;
      const std::string before = db.Dump();
      reliability::TImportRun run = RunOn(db, Source);
      if (dry) run.Extra = {"/DryRun+"};
      const testsupport::ProcessResult r = RunWithFileLimit(db, run, limit);
      const std::string what = "limit " + std::to_string(limit) +
                               (dry ? ", dry run" : ", real run") + "\n" + r.StdErr.substr(0, 2000);
      EXPECT_FALSE(r.Crashed) << what;
      EXPECT_TRUE(r.ExitCode == 0 || r.ExitCode == 2) << what;
      if (r.ExitCode == 2 && !dry) ++ended;
      EXPECT_EQ(r.StdErr.find("no such table"), std::string::npos) << what;
      ASSERT_EQ(reliability::IntegrityCheck(db), "ok") << what;
      EXPECT_EQ(reliability::KeyProblems(db), std::vector<std::string>{}) << what;
      EXPECT_EQ(db.Rows("select lebensmittelcd from tbllebensmittel f where not exists (select 1 "
                        "from tblrezept r where r.herkunftcd = f.herkunftcd and r.lebensmittelcd "
                        "= f.lebensmittelcd) and (select count(distinct naehrwertcd) from "
                        "tblnaehrwert n where n.herkunftcd = f.herkunftcd and n.lebensmittelcd = "
                        "f.lebensmittelcd and n.naehrwertcd in ('ZW', 'GJ', 'GCAL')) < 3"),
                std::vector<std::string>{})
          << what;
      if (dry) {
        EXPECT_TRUE(db.Dump() == before) << what << "the dry run changed the database";
      }
    }
  }
  // Most limits must end a real run, or the sweep tests nothing. (A dry run
  // keeps its pages in SQLite's cache and seldom meets a limit; the largest
  // limits lie near the end of a real run, where the batches' timing decides.)
  EXPECT_GE(ended, 6);
}

}  // namespace

namespace {

// The counter table, its unique index and its version row are made together
// or not at all: a run that fails (or dies) half-way must not leave a table
// behind that every later run warns about.
TEST(CounterTableCreation, TableIndexAndVersionRowOrNothing) {
  NutritionDb db;
  const std::string source = db.Dir().File("export.txt");
  testsupport::WriteFile(source, "RG 1\r\nrg Suppen\r\n@\r\n");
  const reliability::TImportRun run = RunOn(db, source);
  // The version registry's table is missing: registering the version fails
  // after the counter table was created.
  db.Exec("ALTER TABLE TSYDBCHANGELOG RENAME TO keep_changelog");
  testsupport::ProcessResult r = reliability::RunImport(run, db.Dir().File("config"));
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  EXPECT_NE(ReadFile(run.ErrorFile()).find("TSYDBCHANGELOG"), std::string::npos);
  EXPECT_EQ(db.Scalar("select count(*) from sqlite_master where name like '%TSYCOUNTER%'"), "0");

  db.Exec("ALTER TABLE keep_changelog RENAME TO TSYDBCHANGELOG");
  testsupport::WriteFile(run.ErrorFile(), "");
  r = reliability::RunImport(run, db.Dir().File("config"));
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(ReadFile(run.ErrorFile()), "");  // no version warning
  EXPECT_EQ(db.Rows("select MODULE, DBVERSION, DBVERSIONSUB from TSYDBCHANGELOG order by MODULE"),
            (std::vector<std::string>{"CounterAdoPersistence|1|1", "ImportJournal|1|0"}));
  EXPECT_EQ(db.Rows("select type, name from sqlite_master where name like '%TSYCOUNTER%' order by "
                    "type"),
            (std::vector<std::string>{"index|UX_TSYCOUNTER_COUNTER", "table|TSYCOUNTER"}));
}

}  // namespace
