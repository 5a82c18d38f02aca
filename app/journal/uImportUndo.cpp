/*
 * Takes back what one import wrote by replaying its journal entries from last to first, and lists
 * the runs with their state. Undo checks the given text and the journal's version, opens the
 * transaction, lets ChooseRun settle the run, then loads the entries and checks them in two passes
 * before anything is changed. Conflicts from the later phases gather in one list, and the replay
 * already changes rows while it still looks for more, so it depends on the rollback when the list
 * is not empty. Run and journal text and the messages are ANSI, while the data tables and decoded
 * journal values are handled as UTF-8; the conversions stand where the two meet.
 */
#include "uImportUndo.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "uADODB.h"
#include "uAnsi.h"
#include "uImportJournal.h"
#include "uLocale.h"
#include "uLog.h"
#include "uVersion.h"

using namespace journal;

namespace {

// Starts with a space so that it can be appended straight to "Import Nr. N"; StateText skips it
// with + 1. The literal is split after \xFC because the following "c" is a hex digit and would be
// read as part of the escape. The same holds for the other split literals below.
const char* const kUndoneText =
    " r\xFC"
    "ckg\xE4ngig gemacht";

// The journal's entries of one run, in the order they were written.
struct TEntry {
  int Seq = 0;
  // 'I' or 'D'; Undo refuses the journal on any other action, so later code can treat "not D" as
  // "I".
  char Action = 0;
  // Null only until FindJournalTable has answered: Undo throws on an unknown table, so the later
  // phases dereference it without a check.
  const TJournalTable* Table = nullptr;
  std::string Label;
  // How many rows the set must still have when it is undone; for an "I" entry it has to be above
  // zero, or the entry counts as damaged.
  int RowCount = 0;
  std::string Checksum;
  TRowSet Rows;                      // "I": the key of the rows the run inserted
  std::vector<TRow> Before;          // "I": rows that carried the key before the run
  TRow Row;                          // "D": the row the run deleted
  std::vector<std::string> Columns;  // "D": its columns as the table spells them, quoted
};

// Tables in the order a message names them.
const char* const kTableOrder[] = {"tblherkunft",  "katrezkategorie", "tbllebensmittel",
                                   "tblnaehrwert", "tblrezept",       "tblrezeptzutat",
                                   "rezhatkat"};

// The key of a row the run deleted: a restored row must not meet a row that
// has this key now.
const std::vector<std::string>& DeletedRowKey(const std::string& table) {
  // Keys are upper case because the lookup folds the table name first. tblherkunft and
  // katrezkategorie are absent on purpose of the check in Undo: an empty key list makes a "D"
  // entry for them a damaged one.
  static const std::map<std::string, std::vector<std::string>> kKeys = {
      {"TBLLEBENSMITTEL", {"herkunftcd", "lebensmittelcd"}},
      {"TBLNAEHRWERT", {"herkunftcd", "lebensmittelcd", "naehrwertcd"}},
      {"TBLREZEPT", {"rezeptid"}},
      {"TBLREZEPTZUTAT", {"rezeptid", "lfdnr"}},
      {"REZHATKAT", {"rezeptid", "rezkategorieid"}}};
  // Static, like the map, so that the reference handed back outlives the call.
  static const std::vector<std::string> kNone;
  const auto it = kKeys.find(AnsiUpperCase(table));
  return it != kKeys.end() ? it->second : kNone;
}

// Touches a to z only. The bytes of a UTF-8 umlaut pass through unchanged, so the text stays
// valid, but "ü" and "Ü" remain different in a key.
std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A value as a key compares it: text without regard to ASCII case, numbers by value.
std::string KeyText(const Variant& v) {
  // The first character marks the kind, so the text "12" ("S12") never equals the number 12
  // ("#12"), and null ("N") equals only null, which SQL's own comparison would not grant. Callers
  // that need the bare text cut the mark off with substr(1).
  switch (v.VarType()) {
    case Variant::Type::Null:
      return "N";
    case Variant::Type::String:
      return "S" + AsciiUpper(v.AsString());
    case Variant::Type::Float: {
      const double d = v.AsFloat();
      // A whole float is written as an integer, so 7.0 and 7 both give "#7" even if the journal
      // and the database deliver different types.
      if (d == static_cast<double>(static_cast<long long>(d))) return "#" + IntToStr(v.AsInt64());
      char buf[40];
      // Without a precision, to_chars writes the shortest text that reads back as the same double,
      // at most 24 characters, so the buffer suffices and equal values give equal text: 2.5
      // becomes "#2.5".
      return "#" + std::string(buf, std::to_chars(buf, buf + sizeof buf, d).ptr);
    }
    default:
      return "#" + IntToStr(v.AsInt64());
  }
}

// Joins table and key values into one map key, so that a single map can count rows of several
// tables. Ingredient 3 of recipe 60 gives TBLREZEPTZUTAT, #60 and #3, parted by the control
// character 1F, which keeps neighbouring values from running together.
std::string RowKey(const std::string& table, const TRow& row) {
  std::string key = AsciiUpper(table);
  for (const std::string& column : DeletedRowKey(table)) key += '\x1F' + KeyText(row.Value(column));
  return key;
}

// Null counts as 0. Besides ids this also reads COUNT and SUM results, where a SUM over nothing
// but nulls is null.
long long IdOf(const Variant& v) {
  return v.IsNull() ? 0 : v.AsInt64();
}

// Looks the counts up by the lower-case names of kTableOrder and leaves out what is zero:
// tblrezept 1, tblrezeptzutat 8 and rezhatkat 0 give "tblrezept 1, tblrezeptzutat 8". With no
// count above zero the text is "nichts". A table missing from kTableOrder would not be mentioned.
std::string Counts(const std::map<std::string, long long>& counts) {
  std::string text;
  for (const char* t : kTableOrder) {
    const auto it = counts.find(t);
    if (it != counts.end() && it->second > 0)
      text += (text.empty() ? "" : ", ") + std::string(t) + " " + IntToStr(it->second);
  }
  return text.empty() ? "nichts" : text;
}

// Rows of a table the journal names, read and written through a check of
// every name against the table's real columns.
class TColumns {
 public:
  explicit TColumns(TADOConnection& connection) : FConnection(connection) {}
  // The table's spelling of column, quoted; empty when the table has none such.
  std::string Quoted(const std::string& table, const std::string& column) {
    // The columns of a table are read once and kept for the life of this object, so an undo with
    // many deleted rows asks for them once per table and not once per row.
    auto it = FColumns.find(table);
    if (it == FColumns.end()) {
      TADOConnection::TResultSet rs;
      // The condition is never true: the query is there for its field names, not for rows.
      FConnection.OpenResultSet("select * from " + QuoteName(table) + " where 1 = 0", rs,
                                TTextCoding::Utf8);
      std::map<std::string, std::string> names;
      for (const std::string& name : rs.FieldNames) names[AsciiUpper(name)] = QuoteName(name);
      it = FColumns.emplace(table, std::move(names)).first;
    }
    const auto found = it->second.find(AsciiUpper(column));
    return found == it->second.end() ? std::string() : found->second;
  }

 private:
  TADOConnection& FConnection;
  std::map<std::string, std::map<std::string, std::string>> FColumns;
};

// "Rezept 60 "Mein Rezept"" for the recipe with that key and name.
std::string RecipeText(const Variant& id, const Variant& name) {
  // A null id shows as 0. The name comes from a result set read as UTF-8 and has to be converted
  // for the ANSI message; a null or empty name is left out together with its quotes.
  std::string text = "Rezept " + IntToStr(IdOf(id));
  if (!name.IsNull() && !name.AsString().empty())
    text += " \"" + Utf8ToAnsi(name.AsString()) + "\"";
  return text;
}

}  // namespace

// Whatever is not one of the four states tested here is taken as RUNNING. A run that broke off
// leaves that state behind, so Alive has to tell the two cases apart.
std::string TJournalRun::StateText() const {
  if (State == kEnded) return "beendet";
  if (State == kFailed) return "fehlgeschlagen";
  if (State == kUndone) return kUndoneText + 1;
  if (State == kNoJournal) return "ohne Journal";
  return Alive ? "l\xE4uft" : "abgebrochen";
}

TImportUndo::TImportUndo(TADOConnection* connection) : FConnection(connection) {}

// Judges the form only; whether the run exists is for ChooseRun to say. " 12 " passes after
// trimming. "12a" fails because the parse stops before the end, "0" and "-3" because the number
// must be positive, and a number too large for int through the error code.
bool TImportUndo::ValidRunText(const std::string& runText) {
  const std::string text = Trim(runText);
  if (AnsiSameText(text, "LAST")) return true;
  int runId = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), runId);
  return res.ec == std::errc() && res.ptr == text.data() + text.size() && runId > 0;
}

std::string TImportUndo::InvalidRunText(const std::string& runText) {
  return "Ung\xFCltiger Wert f\xFCr Undo: \"" + runText +
         "\" (erlaubt sind LAST oder eine Importnummer)";
}

// Both tables must exist before anything is read from them, and the version is compared only after
// that. Runs and Undo call this first; NewestUndoable does not and expects the tables to be there.
void TImportUndo::CheckJournal() {
  if (!TableExists(*FConnection, kRunTable) || !TableExists(*FConnection, kEntryTable))
    throw EUndoRefused(
        "Die Datenbank enth\xE4lt kein Importjournal: es wird beim ersten Import angelegt, "
        "au\xDF"
        "er mit dem Schalter ImportJournal-.");
  std::string name, dbName;
  int32_t major = 0, minor = 0, dbMajor = 0, dbMinor = 0;
  TVersionControl::ParseVersionText(kVersionText, name, major, minor);
  const std::string dbText = TVersionControl(FConnection).ReadDBVersion(name);
  TVersionControl::ParseVersionText(dbText, dbName, dbMajor, dbMinor);
  // Only the major number decides. If the program's text says 2.1, a database at 2.0 or 2.7 is
  // accepted, while 1.9 and 3.0 are refused.
  if (dbMajor != major)
    throw EUndoRefused("Das Importjournal der Datenbank hat die Version " + dbText +
                       ", dieses Programm kennt " + AnsiUpperCase(name) + IntToStr(major) + "." +
                       IntToStr(minor) + ": mit diesem Programm kann kein Import r\xFC" +
                       "ckg\xE4ngig gemacht werden.");
}

