// The summary line that ends every run, and the dry run that shows it without
// keeping anything: the real program, unattended, on a database that holds
// rows of its own (a food the export repeats, a recipe it replaces, a locked
// origin, an existing category).
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "NutritionDb.h"
#include "ProgramRunSupport.h"
#include "TestSupport.h"

using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using programrun::kExport;

// The same export with a block in the middle that ends the run.
std::string WithBadBlock() {
  std::string s = kExport;
  const std::string bad = "ER D400\r\nna Kaputt\r\nnw ZE abc_g\r\n@\r\n";
  return s.insert(s.find("RR R1"), bad);
}

const char* const kSummary =
    "Zusammenfassung: Kategorien neu 2, Lebensmittel neu 1, vorhanden 1, Rezepte neu 1, "
    "ersetzt 1, Zutaten 2, nicht gefunden 2, Probleme 3";

class RunSummary : public ::testing::Test, public programrun::ProgramRun {
 protected:
  ProcessResult Run(const std::string& destination, std::vector<std::string> extra = {}) {
    return Import(destination, std::move(extra));
  }
  long long Count(const std::string& sql) { return std::stoll(Db.Scalar(sql)); }
};

// The numbers of a summary line, in their order.
std::vector<long long> SummaryNumbers(const std::string& stdOut) {
  std::smatch m;
  const std::regex line(
      R"(Zusammenfassung: Kategorien neu (\d+), Lebensmittel neu (\d+), vorhanden (\d+), )"
      R"(Rezepte neu (\d+), ersetzt (\d+), Zutaten (\d+), nicht gefunden (\d+), Probleme (\d+)\n)");
  if (!std::regex_search(stdOut, m, line)) return {};
  std::vector<long long> numbers;
  for (size_t i = 1; i < m.size(); ++i) numbers.push_back(std::stoll(m[i]));
  return numbers;
}

// Status lines without the times of start and end.
std::string WithoutTimes(const std::string& stdOut) {
  return std::regex_replace(stdOut, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)"), "T");
}

}  // namespace

TEST_F(RunSummary, CountsWhatTheTablesGained) {
  const long long categories = Count("select count(*) from katrezkategorie");
  const long long foods = Count("select count(*) from tbllebensmittel");
  const long long recipes = Count("select count(*) from tblrezept");

  const ProcessResult r = Run("T1");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  // Before the end line, on standard output and in the report file.
  EXPECT_NE(r.StdOut.find(std::string(kSummary) + "\nEnde ..."), std::string::npos) << r.StdOut;
  const std::vector<std::string> report = FileLines("run.txt");
  EXPECT_NE(std::find(report.begin(), report.end(), kSummary), report.end());

  const std::vector<long long> n = SummaryNumbers(r.StdOut);
  ASSERT_EQ(n.size(), 8u);
  EXPECT_EQ(n[0], Count("select count(*) from katrezkategorie") - categories);
  // New foods and new recipes each add a food row; a replaced recipe keeps its count.
  EXPECT_EQ(n[1] + n[3], Count("select count(*) from tbllebensmittel") - foods);
  EXPECT_EQ(n[1] + n[2], 2);  // the export's food blocks
  EXPECT_EQ(n[3], Count("select count(*) from tblrezept") - recipes);
  EXPECT_EQ(n[3] + n[4], Count("select count(*) from tblrezept where rezeptid <> 50"));
  EXPECT_EQ(n[5], Count("select count(*) from tblrezeptzutat where rezeptid <> 50"));
  EXPECT_EQ(n[5] + n[6], 4);  // the export's ingredient lines
  EXPECT_EQ(static_cast<size_t>(n[7]), FileLines("run.err").size());
  EXPECT_EQ(Count("select count(*) from tblrezeptzutat where rezeptid = 50"), 0);
}

