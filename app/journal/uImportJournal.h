#pragma once
// The import journal: what every run inserted and deleted, kept in framework
// tables of its own in the nutrition database, so that a run can be undone
// exactly (uImportUndo.h).
//
//   TSYIMPORTRUN      one row per run: number (counter TSYIMPORTRUN.RUNID),
//                     times, file, origin, user, machine, summary, state
//   TSYIMPORTJOURNAL  per run, in order (SEQ): an "I" entry for each set of
//                     rows the run inserted (table, key, number of rows and a
//                     checksum of them as stored), a "D" entry for each row it
//                     deleted (every column value as it was)
//
// Entries are written inside the transaction of the rows they describe, so a
// killed run leaves journal and data in agreement. The tables are created when
// missing; their schema is registered with the module version registry as
// ImportJournal1.0, so RESET_ImportJournal, ADJUST_ImportJournal and
// VERSIONINFO_ImportJournal apply as they do to the counter table.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uRunSummary.h"
#include "uVariant.h"

class TADOConnection;
class TUniqueCounter;
class TVersionControl;

namespace journal {

constexpr const char* kVersionText = "ImportJournal1.0";
constexpr const char* kRunTable = "TSYIMPORTRUN";
constexpr const char* kEntryTable = "TSYIMPORTJOURNAL";

// States of a run.
constexpr const char* kRunning = "RUNNING";
constexpr const char* kEnded = "ENDED";
constexpr const char* kFailed = "FAILED";
constexpr const char* kUndone = "UNDONE";

// The run table's columns of the run summary, in the table's order, and the
// count each holds.
struct TSummaryColumn {
  const char* Name;
  int TRunSummary::*Count;
};
inline constexpr TSummaryColumn kSummaryColumns[] = {
    {"CATEGORIESNEW", &TRunSummary::CategoriesNew},
    {"FOODSNEW", &TRunSummary::FoodsNew},
    {"FOODSEXISTING", &TRunSummary::FoodsExisting},
    {"RECIPESNEW", &TRunSummary::RecipesNew},
    {"RECIPESREPLACED", &TRunSummary::RecipesReplaced},
    {"INGREDIENTS", &TRunSummary::Ingredients},
    {"NOTFOUND", &TRunSummary::NotFound},
    {"PROBLEMS", &TRunSummary::Problems},
};

// One row: column names and values, as the engine returned them.
struct TRow {
  std::vector<std::string> Names;
  std::vector<Variant> Values;
  // The value of a column (names compare without regard to case); null if none.
  Variant Value(std::string_view name) const;
};

// A set of rows of one table: equal to the key's values and, when ListColumn
// is set, with that column's value in List (the nutrient codes of a food).
struct TRowSet {
  std::string Table;
  std::vector<std::pair<std::string, Variant>> Key;
  std::string ListColumn;
  std::vector<std::string> List;

  // "col = value and ... [and list in ('a', 'b')]"; texts quoted.
  std::string Where() const;
  // The same without the list: "col = value and ...".
  std::string KeyWhere() const;
};

// The journal's text forms. Fields are "name=T:value" (T: N null, I integer,
// F floating point, S text, D date-time, L list of texts) separated by ";",
// with "\", ";", "," and line ends escaped. The decoders raise Exception for
// text they did not write.
std::string EncodeRow(const TRow& row);
TRow DecodeRow(std::string_view text);
std::string EncodeKey(const TRowSet& rows);
TRowSet DecodeKey(const std::string& table, std::string_view text);

// A checksum of rows that depends neither on their order nor on how an engine
// types a number (500 and 500.0 are the same value): 16 hex digits.
std::string Checksum(const std::vector<TRow>& rows);

// Every row of select * from table where condition, in the engine's order.
std::vector<TRow> ReadRows(TADOConnection& connection, const std::string& table,
                           const std::string& where);

// The rows of the set: those of its key, and of these the ones whose list
// column holds a text of the list (letter case ignored). The same rows as
// "where Where()", read along the key's index in one pass instead of one
// look-up per list entry.
std::vector<TRow> ReadRows(TADOConnection& connection, const TRowSet& rows);

// True when the connection has the table (letter case ignored).
bool TableExists(TADOConnection& connection, const std::string& table);

}  // namespace journal

// The journal of one run. Borrows the connection and the counter.
class TImportJournal {
 public:
  // The version steps of the journal's tables (reset, adjust, create with
  // the version row in one transaction, or check with a warning), then the
  // run's row in state RUNNING, committed at once (inside a dry run it is
  // rolled back with the rest). Raises the database's and the registry's
  // errors.
  TImportJournal(TADOConnection* connection, TUniqueCounter& counter, const std::string& sourceFile,
                 const std::string& origin);
  ~TImportJournal();
  TImportJournal(const TImportJournal&) = delete;
  TImportJournal& operator=(const TImportJournal&) = delete;

  int RunId() const { return FRunId; }

  // Journals rows the current transaction inserted: reads them back and
  // keeps their number and checksum. label names them in messages
  // ("Lebensmittel T1/A100"). Nothing for a set that holds no rows.
  void Inserted(const journal::TRowSet& rows, const std::string& label);
  // The rows a delete with this condition will remove, read inside its
  // transaction before it runs; Deleted journals them once it has.
  std::vector<journal::TRow> Capture(const std::string& table, const std::string& where);
  void Deleted(const std::string& table, const std::vector<journal::TRow>& rows,
               const std::string& label);

  // The run's end: its state (ENDED or FAILED), time and summary; then the
  // journals of all runs but the newest keep ones are removed.
  void EndRun(bool failed, const TRunSummary& summary, int keep);

  // Creates the tables; for tests and RESET_ImportJournal.
  static void CreateTables(TADOConnection& connection);
  static void DropTables(TADOConnection& connection);

 private:
  void WriteEntry(const char* action, const std::string& table, const std::string& label,
                  const std::string& key, int rowCount, const std::string& checksum,
                  const std::string& rowData);
  // CreateTables and the version row in one transaction; false when another
  // process created the tables meanwhile.
  bool CreateMissingTables(TVersionControl& version);

  TADOConnection* FConnection;
  int FRunId = 0;
  int FSeq = 0;
};
