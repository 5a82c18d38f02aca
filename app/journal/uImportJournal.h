#pragma once
// The import journal: what every run inserted and deleted, kept in framework
// tables of its own in the nutrition database, so that a run can be undone
// exactly (uImportUndo.h).
//
//   TSYIMPORTRUN      one row per run: number (counter TSYIMPORTRUN.RUNID),
//                     times, file, origin, user, machine, summary, state
//   TSYIMPORTJOURNAL  per run, in order (SEQ): an "I" entry for each set of
//                     rows the run inserted (table, key, number of rows and a
//                     checksum of them as stored, and the rows that carried
//                     the key before the run), a "D" entry for each row it
//                     deleted (every column value as it was)
//
// Rows are read and written as the engine stores them (UTF-8 text, no code
// page in between); the journal's own text is ASCII, so it survives any
// column type. Entries are written inside the transaction of the rows they
// describe, so a killed run leaves journal and data in agreement: inside a
// transaction they are held and written together just before it commits (one
// statement for many blocks instead of one a block), and dropped with the
// rows when it, or a savepoint they came after, rolls back. While a run
// goes on it holds a mark that the engine drops when the process ends
// (RunAlive). The tables are created when missing; their schema is registered
// with the module version registry as ImportJournal1.0, so
// RESET_ImportJournal, ADJUST_ImportJournal and VERSIONINFO_ImportJournal
// apply as they do to the counter table.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "uADODB.h"
#include "uRunSummary.h"
#include "uVariant.h"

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
// A run made with ImportJournal- while the database keeps a journal: listed,
// so that undo knows older runs are out of its reach.
constexpr const char* kNoJournal = "NOJOURNAL";

// The note of every category a run creates.
constexpr const char* kCategoryNote =
    "\xDC"
    "bernahme aus DGE PC";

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

// The tables a run writes, with the columns that key an "I" entry: the only
// names undo ever puts into a statement. ListColumn, when set, narrows the
// key to a list of values (the nutrient codes of a food).
struct TJournalTable {
  const char* Name;
  std::vector<const char*> KeyColumns;
  const char* ListColumn;
};
const std::vector<TJournalTable>& JournalTables();
// The table of that name (letter case ignored); null for any other.
const TJournalTable* FindJournalTable(std::string_view name);

// An identifier quoted for both engines: [name], "]" doubled.
std::string QuoteName(std::string_view name);

// One row: column names and values, as the engine stored them (text in UTF-8).
struct TRow {
  std::vector<std::string> Names;
  std::vector<Variant> Values;
  // The value of a column (names compare without regard to case); null if none.
  Variant Value(std::string_view name) const;
};

// A set of rows of one table: equal to the key's values and, when ListColumn
// is set, with that column's value in List (the nutrient codes of a food).
// Texts in UTF-8.
struct TRowSet {
  std::string Table;
  std::vector<std::pair<std::string, Variant>> Key;
  std::string ListColumn;
  std::vector<std::string> List;

  // "[col] = value and ... [and [list] in ('a', 'b')]"; texts quoted.
  std::string Where() const;
  // The same without the list: "[col] = value and ...".
  std::string KeyWhere() const;
};

// The journal's text forms. Fields are "name=T:value" (T: N null, I integer,
// F floating point, U text in UTF-8, S text in Windows-1252 as journals of
// earlier versions hold it, D date-time, L list of texts) separated by ";",
// with "\", ";", ",", control characters and every byte above 127 escaped, so
// the text is ASCII. Texts decode to UTF-8 whatever their type. The decoders
// raise Exception for text they did not write.
std::string EncodeRow(const TRow& row);
TRow DecodeRow(std::string_view text);
std::string EncodeKey(const TRowSet& rows);
TRowSet DecodeKey(const std::string& table, std::string_view text);
// The key text of the "I" entry for rows as TImportJournal::Inserted takes
// them (key texts in Windows-1252), for a caller that makes it ahead.
std::string InsertedKey(TRowSet rows);
// Rows one per line, and back; the empty text is no row.
std::string EncodeRows(const std::vector<TRow>& rows);
std::vector<TRow> DecodeRows(std::string_view text);