// A dry run next to the real run it predicts: nothing of the database (tables,
// rows, counters, origins) nor of the saved missing list changes, and the
// status lines, errors, counts and exit code are the real run's. The counts
// are also checked on their own, so that a fault in both runs shows.
struct TDryRunCase {
  const char* Name;
  std::string Export;
  const char* Destination;
  int ExitCode;
  const char* Summary;  // the real run's; null when the origin is refused and no run begins
};

// The export with a food whose water is given as 0: it is derived again, and
// the database refuses the second row, which the run goes on past.
std::string WithRefusedRow() {
  std::string s = kExport;
  return s.insert(s.find("RR R1"), "ER Z1\r\nna Null\r\nnw ZW 0_g\r\n@\r\n");
}

class DryRun : public RunSummary, public ::testing::WithParamInterface<TDryRunCase> {};

TEST_P(DryRun, ChangesNothingAndShowsWhatTheRealRunDoes) {
  const TDryRunCase& c = GetParam();
  WriteFile(Source, c.Export);
  const std::string missing = Db.Dir().File("run.mis");
  WriteFile(missing, "ALT9=C300\r\n");
  const std::string before = Db.Dump();

  const ProcessResult dry = Run(c.Destination, {"/DryRun+"});
  EXPECT_EQ(dry.ExitCode, c.ExitCode) << dry.StdErr;
  EXPECT_EQ(Db.Dump(), before);
  EXPECT_EQ(Db.Scalar("select count(*) from sqlite_master where name = 'TSYCOUNTER'"), "0");
  EXPECT_EQ(ReadFile(missing), "ALT9=C300\r\n");
  const std::vector<std::string> dryErrors = FileLines("run.err");

  const ProcessResult real = Run(c.Destination);
  EXPECT_EQ(real.ExitCode, c.ExitCode) << real.StdErr;
  EXPECT_EQ(FileLines("run.err"), dryErrors);
  // A run that starts ends with the summary, a dry run's marked as such.
  const std::string prefix = "Probelauf (nichts gespeichert). Zusammenfassung: ";
  std::string predicted = WithoutTimes(dry.StdOut);
  if (c.Summary) {
    EXPECT_NE(real.StdOut.find(std::string(c.Summary) + "\n"), std::string::npos) << real.StdOut;
    // The dry run's first line says what it is, so a killed one is not taken for real.
    EXPECT_EQ(predicted.rfind("Start ...T (Probelauf)\n", 0), 0u) << predicted;
    predicted.replace(0, std::strlen("Start ...T (Probelauf)"), "Start ...T");
  }
  const size_t p = predicted.find(prefix);
  EXPECT_EQ(p != std::string::npos, c.Summary != nullptr) << dry.StdOut;
  if (p != std::string::npos) predicted.erase(p, prefix.size() - std::strlen("Zusammenfassung: "));
  EXPECT_EQ(predicted, WithoutTimes(real.StdOut));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, DryRun,
    ::testing::Values(
        TDryRunCase{"WholeExport", kExport, "T1", 0, kSummary},
        TDryRunCase{"NewOrigin", kExport, "NEU", 0,
                    "Zusammenfassung: Kategorien neu 2, Lebensmittel neu 1, vorhanden 1, Rezepte "
                    "neu 2, ersetzt 0, Zutaten 2, nicht gefunden 2, Probleme 3"},
        // The error that ends the run is reported first and counted.
        TDryRunCase{"BadBlockEndsTheRun", WithBadBlock(), "T1", 2,
                    "Zusammenfassung: Kategorien neu 2, Lebensmittel neu 1, vorhanden 1, Rezepte "
                    "neu 0, ersetzt 0, Zutaten 0, nicht gefunden 0, Probleme 2"},
        TDryRunCase{"RefusedRowIsPassedOver", WithRefusedRow(), "T1", 0,
                    "Zusammenfassung: Kategorien neu 2, Lebensmittel neu 2, vorhanden 1, Rezepte "
                    "neu 1, ersetzt 1, Zutaten 2, nicht gefunden 2, Probleme 3"},
        TDryRunCase{"LockedOrigin", kExport, "LOCK", 2, nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });
