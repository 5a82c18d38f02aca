#include "uImportUndo.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "uADODB.h"
#include "uAnsi.h"
#include "uImportJournal.h"
#include "uLocale.h"
#include "uLog.h"
#include "uVersion.h"

using namespace journal;

namespace {

// The journal's entries of one run, in the order they were written.
struct TEntry {
  char Action = 0;
  std::string Table;
  std::string Label;
  std::string Key;
  int RowCount = 0;
  std::string Checksum;
  std::string RowData;
};

// Tables in the order a message names them.
const char* const kTableOrder[] = {"tblherkunft",  "katrezkategorie", "tbllebensmittel",
                                   "tblnaehrwert", "tblrezept",       "tblrezeptzutat",
                                   "rezhatkat"};

// The key of a row the run deleted: a restored row must not meet a row that
// has this key now. Tables the run never deletes from compare every column.
std::vector<std::string> KeyColumns(const std::string& table, const TRow& row) {
  static const std::map<std::string, std::vector<std::string>> kKeys = {
      {"TBLLEBENSMITTEL", {"herkunftcd", "lebensmittelcd"}},
      {"TBLNAEHRWERT", {"herkunftcd", "lebensmittelcd", "naehrwertcd"}},
      {"TBLREZEPT", {"rezeptid"}},
      {"TBLREZEPTZUTAT", {"rezeptid", "lfdnr"}},
      {"REZHATKAT", {"rezeptid", "rezkategorieid"}}};
  const auto it = kKeys.find(AnsiUpperCase(table));
  return it != kKeys.end() ? it->second : row.Names;
}

// Whether rows outside the run still refer to an origin or a category the run
// created; those stay.
bool StillReferenced(TADOConnection& connection, const TEntry& entry, const TRowSet& rows) {
  std::vector<std::pair<std::string, std::string>> references;  // table, condition
  const std::string table = AnsiUpperCase(entry.Table);
  if (table == "TBLHERKUNFT" && !rows.Key.empty()) {
    const std::string code = QuotedStr(rows.Key[0].second.AsString());
    for (const char* t : {"tbllebensmittel", "tblnaehrwert", "tblrezept", "tblrezeptzutat"})
      references.emplace_back(t, "herkunftcd = " + code);
  } else if (table == "KATREZKATEGORIE" && !rows.Key.empty()) {
    const std::string id = IntToStr(rows.Key[0].second.AsInt64());
    references.emplace_back("rezhatkat", "rezkategorieid = " + id);
    references.emplace_back("katrezkategorie", "parent = " + id);
  }
  for (const auto& [t, where] : references) {
    TADOConnection::TResultSet rs;
    connection.OpenResultSet("select count(*) from " + t + " where " + where, rs);
    if (!rs.Rows.empty() && rs.Rows[0][0].AsInt64() > 0) return true;
  }
  return false;
}

std::string Counts(const std::map<std::string, long long>& counts) {
  std::string text;
  auto add = [&](const std::string& table, long long n) {
    if (n <= 0) return;
    text += (text.empty() ? "" : ", ") + table + " " + IntToStr(n);
  };
  for (const char* t : kTableOrder) {
    const auto it = counts.find(t);
    if (it != counts.end()) add(t, it->second);
  }
  for (const auto& [t, n] : counts)
    if (std::none_of(std::begin(kTableOrder), std::end(kTableOrder),
                     [&](const char* known) { return t == known; }))
      add(t, n);
  return text.empty() ? "nichts" : text;
}

[[noreturn]] void RefuseWithConflicts(int runId, const std::vector<std::string>& conflicts) {
  constexpr size_t kShown = 5;
  std::string text;
  for (size_t i = 0; i < conflicts.size() && i < kShown; ++i)
    text += (i ? "; " : "") + conflicts[i];
  if (conflicts.size() > kShown)
    text += " und " + IntToStr(static_cast<long long>(conflicts.size() - kShown)) + " weitere";
  throw EUndoRefused("Import Nr. " + IntToStr(runId) +
                     " kann nicht r\xFC"
                     "ckg\xE4ngig gemacht werden, nichts wurde ge\xE4ndert: " +
                     text);
}

}  // namespace

std::string TJournalRun::StateText() const {
  if (State == kEnded) return "beendet";
  if (State == kFailed) return "fehlgeschlagen";
  if (State == kUndone)
    return "r\xFC"
           "ckg\xE4ngig gemacht";
  return "l\xE4uft oder abgebrochen";
}

TImportUndo::TImportUndo(TADOConnection* connection) : FConnection(connection) {}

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
  if (dbMajor != major)
    throw EUndoRefused("Das Importjournal der Datenbank hat die Version " + dbText +
                       ", dieses Programm kennt " + AnsiUpperCase(name) + IntToStr(major) + "." +
                       IntToStr(minor) +
                       ": mit diesem Programm kann kein Import r\xFC"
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
    for (const TSummaryColumn& c : kSummaryColumns)
      run.Summary.*c.Count = q.FieldByName(c.Name).AsInteger();
    runs.push_back(std::move(run));
  }
  return runs;
}

int TImportUndo::NewestUndoable() {
  TADOConnection::TResultSet rs;
  FConnection->OpenResultSet(
      std::string("SELECT MAX(RUNID) FROM ") + kRunTable + " WHERE STATE <> " + QuotedStr(kUndone),
      rs);
  if (rs.Rows.empty() || rs.Rows[0][0].IsNull()) return 0;
  return static_cast<int>(rs.Rows[0][0].AsInt64());
}

