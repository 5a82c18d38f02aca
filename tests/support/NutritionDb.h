#pragma once
// A fresh nutrition database per test: a SQLite file made from the source
// tree's data/schema.sqlite.sql and data/nutrients.tsv, in a scratch
// directory that goes with the object. Direct access (Exec, Scalar) runs on
// the file through Qt SQL, UTF-8 text, without the program's layers.

#include <string>
#include <vector>

#include "TestSupport.h"

namespace testsupport {

// The nutrition application's tables, for dumps that leave out the
// program's own (counters, versions, journal).
inline const std::vector<std::string> kNutritionTables = {
    "tblherkunft",  "katrezkategorie", "tbllebensmittel", "tblnaehrwert",
    "katnaehrwert", "tblrezept",       "tblrezeptzutat",  "rezhatkat"};

// Creates the database file at path from the schema and the nutrient list.
// Throws std::runtime_error on any failure.
void CreateNutritionDatabase(const std::string& path);

class NutritionDb {
 public:
  NutritionDb();
  const std::string& Path() const { return FPath; }
  const TempDir& Dir() const { return FDir; }
  // "Provider=SQLite;Data Source=<file>"
  std::string ConnectionString() const { return "Provider=SQLite;Data Source=" + FPath; }

  // Runs one UTF-8 statement; throws std::runtime_error with the engine's text.
  void Exec(const std::string& sql) const;
  // The first column of the first row as UTF-8 text; "<null>" for NULL, "<none>" without row.
  std::string Scalar(const std::string& sql) const;
  // Every row, columns joined by "|" (NULL as "<null>").
  std::vector<std::string> Rows(const std::string& sql) const;
  // The sqlite3 shell's dump of the named tables (every object when none are
  // named): schema and every row, for comparing whole databases.
  std::string Dump(const std::vector<std::string>& tables = {}) const;

 private:
  TempDir FDir;
  std::string FPath;
};

}  // namespace testsupport