std::vector<TJournalRun> TImportUndo::Runs() {
  CheckJournal();
  TADOQuery q;
  q.SetConnection(FConnection);
  q.SetSQLText(std::string("SELECT * FROM ") + kRunTable + " ORDER BY RUNID DESC");
  q.Open();
  std::vector<TJournalRun> runs;
  for (q.First(); !q.Eof(); q.Next()) {
    TJournalRun run;
    run.RunId = q.FieldByName("RUNID").AsInteger();
    // A start time that cannot be read as a date must not hide the whole list, so the stored text
    // is shown as it is.
    try {
      run.Started = FormatDateTime("dd.mm.yyyy hh:nn", q.FieldByName("STARTED").AsDateTime());
    } catch (const std::exception&) {
      run.Started = q.FieldByName("STARTED").AsString();
    }
    run.SourceFile = q.FieldByName("SOURCEFILE").AsString();
    run.Origin = q.FieldByName("HERKUNFTCD").AsString();
    run.User = q.FieldByName("USERNAME").AsString();
    run.Machine = q.FieldByName("MACHINE").AsString();
    run.State = q.FieldByName("STATE").AsString();
    // Each entry of kSummaryColumns pairs a column name with a pointer to the member it fills, so
    // the columns are read from that table rather than being spelled out here.
    for (const TSummaryColumn& c : kSummaryColumns)
      run.Summary.*c.Count = q.FieldByName(c.Name).AsInteger();
    runs.push_back(std::move(run));
  }
  for (TJournalRun& run : runs) {
    // Runs in another state keep Alive as false and the summary read from their row.
    if (run.State != kRunning) continue;
    run.Alive = RunAlive(*FConnection, run.RunId);
    // It never wrote its summary: what its journal holds instead.
    TADOConnection::TResultSet rs;
    FConnection->OpenResultSet(
        std::string("SELECT ACTION, TABLENAME, COUNT(*), SUM(ROWCNT) FROM ") + kEntryTable +
            " WHERE RUNID = " + IntToStr(run.RunId) + " GROUP BY ACTION, TABLENAME",
        rs);
    int recipes = 0;
    for (const auto& row : rs.Rows) {
      const std::string action = row[0].AsString();
      const std::string table = AnsiLowerCase(row[1].AsString());
      // Counts journal entries, not rows: one "I" entry for tblnaehrwert counts as one food,
      // however many nutrient rows it covers. Ingredients are the exception and take the sum of
      // ROWCNT from the fourth column.
      const int entries = static_cast<int>(IdOf(row[2]));
      if (action == "I" && table == "katrezkategorie") run.Summary.CategoriesNew = entries;
      if (action == "I" && table == "tblnaehrwert") run.Summary.FoodsNew = entries;
      if (action == "I" && table == "tblrezept") recipes = entries;
      if (action == "D" && table == "tblrezept") run.Summary.RecipesReplaced = entries;
      if (action == "I" && table == "tblrezeptzutat")
        run.Summary.Ingredients = static_cast<int>(IdOf(row[3]));
    }
    // A replaced recipe has both a "D" and an "I" entry, so it is taken off the inserted ones: 5
    // inserted and 2 deleted make 3 new. If the run broke off with only the delete journaled, the
    // difference is negative and becomes 0.
    run.Summary.RecipesNew = std::max(0, recipes - run.Summary.RecipesReplaced);
  }
  return runs;
}

// Runs without a journal count as well, since their state is not UNDONE; that is how such a run
// comes to block the older ones in ChooseRun. MAX over no rows still returns one row, holding
// null, hence the second test.
int TImportUndo::NewestUndoable() {
  TADOConnection::TResultSet rs;
  FConnection->OpenResultSet(
      std::string("SELECT MAX(RUNID) FROM ") + kRunTable + " WHERE STATE <> " + QuotedStr(kUndone),
      rs);
  if (rs.Rows.empty() || rs.Rows[0][0].IsNull()) return 0;
  return static_cast<int>(rs.Rows[0][0].AsInt64());
}