std::string TImportUndo::Undo(const std::string& runText) {
  CheckJournal();
  // The transaction first: on SQLite it holds the write lock, so what is read
  // below is what the undo changes.
  TTransaction transaction(*FConnection);
  const int newest = NewestUndoable();
  int runId = 0;
  const std::string text = Trim(runText);
  if (AnsiSameText(text, "LAST")) {
    if (newest == 0)
      throw EUndoRefused(
          "Es gibt keinen Import, der r\xFC"
          "ckg\xE4ngig gemacht werden kann.");
    runId = newest;
  } else {
    const auto res = std::from_chars(text.data(), text.data() + text.size(), runId);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || runId <= 0)
      throw EUndoRefused("Undo=" + text + ": erwartet wird LAST oder die Nummer eines Imports.");
    TADOConnection::TResultSet rs;
    FConnection->OpenResultSet(
        std::string("SELECT STATE FROM ") + kRunTable + " WHERE RUNID = " + IntToStr(runId), rs);
    if (rs.Rows.empty())
      throw EUndoRefused("Import Nr. " + IntToStr(runId) + " ist nicht im Importjournal.");
    if (rs.Rows[0][0].AsString() == kUndone)
      throw EUndoRefused("Import Nr. " + IntToStr(runId) +
                         " wurde bereits r\xFC"
                         "ckg\xE4ngig gemacht.");
    if (runId != newest)
      throw EUndoRefused("Import Nr. " + IntToStr(runId) +
                         " kann erst r\xFC"
                         "ckg\xE4ngig gemacht werden, wenn Import Nr. " +
                         IntToStr(newest) +
                         " r\xFC"
                         "ckg\xE4ngig gemacht ist (der neueste zuerst).");
  }

  std::vector<TEntry> entries;
  {
    TADOQuery q;
    q.SetConnection(FConnection);
    q.SetSQLText(std::string("SELECT * FROM ") + kEntryTable + " WHERE RUNID = " + IntToStr(runId) +
                 " ORDER BY SEQ");
    q.Open();
    for (q.First(); !q.Eof(); q.Next()) {
      TEntry e;
      const std::string action = q.FieldByName("ACTION").AsString();
      e.Action = action.empty() ? '?' : action[0];
      e.Table = q.FieldByName("TABLENAME").AsString();
      e.Label = q.FieldByName("LABEL").AsString();
      e.Key = q.FieldByName("ROWKEY").AsString();
      e.RowCount = q.FieldByName("ROWCNT").AsInteger();
      e.Checksum = q.FieldByName("CHECKSUM").AsString();
      e.RowData = q.FieldByName("ROWDATA").AsString();
      entries.push_back(std::move(e));
    }
  }

  // Newest first, inside the transaction: a set of rows the run inserted must
  // be as the run left it before it goes (a run that wrote a recipe twice
  // deleted its own first rows, which come back just before they are
  // checked), and a row the run deleted comes back only where nothing has
  // taken its key since. A conflict rolls everything back.
  std::vector<std::string> conflicts;
  auto unchanged = [&](const TEntry& e, const TRowSet& rows) {
    const std::vector<TRow> now = ReadRows(*FConnection, rows);
    if (now.empty())
      conflicts.push_back(e.Label + " wurde nach dem Import gel\xF6scht");
    else if (static_cast<int>(now.size()) != e.RowCount || Checksum(now) != e.Checksum)
      conflicts.push_back(e.Label + " wurde nach dem Import ge\xE4ndert");
    else
      return true;
    return false;
  };
  std::map<std::string, long long> removed, restored;
  std::vector<const TEntry*> created;  // origins and categories, decided last
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const TEntry& e = *it;
    if (e.Action == 'I') {
      const std::string table = AnsiUpperCase(e.Table);
      if (table == "TBLHERKUNFT" || table == "KATREZKATEGORIE") {
        created.push_back(&e);
        continue;
      }
      const TRowSet rows = DecodeKey(e.Table, e.Key);
      if (unchanged(e, rows))
        removed[e.Table] +=
            FConnection->Execute("delete from " + e.Table + " where " + rows.Where());
    } else if (e.Action == 'D') {
      const TRow row = DecodeRow(e.RowData);
      TRowSet key;
      key.Table = e.Table;
      for (const std::string& column : KeyColumns(e.Table, row))
        key.Key.emplace_back(column, row.Value(column));
      if (!ReadRows(*FConnection, e.Table, key.Where()).empty()) {
        conflicts.push_back(e.Label + " wurde nach dem Import neu angelegt");
        continue;
      }
      FConnection->InsertRow(e.Table, row.Names, row.Values);
      ++restored[e.Table];
    }
  }
  // What the run created stays where something outside the run uses it.
  std::string keptText;
  for (const TEntry* e : created) {
    const TRowSet rows = DecodeKey(e->Table, e->Key);
    if (!unchanged(*e, rows)) continue;
    if (StillReferenced(*FConnection, *e, rows)) {
      keptText += "; " + e->Label + " bleibt, da noch verwendet";
      continue;
    }
    removed[e->Table] += FConnection->Execute("delete from " + e->Table + " where " + rows.Where());
  }
  if (!conflicts.empty()) RefuseWithConflicts(runId, conflicts);
  FConnection->Execute(std::string("UPDATE ") + kRunTable + " SET STATE = " + QuotedStr(kUndone) +
                       " WHERE RUNID = " + IntToStr(runId));
  transaction.Commit();
  const std::string result = "Import Nr. " + IntToStr(runId) +
                             " r\xFC"
                             "ckg\xE4ngig gemacht: entfernt " +
                             Counts(removed) + "; wiederhergestellt " + Counts(restored) + keptText;
  GlobalLog->Write("TImportUndo.Undo", result, 1);
  return result;
}
