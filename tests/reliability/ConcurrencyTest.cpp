// Several unattended imports of different exports into one database at the
// same time, as from several workstations: each completes, no key is handed
// out twice, and each origin holds exactly what a run of its export alone
// writes.
#include <gtest/gtest.h>

#include <QProcess>

#include "NutritionDb.h"
#include "ReliabilitySupport.h"
#include "TestSupport.h"

using testsupport::NutritionDb;

namespace {

// Prefixes that are no one's beginning keep food codes and prefix searches
// of the exports apart; the category names are the same in every export.
const char* const kPrefixes[] = {"A", "D", "J", "L"};
constexpr int kFoods = 100;
constexpr int kRecipes = 60;  // two categories each

struct TExport {
  std::string Source;
  std::string Origin;
  std::map<std::string, long long> Counts;
  reliability::TContent Content;
  std::vector<std::string> Errors;
};

std::vector<std::string> ErrorLines(const reliability::TImportRun& run) {
  std::vector<std::string> lines;
  for (const std::string& l : testsupport::ReadLines(run.ErrorFile()))
    lines.push_back(testsupport::StripTimeStamp(l));
  return lines;
}

class Concurrency : public ::testing::TestWithParam<int> {};

TEST_P(Concurrency, RunsAtTheSameTimeAddUpToRunsAlone) {
  const int n = GetParam();
  testsupport::TempDir dir;
  std::vector<TExport> exports(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    TExport& e = exports[static_cast<size_t>(i)];
    e.Source = dir.File("export" + std::to_string(i) + ".txt");
    e.Origin = std::string("ORIGIN_") + kPrefixes[i];
    reliability::GenerateExport(e.Source, kFoods, kRecipes, 100 + i, kPrefixes[i]);
    // The export alone, on a database of its own.
    NutritionDb alone;
    reliability::TImportRun run{e.Source, e.Origin, alone.Path(), alone.Dir().File("run"), {}};
    const testsupport::ProcessResult r = reliability::RunImport(run, dir.File("config"));
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    e.Counts = reliability::Counts(alone, e.Origin);
    e.Content = reliability::Content(alone, e.Origin);
    e.Errors = ErrorLines(run);
    ASSERT_EQ(e.Counts["foods"], kFoods);
    ASSERT_GT(e.Counts["ingredients"], kRecipes * 5);
  }

  // All at once on a new database: also the counter table and the root
  // category are met by every run at the same moment.
  NutritionDb shared;
  std::vector<reliability::TImportRun> runs;
  std::vector<std::unique_ptr<QProcess>> processes;
  for (int i = 0; i < n; ++i) {
    runs.push_back({exports[static_cast<size_t>(i)].Source,
                    exports[static_cast<size_t>(i)].Origin,
                    shared.Path(),
                    shared.Dir().File("run" + std::to_string(i)),
                    {}});
    processes.push_back(reliability::StartImport(runs.back(), dir.File("config")));
  }
  for (int i = 0; i < n; ++i) {
    QProcess& p = *processes[static_cast<size_t>(i)];
    ASSERT_TRUE(p.waitForFinished(300000)) << "run " << i;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "run " << i;
    EXPECT_EQ(p.exitCode(), 0) << "run " << i << ": " << p.readAllStandardError().toStdString();
  }
  for (int i = 0; i < n; ++i) {
    const TExport& e = exports[static_cast<size_t>(i)];
    // Nothing else went wrong: no version warning, no lock time-out.
    EXPECT_EQ(ErrorLines(runs[static_cast<size_t>(i)]), e.Errors) << e.Origin;
    EXPECT_EQ(reliability::Counts(shared, e.Origin), e.Counts) << e.Origin;
    const reliability::TContent content = reliability::Content(shared, e.Origin);
    for (const auto& [table, rows] : e.Content)
      EXPECT_TRUE(content.at(table) == rows)
          << e.Origin << ": " << table << " differs from the export's run alone ("
          << content.at(table).size() << " rows instead of " << rows.size() << ")";
  }
  EXPECT_EQ(reliability::KeyProblems(shared), std::vector<std::string>{});
  EXPECT_EQ(reliability::IntegrityCheck(shared), "ok");
  // Shared category names, the root included, exist once.
  EXPECT_EQ(shared.Rows("select bezeichnung from katrezkategorie order by bezeichnung"),
            (std::vector<std::string>{"Kategorie 1", "Kategorie 2", "Kundendaten"}));
  EXPECT_EQ(shared.Scalar("select count(*) from tblrezept"),
            std::to_string(static_cast<long long>(n) * kRecipes));
}

// The same export started twice at once, into one new origin and into two:
// every food is written once, and the new origin is created once.
TEST(ConcurrencyOfTheSameExport, FoodsAndNewOriginsAreWrittenOnce) {
  testsupport::TempDir dir;
  const std::string source = dir.File("export.txt");
  reliability::GenerateExport(source, kFoods, 10, 7, "A");
  for (const bool sameOrigin : {true, false}) {
    NutritionDb shared;
    std::vector<reliability::TImportRun> runs;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < 2; ++i) {
      runs.push_back({source,
                      sameOrigin ? std::string("NEU") : "NEU" + std::to_string(i),
                      shared.Path(),
                      shared.Dir().File("run" + std::to_string(i)),
                      {}});
      processes.push_back(reliability::StartImport(runs.back(), dir.File("config")));
    }
    for (auto& p : processes) {
      ASSERT_TRUE(p->waitForFinished(300000));
      EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    EXPECT_EQ(
        shared.Scalar("select count(*) from tbllebensmittel l where not exists "
                      "(select 1 from tblrezept r where r.lebensmittelcd = l.lebensmittelcd)"),
        std::to_string(kFoods))
        << (sameOrigin ? "one origin" : "two origins");
    EXPECT_EQ(shared.Scalar("select count(*) from tblherkunft"), sameOrigin ? "1" : "2");
    // In one origin each run replaced the other's recipes: one recipe a code.
    EXPECT_EQ(shared.Scalar("select count(*) from tblrezept"), sameOrigin ? "10" : "20");
    EXPECT_EQ(reliability::KeyProblems(shared), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Concurrency, ::testing::Values(2, 4),
                         [](const auto& info) { return std::to_string(info.param) + "AtOnce"; });

}  // namespace

namespace {

// Two imports into their own origins at the same time: undoing the newer takes
// back its rows only, undoing the older then restores the database.
TEST(ConcurrencyOfUndo, EachRunsUndoTakesBackOnlyItsOwnRows) {
  testsupport::TempDir dir;
  NutritionDb shared;
  // Rows of its own, the root category among them, so neither run creates a
  // row the other one then uses.
  shared.Exec(
      "insert into katrezkategorie (rezkategorieid, bezeichnung) values (1, 'Kundendaten')");
  shared.Exec("insert into tblherkunft (herkunftcd, bezeichnung) values ('ALT', 'Alt')");
  const std::vector<std::string> before =
      testsupport::SortedLines(shared.Dump(testsupport::kNutritionTables));
  std::vector<reliability::TImportRun> runs;
  std::vector<std::unique_ptr<QProcess>> processes;
  for (int i = 0; i < 2; ++i) {
    const std::string source = dir.File("export" + std::to_string(i) + ".txt");
    reliability::GenerateExport(source, kFoods, kRecipes, 200 + i, kPrefixes[i]);
    // Categories of their own, too.
    std::string text = testsupport::ReadFile(source);
    for (size_t p = 0; (p = text.find("rg Kategorie ", p)) != std::string::npos; p += 13)
      text.insert(p + 13, kPrefixes[i]);
    testsupport::WriteFile(source, text);
    runs.push_back({source,
                    std::string("ORIGIN_") + kPrefixes[i],
                    shared.Path(),
                    shared.Dir().File("run" + std::to_string(i)),
                    {}});
    processes.push_back(reliability::StartImport(runs.back(), dir.File("config")));
  }
  for (auto& p : processes) {
    ASSERT_TRUE(p->waitForFinished(300000));
    ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  const std::string newer =
      shared.Scalar("select HERKUNFTCD from TSYIMPORTRUN order by RUNID desc");
  const std::string older = newer == runs[0].Origin ? runs[1].Origin : runs[0].Origin;
  const reliability::TContent olderContent = reliability::Content(shared, older);

  reliability::TImportRun undo = runs[0];
  undo.Extra = {"/Undo=LAST"};
  testsupport::ProcessResult r = reliability::RunImport(undo, dir.File("config"));
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  // The older run's rows are untouched (categories and the schema are
  // shared and compared at the end).
  const reliability::TContent olderNow = reliability::Content(shared, older);
  for (const auto& [table, rows] : olderContent) {
    if (table == "katrezkategorie" || table == "schema" || table == "TSYDBCHANGELOG") continue;
    EXPECT_TRUE(olderNow.at(table) == rows)
        << older << ": " << table << " changed (" << olderNow.at(table).size()
        << " rows instead of " << rows.size() << ")";
  }
  for (const auto& [table, n] : reliability::Counts(shared, newer))
    EXPECT_EQ(n, 0) << newer << ": " << table;

  r = reliability::RunImport(undo, dir.File("config"));
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_TRUE(testsupport::SortedLines(shared.Dump(testsupport::kNutritionTables)) == before);
  EXPECT_EQ(reliability::IntegrityCheck(shared), "ok");
}

}  // namespace