int TImportUndo::ChooseRun(const std::string& runText) {
  const std::string text = Trim(runText);
  // Gives an empty string for a run that is not in the table, which is what the test for an
  // unknown run below relies on.
  auto state = [&](int runId) {
    TADOConnection::TResultSet rs;
    FConnection->OpenResultSet(
        std::string("SELECT STATE FROM ") + kRunTable + " WHERE RUNID = " + IntToStr(runId), rs);
    return rs.Rows.empty() ? std::string() : rs.Rows[0][0].AsString();
  };
  const int newest = NewestUndoable();
  const std::string newestState = newest ? state(newest) : std::string();
  int runId = 0;
  if (AnsiSameText(text, "LAST")) {
    runId = newest;
    // The run picked here is still refused further down, but with a message that names both. If
    // run 12 has no journal and run 11 ended, LAST picks 11 and the refusal says that 12 is newer.
    // If no run has a journal, 0 leads to the message that there is nothing to undo.
    if (newestState == kNoJournal) {
      // The newest run with a journal is what LAST would have meant.
      TADOConnection::TResultSet rs;
      FConnection->OpenResultSet(std::string("SELECT MAX(RUNID) FROM ") + kRunTable +
                                     " WHERE STATE <> " + QuotedStr(kUndone) + " AND STATE <> " +
                                     QuotedStr(kNoJournal),
                                 rs);
      runId =
          rs.Rows.empty() || rs.Rows[0][0].IsNull() ? 0 : static_cast<int>(rs.Rows[0][0].AsInt64());
    }
    if (runId == 0)
      throw EUndoRefused(
          "Es gibt keinen Import, der r\xFC"
          "ckg\xE4ngig gemacht werden kann.");
  } else {
    const auto res = std::from_chars(text.data(), text.data() + text.size(), runId);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || runId <= 0)
      throw EUndoRefused(InvalidRunText(runText));
  }
  // Set before the refusals that follow, so RunId() names the run even when it may not be undone.
  FRunId = runId;
  const std::string run = "Import Nr. " + IntToStr(runId);
  const std::string current = runId == newest ? newestState : state(runId);
  // The order of these tests decides the message: a run that is unknown, already undone or without
  // a journal is told so, before the rule of newest first is applied to it.
  if (current.empty()) throw EUndoRefused(run + " ist nicht im Importjournal.");
  if (current == kUndone) throw EUndoRefused(run + " wurde bereits" + kUndoneText + ".");
  if (current == kNoJournal)
    throw EUndoRefused(run +
                       " hat kein Journal und kann nicht r\xFC"
                       "ckg\xE4ngig gemacht werden.");
  if (runId != newest) {
    if (newestState == kNoJournal)
      throw EUndoRefused("Import Nr. " + IntToStr(newest) + " ohne Journal ist neuer; " + run +
                         " kann nicht mehr r\xFC"
                         "ckg\xE4ngig gemacht werden.");
    throw EUndoRefused(run +
                       " kann erst r\xFC"
                       "ckg\xE4ngig gemacht werden, wenn Import Nr. " +
                       IntToStr(newest) +
                       " r\xFC"
                       "ckg\xE4ngig gemacht ist (der neueste zuerst).");
  }
  // Only a run that is really still going on is refused. One that is marked RUNNING but no longer
  // alive was broken off, and it can be undone like an ended one.
  if (current == kRunning && RunAlive(*FConnection, runId))
    throw EUndoRefused(run +
                       " l\xE4uft noch und kann erst nach seinem Ende r\xFC"
                       "ckg\xE4ngig gemacht werden.");
  return runId;
}

namespace {

[[noreturn]] void RefuseWithConflicts(int runId, const std::vector<std::string>& conflicts,
                                      bool all) {
  // With seven conflicts and all false, five are listed and " und 2 weitere" follows; with all
  // true the whole list is shown.
  const size_t shown = all ? conflicts.size() : 5;
  std::string text;
  for (size_t i = 0; i < conflicts.size() && i < shown; ++i) text += (i ? "; " : "") + conflicts[i];
  if (conflicts.size() > shown)
    text += " und " + IntToStr(static_cast<long long>(conflicts.size() - shown)) + " weitere";
  throw EUndoRefused("Import Nr. " + IntToStr(runId) +
                     " kann nicht r\xFC"
                     "ckg\xE4ngig gemacht werden, nichts wurde ge\xE4ndert: " +
                     text);
}

// Whether rows outside the run still refer to an origin or a category the run
// created; those stay.
bool StillReferenced(TADOConnection& connection, const TEntry& entry) {
  std::vector<std::pair<std::string, std::string>> references;  // table, condition
  const std::string table = entry.Table->Name;
  const Variant key = entry.Rows.Key.at(0).second;
  if (table == "tblherkunft") {
    for (const char* t : {"tbllebensmittel", "tblnaehrwert", "tblrezept", "tblrezeptzutat"})
      references.emplace_back(t, "herkunftcd = " + QuotedStr(key.AsString()));
  } else {
    // A category is held by recipes assigned to it and by categories below it. Undo goes through
    // the created ones newest first, so a child journaled after its parent is gone by the time the
    // parent is asked about.
    const std::string id = IntToStr(key.AsInt64());
    references.emplace_back("rezhatkat", "rezkategorieid = " + id);
    references.emplace_back("katrezkategorie", "parent = " + id);
  }
  for (const auto& [t, where] : references) {
    TADOConnection::TResultSet rs;
    connection.OpenResultSet("select count(*) from " + t + " where " + where, rs,
                             TTextCoding::Utf8);
    if (!rs.Rows.empty() && IdOf(rs.Rows[0][0]) > 0) return true;
  }
  return false;
}

}  // namespace

