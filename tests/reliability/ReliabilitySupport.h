#pragma once
// Helpers of the reliability tests: unattended runs of the real program on a
// nutrition database, synthetic exports from bench/gen_export, and the
// content of a database in a form that does not depend on generated keys.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NutritionDb.h"
#include "TestSupport.h"

class QProcess;

namespace reliability {

// One unattended import of source into db under origin; the report, error
// and missing list files are reportBase + ".txt", ".err", ".mis".
struct TImportRun {
  std::string Source;
  std::string Origin;
  std::string DbPath;
  std::string ReportBase;
  std::vector<std::string> Extra;  // further switches, e.g. "/DryRun+"

  std::vector<std::string> Args() const;
  std::string ErrorFile() const { return ReportBase + ".err"; }
  std::string MissingFile() const { return ReportBase + ".mis"; }
};
// The environment of every run: German number format, no user settings.
std::map<std::string, std::string> ImportEnv(const std::string& configHome);

testsupport::ProcessResult RunImport(const TImportRun& run, const std::string& configHome);
// Starts the import without waiting for it.
std::unique_ptr<QProcess> StartImport(const TImportRun& run, const std::string& configHome);

// Writes a synthetic export (bench/gen_export) to path.
void GenerateExport(const std::string& path, int foods, int recipes, int seed,
                    const std::string& prefix);

// The journaled runs, "RUNID:STATE" joined by blanks; empty without a journal.
std::string JournaledRuns(const testsupport::NutritionDb& db);

// "ok" when SQLite finds the file sound, else its report.
std::string IntegrityCheck(const testsupport::NutritionDb& db);

// The imported content of a database, without generated keys: one sorted list
// of rows per table, recipes by origin and code with their ingredient rows and
// category names, categories by name and parent name. origin limits the rows
// of origin-bound tables to that origin ("" for all).
using TContent = std::map<std::string, std::vector<std::string>>;
TContent Content(const testsupport::NutritionDb& db, const std::string& origin = "");

// Number of rows per origin-bound table for one origin.
std::map<std::string, long long> Counts(const testsupport::NutritionDb& db,
                                        const std::string& origin);

// Failures (empty when none) of what must hold after any run, complete or
// not: keys unique, counters ahead of every key they hand out, no ingredient
// or category link without its recipe, one counter row per counter.
std::vector<std::string> KeyProblems(const testsupport::NutritionDb& db);

}  // namespace reliability