// A checksum of rows that depends neither on their order nor on how an engine
// types a number (500 and 500.0 are the same value): 16 characters.
std::string Checksum(const std::vector<TRow>& rows);
// The same for the rows of a result set, without making journal rows of them.
std::string Checksum(const TADOConnection::TResultSet& rows);
// The number and checksum of rows an insert gave back.
struct TStoredRows {
  int Count = 0;
  std::string Checksum;
};
// Sums up the rows a statement gives back as they come (Checksum's value for
// them), keeping no row.
class TChecksumSink final : public TADOConnection::TRowSink {
 public:
  TChecksumSink();
  ~TChecksumSink();
  TChecksumSink(const TChecksumSink&) = delete;
  TChecksumSink& operator=(const TChecksumSink&) = delete;
  void Columns(std::vector<std::string> names) override;
  void Row(const std::vector<TADOConnection::TValueView>& values) override;
  TStoredRows Stored() const;
  // Forgets the rows, for the next statement (the columns stay prepared).
  void Restart() { FRowHashes.clear(); }

 private:
  struct TColumns;
  std::vector<std::string> FNames;
  std::unique_ptr<TColumns> FColumns;
  std::vector<uint64_t> FRowHashes;
};

// A table the run inserts rows into whose rows as stored follow from the
// literals written (InsertLiterals' columns are its columns, in order, none
// hidden, no trigger on it; on the embedded engine that stores the literals
// as computed): how each column converts a value.
struct TWrittenTable {
  std::vector<std::string> Names;
  std::vector<TSQLiteAffinity> Affinities;
  bool operator==(const TWrittenTable&) const = default;
};
// Those of tables (name and the columns the run gives) that are written so
// now; asked anew for each transaction, as another program may change the
// schema in between.
std::map<std::string, TWrittenTable> WrittenTables(
    TADOConnection& connection,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& tables);
// What TChecksumSink sums up from the rows an InsertLiterals of the literals
// (Windows-1252, a row of table.Names.size() after another) gives back,
// worked out from them; nullopt where a value is not (SQLiteStoredValue).
// sink does the sum.
std::optional<TStoredRows> WrittenRows(const TWrittenTable& table,
                                       const std::vector<std::string>& literals,
                                       TChecksumSink& sink);

// True when rows have the checksum, also one an earlier version computed.
bool ChecksumMatches(const std::vector<TRow>& rows, const std::string& checksum);
// The same value for rows Checksum would not tell apart, for counting rows.
uint64_t RowHash(const TRow& row);

// Takes out of rows one row equal to each of wanted (as RowHash sees them);
// returns the rows taken.
std::vector<TRow> TakeRows(std::vector<TRow>& rows, const std::vector<TRow>& wanted);

// The rows of a result set as journal rows (the result's rows are moved).
std::vector<TRow> RowsOf(TADOConnection::TResultSet& result);

// Every row of select * from table where condition (UTF-8), in the engine's
// order, text as stored. table must be a name the program knows.
std::vector<TRow> ReadRows(TADOConnection& connection, const std::string& table,
                           const std::string& where);

// The rows of the set: those of its key, and of these the ones whose list
// column holds a text of the list (letter case ignored). The same rows as
// "where Where()", read along the key's index in one pass instead of one
// look-up per list entry. others, when given, gets the rows of the key that
// are not in the list.
std::vector<TRow> ReadRows(TADOConnection& connection, const TRowSet& rows,
                           std::vector<TRow>* others = nullptr);

// True when the connection has the table (letter case ignored).
bool TableExists(TADOConnection& connection, const std::string& table);

// True while the run holds its mark: it is still going on. A run that was
// killed, or ended, holds none.
bool RunAlive(TADOConnection& connection, int runId);

}  // namespace journal