// Works in phases: load the entries, check that they lie inside the run, look for outside
// references, count the keys of deleted rows, replay backwards, remove created categories and
// origins, then refuse or mark the run. Damage throws at once; conflicts are collected so that the
// caller can see them together.
std::string TImportUndo::Undo(const std::string& runText, bool dryRun, const TProgress& progress) {
  // Cleared before the first refusal can happen, so RunId() and Conflicts() never report an
  // earlier call.
  FRunId = 0;
  FConflicts.clear();
  if (!ValidRunText(runText)) throw EUndoRefused(InvalidRunText(runText));
  CheckJournal();
  // The transaction first: on SQLite it holds the write lock, so what is read
  // below is what the undo changes.
  TTransaction transaction(*FConnection);
  const int runId = ChooseRun(runText);
  const std::string run = "Import Nr. " + IntToStr(runId);
  // Returns the exception instead of throwing it, so each use reads as a throw and plainly ends
  // its path.
  auto damaged = [&](const std::string& what) {
    return EUndoRefused("Das Importjournal von " + run + " ist besch\xE4" + "digt: " + what);
  };

  std::string origin;
  {
    TADOConnection::TResultSet rs;
    FConnection->OpenResultSet(
        std::string("SELECT HERKUNFTCD FROM ") + kRunTable + " WHERE RUNID = " + IntToStr(runId),
        rs);
    // Converted because it is compared with decoded journal values and placed in conditions on the
    // data tables, both handled as UTF-8. A null origin leaves the text empty.
    if (!rs.Rows.empty() && !rs.Rows[0][0].IsNull()) origin = AnsiToUtf8(rs.Rows[0][0].AsString());
  }
  const std::string originKey = AsciiUpper(origin);

  std::vector<TEntry> entries;
  {
    TADOQuery q;
    q.SetConnection(FConnection);
    // The order matters: the replay walks this vector backwards, and only the reverse of the
    // writing order restores each row to the state before the run.
    q.SetSQLText(std::string("SELECT * FROM ") + kEntryTable + " WHERE RUNID = " + IntToStr(runId) +
                 " ORDER BY SEQ");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      TEntry e;
      e.Seq = q.FieldByName("SEQ").AsInteger();
      const std::string where = "Eintrag " + IntToStr(e.Seq);
      const std::string table = q.FieldByName("TABLENAME").AsString();
      e.Table = FindJournalTable(table);
      if (!e.Table)
        throw damaged(where + " nennt die Tabelle \"" + table + "\", in die kein Import schreibt.");
      const std::string action = q.FieldByName("ACTION").AsString();
      if (action != "I" && action != "D")
        throw damaged(where + " hat die unbekannte Art \"" + action + "\".");
      e.Action = action[0];
      e.Label = q.FieldByName("LABEL").AsString();
      e.RowCount = q.FieldByName("ROWCNT").AsInteger();
      e.Checksum = q.FieldByName("CHECKSUM").AsString();
      // A decoding error is turned into the refusal for a damaged journal, with the number of the
      // entry added, so the user learns which one cannot be read.
      try {
        if (e.Action == 'I') {
          e.Rows = DecodeKey(e.Table->Name, q.FieldByName("ROWKEY").AsString());
          e.Before = DecodeRows(q.FieldByName("ROWDATA").AsString());
        } else {
          e.Row = DecodeRow(q.FieldByName("ROWDATA").AsString());
        }
      } catch (const Exception& x) {
        throw damaged(where + " ist nicht lesbar (" + x.Message() + ").");
      }
      entries.push_back(std::move(e));
    }
  }

  // Every set of rows the journal names must lie inside the run: keyed as the
  // run keys it, in the run's origin, under recipe keys the run took.
  std::set<long long> insertedRecipes, deletedRecipes;
  for (TEntry& e : entries) {
    const std::string where = "Eintrag " + IntToStr(e.Seq) + " (" + e.Table->Name +
                              ") nennt Zeilen au\xDF"
                              "erhalb des Imports";
    const std::string table = e.Table->Name;
    // Here a deleted row needs only a known key and some columns. Whether it belongs to the run is
    // decided in the second pass, once the recipe sets are complete.
    if (e.Action == 'D') {
      if (DeletedRowKey(table).empty() || e.Row.Names.empty()) throw damaged(where + ".");
      if (table == "tblrezept") deletedRecipes.insert(IdOf(e.Row.Value("rezeptid")));
      continue;
    }
    const TJournalTable& t = *e.Table;
    TRowSet& rows = e.Rows;
    // The set must have the form this program writes: the same number of key columns, at least one
    // row, the same list column, and a list that is not empty where a list column exists. The loop
    // after it then compares the columns by position and stops at the first mismatch.
    bool ok = rows.Key.size() == t.KeyColumns.size() && e.RowCount > 0 &&
              AnsiSameText(rows.ListColumn, t.ListColumn) &&
              (rows.ListColumn.empty() || !rows.List.empty());
    for (size_t i = 0; ok && i < rows.Key.size(); ++i) {
      const auto& [column, value] = rows.Key[i];
      const std::string name = t.KeyColumns[i];
      ok = AnsiSameText(column, name);
      // Text is required for the two codes and an integer for other key columns, so the later
      // AsString and AsInt64 calls meet the type they expect. The origin must also be the run's
      // own, compared without ASCII case.
      if (name == "herkunftcd")
        ok = ok && value.VarType() == Variant::Type::String &&
             AsciiUpper(value.AsString()) == originKey;
      else if (name == "lebensmittelcd")
        ok = ok && value.VarType() == Variant::Type::String;
      else
        ok = ok && value.VarType() == Variant::Type::Integer;
    }
    if (!ok) throw damaged(where + ": " + EncodeKey(rows) + ".");
    // From here on the program's own names.
    for (size_t i = 0; i < rows.Key.size(); ++i) rows.Key[i].first = t.KeyColumns[i];
    rows.ListColumn = t.ListColumn;
    if (table == "tblrezept") insertedRecipes.insert(rows.Key[0].second.AsInt64());
  }
  TColumns columns(*FConnection);
  for (TEntry& e : entries) {
    const std::string where = "Eintrag " + IntToStr(e.Seq) + " (" + e.Table->Name +
                              ") nennt Zeilen au\xDF"
                              "erhalb des Imports";
    const std::string table = e.Table->Name;
    // An inserted ingredient or category link must belong to a recipe the run inserted. A deleted
    // one may also belong to a recipe the run deleted: when recipe 60 is replaced, its old
    // ingredients hang on the deleted recipe.
    auto recipeOfRun = [&](const Variant& id, bool deletedToo) {
      return id.VarType() == Variant::Type::Integer &&
             (insertedRecipes.count(id.AsInt64()) > 0 ||
              (deletedToo && deletedRecipes.count(id.AsInt64()) > 0));
    };
    if (e.Action == 'I') {
      if ((table == "tblrezeptzutat" || table == "rezhatkat") &&
          !recipeOfRun(e.Rows.Key[0].second, false))
        throw damaged(where + ": " + EncodeKey(e.Rows) + ".");
      // These rows are put back after the delete by key, so each of them must carry exactly the
      // key of the set; otherwise the undo would write a row that has nothing to do with it.
      for (const TRow& row : e.Before)
        for (const auto& [column, value] : e.Rows.Key)
          if (KeyText(row.Value(column)) != KeyText(value))
            throw damaged(where + ": " + EncodeRow(row) + ".");
      continue;
    }
    const Variant origin = e.Row.Value("herkunftcd");
    // Ingredients and category links are placed by their recipe, the other deleted rows by their
    // origin, which has to be text equal to the run's.
    const bool inRun = (table == "tblrezeptzutat" || table == "rezhatkat")
                           ? recipeOfRun(e.Row.Value("rezeptid"), true)
                           : origin.VarType() == Variant::Type::String &&
                                 AsciiUpper(origin.AsString()) == originKey;
    if (!inRun) throw damaged(where + ": " + EncodeRow(e.Row) + ".");
    std::set<std::string> seen;
    for (const std::string& name : e.Row.Names) {
      // These names go into an INSERT, so only the table's own spelling is used. Duplicates are
      // judged by that spelling too: "Name" and "NAME" both resolve to the same column, and the
      // second one is refused.
      const std::string quoted = columns.Quoted(table, name);
      if (quoted.empty() || !seen.insert(quoted).second)
        throw damaged("Eintrag " + IntToStr(e.Seq) + " nennt die Spalte \"" + name + "\", die " +
                      table + " nicht (oder zweimal) hat.");
      // Appended in the order of Row.Names, so the columns stay in step with Row.Values when the
      // row is inserted.
      e.Columns.push_back(quoted);
    }
  }

  // Rows outside the run that refer to a row undo would delete: the foods the
  // run created (and no restored row brings back), its categories, its origin.
  std::vector<std::string> conflicts;
  // Several queries can find the same conflict; the set keeps it from being listed twice while the
  // vector keeps the order in which they were found.
  std::set<std::string> known;
  auto conflict = [&](const std::string& text) {
    if (known.insert(text).second) conflicts.push_back(text);
  };
  std::map<std::string, std::string> foods;  // code, upper case -> label
  std::map<long long, std::string> categories;
  const TEntry* createdOrigin = nullptr;
  for (const TEntry& e : entries) {
    const std::string table = e.Table->Name;
    if (e.Action == 'I' && table == "tbllebensmittel")
      foods[AsciiUpper(e.Rows.Key[1].second.AsString())] = e.Label;
    if (e.Action == 'I' && table == "katrezkategorie")
      categories[e.Rows.Key[0].second.AsInt64()] = e.Label;
    if (e.Action == 'I' && table == "tblherkunft") createdOrigin = &e;
  }
  // A food that the run both deleted and created exists again after the undo, so recipes may go on
  // using it. substr(1) drops the kind mark of KeyText to match the bare upper-case codes in
  // foods.
  for (const TEntry& e : entries)
    if (e.Action == 'D' && e.Table->Name == std::string("tbllebensmittel"))
      foods.erase(KeyText(e.Row.Value("lebensmittelcd")).substr(1));
  const std::string originLiteral = QuotedStr(origin);
  if (!foods.empty()) {
    TADOConnection::TResultSet rs;
    // The left join keeps an ingredient whose recipe row is missing; it still uses the food and is
    // reported without a name.
    FConnection->OpenResultSet(
        "select z.rezeptid, z.lebensmittelcd, r.bezeichnung from tblrezeptzutat z left join "
        "tblrezept r on r.rezeptid = z.rezeptid where z.herkunftcd = " +
            originLiteral,
        rs, TTextCoding::Utf8);
    for (const auto& row : rs.Rows) {
      // Ingredients of recipes the run inserted go away with them and are no outside use.
      if (insertedRecipes.count(IdOf(row[0])) || row[1].IsNull()) continue;
      const auto food = foods.find(AsciiUpper(row[1].AsString()));
      if (food != foods.end())
        conflict(food->second + " wird noch verwendet (" + RecipeText(row[0], row[2]) + ")");
    }
  }
  // A recipe can refer to a food or to the origin directly, without any ingredient, so the recipes
  // are looked through as well. For an origin the run created, each recipe outside the run is a
  // conflict.
  if (!foods.empty() || createdOrigin) {
    TADOConnection::TResultSet rs;
    FConnection->OpenResultSet(
        "select rezeptid, lebensmittelcd, bezeichnung from tblrezept where herkunftcd = " +
            originLiteral,
        rs, TTextCoding::Utf8);
    for (const auto& row : rs.Rows) {
      const long long id = IdOf(row[0]);
      // A recipe the run deleted that is there again without having been inserted by it is left to
      // the key count below, which reports it as newly created.
      if (insertedRecipes.count(id) || deletedRecipes.count(id)) continue;
      const auto food = row[1].IsNull() ? foods.end() : foods.find(AsciiUpper(row[1].AsString()));
      if (food != foods.end())
        conflict(food->second + " wird noch verwendet (" + RecipeText(row[0], row[2]) + ")");
      if (createdOrigin)
        conflict(createdOrigin->Label + " wird noch verwendet (" + RecipeText(row[0], row[2]) +
                 ")");
    }
  }
  if (!categories.empty()) {
    std::string ids;
    // The ids come from integers, so the list needs no quoting; it cannot be empty here, which
    // would make the IN condition invalid.
    for (const auto& [id, label] : categories) ids += (ids.empty() ? "" : ", ") + IntToStr(id);
    TADOConnection::TResultSet rs;
    FConnection->OpenResultSet(
        "select h.rezeptid, h.rezkategorieid, r.bezeichnung from rezhatkat h left join "
        "tblrezept r on r.rezeptid = h.rezeptid where h.rezkategorieid in (" +
            ids + ")",
        rs, TTextCoding::Utf8);
    for (const auto& row : rs.Rows)
      if (!insertedRecipes.count(IdOf(row[0])))
        conflict(categories[IdOf(row[1])] + " wird noch verwendet (" + RecipeText(row[0], row[2]) +
                 ")");
  }

  // How often the key of each deleted row occurs before undo changes
  // anything; a row undo restores must find none there but those it removes.
  std::map<std::string, long long> keyCount, keyRemoved;
  for (const TEntry& e : entries) {
    if (e.Action != 'D') continue;
    const std::string key = RowKey(e.Table->Name, e.Row);
    // Two deleted rows with the same key need one count only, since it describes the table before
    // the first change.
    if (keyCount.count(key)) continue;
    TRowSet set;
    set.Table = e.Table->Name;
    for (const std::string& column : DeletedRowKey(set.Table))
      set.Key.emplace_back(column, e.Row.Value(column));
    TADOConnection::TResultSet rs;
    FConnection->OpenResultSet(
        "select count(*) from " + QuoteName(set.Table) + " where " + set.KeyWhere(), rs,
        TTextCoding::Utf8);
    keyCount[key] = rs.Rows.empty() ? 0 : IdOf(rs.Rows[0][0]);
  }

  // Newest first, inside the transaction: a set of rows the run inserted must
  // be as the run left it before it goes (a run that wrote a recipe twice
  // deleted its own first rows, which come back just before they are
  // checked), and a row the run deleted comes back only where nothing has
  // taken its key since. A conflict rolls everything back.
  auto unchanged = [&](const TEntry& e, const std::vector<TRow>& now) {
    if (now.empty())
      conflict(e.Label + " wurde nach dem Import gel\xF6scht");
    else if (static_cast<int>(now.size()) != e.RowCount || !ChecksumMatches(now, e.Checksum))
      conflict(e.Label + " wurde nach dem Import ge\xE4ndert");
    else
      return true;
    return false;
  };
  auto erase = [&](const TEntry& e) {
    FConnection->Execute("delete from " + QuoteName(e.Table->Name) + " where " + e.Rows.Where(),
                         TTextCoding::Utf8);
  };
  auto insert = [&](const std::string& table, const std::vector<std::string>& names,
                    const TRow& row) {
    FConnection->InsertRow(QuoteName(table), names, row.Values, TTextCoding::Utf8);
  };
  std::map<std::string, long long> removed, restored;
  // Rows this undo restored, by table: removed again, they count for neither.
  std::map<std::string, std::multiset<uint64_t>> restoredRows;
  std::vector<const TEntry*> created;  // origins and categories, decided last
  const int total = static_cast<int>(entries.size());
  int done = 0;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (progress) progress(done++, total);
    const TEntry& e = *it;
    const std::string table = e.Table->Name;
    if (e.Action == 'D') {
      const std::string key = RowKey(table, e.Row);
      // If recipe 60 was replaced, keyCount is 1; undoing the insert sets keyRemoved to 1, and 1 -
      // 1 = 0 lets the old row return. If somebody created 60 after the run had only deleted it, 1
      // - 0 = 1 is a conflict. For a recipe written twice the difference reaches -1, as rows
      // restored on the way are not in keyCount; that is no conflict either.
      if (keyCount[key] - keyRemoved[key] > 0) {
        conflict(e.Label + " wurde nach dem Import neu angelegt");
        continue;
      }
      insert(table, e.Columns, e.Row);
      ++restored[table];
      restoredRows[table].insert(RowHash(e.Row));
      continue;
    }
    // Put off until the run's other rows are gone, because those may still refer to the origin or
    // category and would make it look used.
    if (table == "tblherkunft" || table == "katrezkategorie") {
      created.push_back(&e);
      continue;
    }
    std::vector<TRow> others;
    std::vector<TRow> now = ReadRows(*FConnection, e.Rows, &others);
    // Parts the rows that were there before the run from those the run wrote, so that only the
    // latter are measured against the journal's number and checksum.
    const std::vector<TRow> before = TakeRows(now, e.Before);
    if (!unchanged(e, now)) continue;
    // The origin is checked on the stored rows themselves before they are deleted. A mismatch
    // throws at once as damage and is not gathered as a conflict.
    if (table == "tblrezept")
      for (const TRow& row : now)
        if (KeyText(row.Value("herkunftcd")) != "S" + originKey)
          throw damaged("Eintrag " + IntToStr(e.Seq) + " (" + table +
                        ") nennt ein Rezept einer anderen Herkunft.");
    // Applies only to foods left in the map, that is created by the run and not brought back.
    // Nutrient rows outside the set would then be left without their food, so each is reported by
    // its code.
    if (table == "tblnaehrwert" && foods.count(KeyText(e.Rows.Key[1].second).substr(1)))
      for (const TRow& row : others)
        conflict(e.Label + " wird noch verwendet (N\xE4hrwert " +
                 Utf8ToAnsi(KeyText(row.Value("naehrwertcd")).substr(1)) + ")");
    // The delete goes by the condition of the set and so also takes the earlier rows held in
    // before, which is why they are inserted again right after it.
    erase(e);
    // Rows that carried the key before the run are not the run's: they stay.
    for (const TRow& row : before) insert(table, row.Names, row);
    std::multiset<uint64_t>& again = restoredRows[table];
    const bool keyed = !DeletedRowKey(table).empty();
    for (const TRow& row : now) {
      // A recipe written twice shows why: its first version is restored by one entry and removed
      // by an earlier one. Its hash is found here, so restored falls from 1 back to 0 and removed
      // does not grow; the result names only the net change.
      const auto same = again.find(RowHash(row));
      if (same != again.end()) {
        again.erase(same);
        --restored[table];
      } else {
        ++removed[table];
      }
      // Counted for every row removed, even one this undo had restored itself, since the test for
      // an earlier deleted row needs to know that the key has been freed.
      if (keyed) ++keyRemoved[RowKey(table, row)];
    }
  }
  // What the run created stays where something outside the run uses it.
  std::string keptText;
  for (const TEntry* e : created) {
    if (progress) progress(done++, total);
    const std::vector<TRow> now = ReadRows(*FConnection, e->Rows);
    if (!unchanged(*e, now)) continue;
    // A category must carry the note of an import before it is deleted, compared without ASCII
    // case. The constant is converted because the row was read as UTF-8.
    if (e->Table->Name == std::string("katrezkategorie"))
      for (const TRow& row : now)
        if (KeyText(row.Value("notiz")) != "S" + AsciiUpper(AnsiToUtf8(kCategoryNote)))
          throw damaged("Eintrag " + IntToStr(e->Seq) +
                        " (katrezkategorie) nennt eine Kategorie, die kein Import angelegt hat.");
    // Being used elsewhere is no conflict at this point: the row stays, the undo succeeds, and the
    // result text says what was kept.
    if (StillReferenced(*FConnection, *e)) {
      keptText += "; " + e->Label + " bleibt, da noch verwendet";
      continue;
    }
    erase(*e);
    removed[e->Table->Name] += static_cast<long long>(now.size());
  }
  if (progress) progress(total, total);
  // Tested only now so that the replay can add its own conflicts to those of the queries. The full
  // list is stored before the throw, while the message shortens it unless this is a dry run.
  if (!conflicts.empty()) {
    FConflicts = conflicts;
    RefuseWithConflicts(runId, conflicts, dryRun);
  }
  // Written in the same transaction as the rows, so the mark and the data take effect together.
  // From then on NewestUndoable passes over this run and the next older one can be undone.
  FConnection->Execute(std::string("UPDATE ") + kRunTable + " SET STATE = " + QuotedStr(kUndone) +
                       " WHERE RUNID = " + IntToStr(runId));
  const std::string result = run + kUndoneText + ": entfernt " + Counts(removed) +
                             "; wiederhergestellt " + Counts(restored) + keptText;
  if (dryRun) return result;  // the transaction rolls back
  transaction.Commit();
  // Logged after the commit, so the log records only an undo that took effect; a dry run has
  // returned before.
  GlobalLog->Write("TImportUndo.Undo", result, 1);
  return result;
}