// The journal of one run. Borrows the connection and the counter.
class TImportJournal : private TADOConnection::TTransactionObserver {
 public:
  // The version steps of the journal's tables (reset, adjust, create with
  // the version row in one transaction, or check with a warning), then the
  // run's mark and its row in state RUNNING, committed at once (inside a dry
  // run it is rolled back with the rest). Raises the database's and the
  // registry's errors.
  TImportJournal(TADOConnection* connection, TUniqueCounter& counter, const std::string& sourceFile,
                 const std::string& origin);
  // A run without journal (ImportJournal-): when the database keeps a journal
  // of this version, the run is listed in state NOJOURNAL; otherwise nothing.
  static std::unique_ptr<TImportJournal> WithoutJournal(TADOConnection* connection,
                                                        TUniqueCounter& counter,
                                                        const std::string& sourceFile,
                                                        const std::string& origin);
  ~TImportJournal();
  TImportJournal(const TImportJournal&) = delete;
  TImportJournal& operator=(const TImportJournal&) = delete;

  int RunId() const { return FRunId; }
  // The number of the last entry, written or held. Entries rolled back are
  // numbered again from where it was (RewindTo).
  int Seq() const { return FSeq; }
  void RewindTo(int seq);
  // False for a run only listed (ImportJournal-): Inserted and Deleted do nothing.
  bool Journaled() const { return FJournaled; }

  // Journals rows the current transaction inserted: reads them back and
  // keeps their number and checksum. before are rows that carried the key
  // before the run wrote (Capture): they are not the run's, and undo leaves
  // them. label names them in messages ("Lebensmittel T1/A100"). Nothing for
  // a set that holds no rows of the run. Key texts are Windows-1252.
  void Inserted(const journal::TRowSet& rows, const std::string& label,
                const std::vector<journal::TRow>& before = {});
  // The same for several sets of one block, their entries written in one
  // statement (one round trip): each set with its rows from before.
  struct TInsertedSet {
    journal::TRowSet Rows;
    std::vector<journal::TRow> Before;
    // The rows as the insert itself gave them back (OUTPUT INSERTED.*, text
    // as stored), summed up, when it did and Before is empty; else they are
    // read back.
    std::optional<journal::TStoredRows> Stored = std::nullopt;
    // journal::InsertedKey(Rows), where it was made ahead; else it is made here.
    std::string Key = {};
  };
  void Inserted(std::vector<TInsertedSet> sets, const std::string& label);
  // The rows of the table that meet the condition (Windows-1252), read inside
  // the transaction: before a delete removes them, or before the run writes
  // under a key. Deleted journals them once the delete has run.
  std::vector<journal::TRow> Capture(const std::string& table, const std::string& where);
  void Deleted(const std::string& table, const std::vector<journal::TRow>& rows,
               const std::string& label);

  // The run's end: its time and summary, and its state ENDED or FAILED where
  // it still is RUNNING; then the journals of all runs but the newest keep
  // ones are removed, except those of runs still going on.
  void EndRun(bool failed, const TRunSummary& summary, int keep);

  // Creates the tables; for tests and RESET_ImportJournal.
  static void CreateTables(TADOConnection& connection);
  static void DropTables(TADOConnection& connection);

 private:
  class TAliveMark;
  TImportJournal(TADOConnection* connection, bool journaled);
  void StartRun(TUniqueCounter& counter, const std::string& sourceFile, const std::string& origin);
  struct TEntry {
    const char* Action;
    std::string Table, Label, Key;
    int RowCount;
    std::string Checksum, RowData;
  };
  // Numbers the entries and holds them until the transaction commits;
  // outside a transaction they are written at once.
  void Hold(std::vector<TEntry> entries);
  // Writes the held entries in order, in as few statements as the engine allows.
  void WriteHeld();
  // Drops the held entries numbered after seq.
  void DropAfter(int seq);
  void Began(int level) override;
  void BeforeCommit(int level) override;
  void Ended(int level, bool committed) override;
  // CreateTables and the version row in one transaction; false when another
  // process created the tables meanwhile.
  bool CreateMissingTables(TVersionControl& version);

  TADOConnection* FConnection;
  bool FJournaled;
  int FRunId = 0;
  int FSeq = 0;
  std::unique_ptr<TAliveMark> FAlive;
  struct THeldEntry {
    int Seq;
    TEntry Entry;
  };
  // Entries not written yet, in order.
  std::vector<THeldEntry> FHeld;
  // FSeq as each open transaction level began (0 for those begun before the run).
  std::vector<int> FMarks;
};
