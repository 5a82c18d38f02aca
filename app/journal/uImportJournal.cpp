#include "uImportJournal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "uADODB.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uException.h"
#include "uLocale.h"
#include "uLog.h"
#include "uSQLProvider.h"
#include "uStringList.h"
#include "uVersion.h"
#include "uuniquecounter.h"

namespace journal {

namespace {

const char* const kVersionInfo = "Import journal for undo";

void Escape(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ';':
        out += "\\;";
        break;
      case ',':
        out += "\\,";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

// Splits at unescaped sep; the parts keep their escapes.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(s.substr(start));
  return parts;
}

std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) throw Exception("Damaged journal text: an escape at its end");
    out += s[i] == 'n' ? '\n' : s[i] == 'r' ? '\r' : s[i];
  }
  return out;
}

// Shortest text that reads back as the same double.
std::string DoubleText(double d) {
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

double ParseDouble(std::string_view s) {
  const std::string text(s);
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size())
    throw Exception("Damaged journal text: '" + text + "' is no number");
  return d;
}

void EncodeValue(std::string& out, const Variant& v) {
  switch (v.VarType()) {
    case Variant::Type::Null:
      out += "N:";
      return;
    case Variant::Type::Integer:
      out += "I:" + IntToStr(v.AsInt64());
      return;
    case Variant::Type::Boolean:
      out += std::string("I:") + (v.AsBoolean() ? "1" : "0");
      return;
    case Variant::Type::Float:
      out += "F:" + DoubleText(v.AsFloat());
      return;
    case Variant::Type::DateTime:
      out += "D:" + DoubleText(v.AsFloat());
      return;
    case Variant::Type::String:
      out += "S:";
      Escape(out, v.AsString());
      return;
  }
}

Variant DecodeValue(std::string_view typed) {
  if (typed.size() < 2 || typed[1] != ':') throw Exception("Damaged journal text: no value type");
  const std::string_view body = typed.substr(2);
  switch (typed[0]) {
    case 'N':
      return Variant::Null();
    case 'I': {
      long long n = 0;
      const auto res = std::from_chars(body.data(), body.data() + body.size(), n);
      if (res.ec != std::errc() || res.ptr != body.data() + body.size())
        throw Exception("Damaged journal text: '" + std::string(body) + "' is no integer");
      return Variant::FromInt(n);
    }
    case 'F':
      return Variant::FromFloat(ParseDouble(body));
    case 'D':
      return Variant::FromDateTime(ParseDouble(body));
    case 'S':
      return Variant::FromString(Unescape(body));
    default:
      throw Exception("Damaged journal text: unknown value type " + std::string(1, typed[0]));
  }
}

// name=T:value; the name is one of ours and needs no escape.
std::pair<std::string, std::string_view> SplitField(std::string_view field) {
  const size_t eq = field.find('=');
  if (eq == std::string_view::npos) throw Exception("Damaged journal text: a field without name");
  return {std::string(field.substr(0, eq)), field.substr(eq + 1)};
}

// FNV-1a, 64 bits: a change of a value is what it has to notice, not an attack.
class THash {
 public:
  void Add(std::string_view bytes) {
    for (unsigned char c : bytes) Byte(c);
  }
  void Byte(unsigned char c) {
    FHash ^= c;
    FHash *= 1099511628211ULL;
  }
  uint64_t Value() const { return FHash; }

 private:
  uint64_t FHash = 14695981039346656037ULL;
};

// One value: numbers by their value, whatever type the engine gave them.
void AddValue(THash& hash, const Variant& v) {
  char buf[40];
  auto number = [&](const char* end) { hash.Add(std::string_view(buf, end - buf)); };
  switch (v.VarType()) {
    case Variant::Type::Null:
      hash.Byte('N');
      return;
    case Variant::Type::Integer:
    case Variant::Type::Boolean:
      hash.Byte('#');
      number(std::to_chars(buf, buf + sizeof buf, v.AsInt64()).ptr);
      return;
    case Variant::Type::Float:
    case Variant::Type::DateTime: {
      const double d = v.AsFloat();
      hash.Byte('#');
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
        number(std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d)).ptr);
      else
        number(std::to_chars(buf, buf + sizeof buf, d).ptr);
      return;
    }
    case Variant::Type::String:
      hash.Byte('S');
      hash.Add(v.AsString());
      return;
  }
}

}  // namespace

Variant TRow::Value(std::string_view name) const {
  for (size_t i = 0; i < Names.size(); ++i)
    if (AnsiSameText(Names[i], name)) return Values[i];
  return Variant::Null();
}

std::string TRowSet::Where() const {
  std::string where = KeyWhere();
  if (!ListColumn.empty()) {
    if (!where.empty()) where += " and ";
    where += ListColumn + " in (";
    for (size_t i = 0; i < List.size(); ++i) where += (i ? ", " : "") + QuotedStr(List[i]);
    where += ")";
  }
  return where;
}

std::string TRowSet::KeyWhere() const {
  std::string where;
  for (const auto& [column, value] : Key) {
    if (!where.empty()) where += " and ";
    if (value.IsNull())
      where += column + " is null";
    else if (value.VarType() == Variant::Type::String)
      where += column + " = " + QuotedStr(value.AsString());
    else if (value.VarType() == Variant::Type::Float)
      where += column + " = " + TMSSQLProvider().FloatToSQL(value.AsFloat());
    else
      where += column + " = " + IntToStr(value.AsInt64());
  }
  return where;
}

std::string EncodeRow(const TRow& row) {
  std::string out;
  for (size_t i = 0; i < row.Names.size(); ++i) {
    if (i) out += ';';
    out += row.Names[i] + "=";
    EncodeValue(out, row.Values[i]);
  }
  return out;
}

TRow DecodeRow(std::string_view text) {
  TRow row;
  if (text.empty()) return row;
  for (std::string_view field : Split(text, ';')) {
    auto [name, typed] = SplitField(field);
    row.Names.push_back(std::move(name));
    row.Values.push_back(DecodeValue(typed));
  }
  return row;
}

std::string EncodeKey(const TRowSet& rows) {
  TRow key;
  for (const auto& [column, value] : rows.Key) {
    key.Names.push_back(column);
    key.Values.push_back(value);
  }
  std::string out = EncodeRow(key);
  if (!rows.ListColumn.empty()) {
    out += (out.empty() ? "" : ";") + rows.ListColumn + "=L:";
    for (size_t i = 0; i < rows.List.size(); ++i) {
      if (i) out += ',';
      Escape(out, rows.List[i]);
    }
  }
  return out;
}

TRowSet DecodeKey(const std::string& table, std::string_view text) {
  TRowSet rows;
  rows.Table = table;
  if (text.empty()) return rows;
  for (std::string_view field : Split(text, ';')) {
    auto [name, typed] = SplitField(field);
    if (typed.size() >= 2 && typed[0] == 'L' && typed[1] == ':') {
      rows.ListColumn = name;
      const std::string_view body = typed.substr(2);
      if (!body.empty())
        for (std::string_view item : Split(body, ',')) rows.List.push_back(Unescape(item));
    } else {
      rows.Key.emplace_back(std::move(name), DecodeValue(typed));
    }
  }
  return rows;
}

std::string Checksum(const std::vector<TRow>& rows) {
  // A hash per row, its columns in the order of their upper-cased names; the
  // sorted row hashes hashed once more, so the rows' order does not count.
  std::vector<uint64_t> rowHashes;
  rowHashes.reserve(rows.size());
  const std::vector<std::string>* names = nullptr;
  std::vector<std::string> upper;
  std::vector<size_t> order;
  for (const TRow& row : rows) {
    if (!names || row.Names != *names) {
      names = &row.Names;
      upper.clear();
      for (const std::string& name : row.Names) upper.push_back(AnsiUpperCase(name));
      order.resize(upper.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(),
                [&](size_t a, size_t b) { return upper[a] < upper[b]; });
    }
    THash hash;
    for (size_t i : order) {
      hash.Add(upper[i]);
      hash.Byte(0x1F);
      AddValue(hash, row.Values[i]);
      hash.Byte(0x1E);
    }
    rowHashes.push_back(hash.Value());
  }
  std::sort(rowHashes.begin(), rowHashes.end());
  THash all;
  for (uint64_t h : rowHashes)
    for (int shift = 0; shift < 64; shift += 8) all.Byte(static_cast<unsigned char>(h >> shift));
  uint64_t value = all.Value();
  static const char* const kHex = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kHex[value & 15];
  return out;
}

std::vector<TRow> ReadRows(TADOConnection& connection, const std::string& table,
                           const std::string& where) {
  TADOConnection::TResultSet result;
  connection.OpenResultSet("select * from " + table + " where " + where, result);
  std::vector<TRow> rows;
  rows.reserve(result.Rows.size());
  for (auto& values : result.Rows) rows.push_back({result.FieldNames, std::move(values)});
  return rows;
}

std::vector<TRow> ReadRows(TADOConnection& connection, const TRowSet& set) {
  std::vector<TRow> rows = ReadRows(connection, set.Table, set.KeyWhere());
  if (set.ListColumn.empty()) return rows;
  // The list holds codes; the engines compare them without regard to case.
  std::vector<std::string> wanted;
  wanted.reserve(set.List.size());
  for (const std::string& code : set.List) wanted.push_back(AnsiUpperCase(code));
  std::sort(wanted.begin(), wanted.end());
  std::erase_if(rows, [&](const TRow& row) {
    const Variant value = row.Value(set.ListColumn);
    return value.IsNull() ||
           !std::binary_search(wanted.begin(), wanted.end(), AnsiUpperCase(value.AsString()));
  });
  return rows;
}

bool TableExists(TADOConnection& connection, const std::string& table) {
  TStringList names;
  connection.GetTableNames(names);
  return names.IndexOf(table) >= 0;
}

}  // namespace journal

using namespace journal;

TImportJournal::TImportJournal(TADOConnection* connection, TUniqueCounter& counter,
                               const std::string& sourceFile, const std::string& origin)
    : FConnection(connection) {
  {
    TVersionControl version(FConnection);
    if (version.VersionInfoRequested(kVersionText)) version.ShowVersionInfo(kVersionText);
    if (version.ResetRequested(kVersionText)) {
      DropTables(*FConnection);
      version.DeleteModule(kVersionText);
    }
    if (version.AdjustRequested(kVersionText)) version.RegisterVersion(kVersionText, kVersionInfo);
    const bool exist =
        TableExists(*FConnection, kRunTable) && TableExists(*FConnection, kEntryTable);
    if (exist || !CreateMissingTables(version)) version.CheckVersion(kVersionText, true);
  }
  FRunId = counter.NextValue(std::string(kRunTable) + ".RUNID").AsInteger();
  TTransaction transaction(*FConnection);
  FConnection->InsertRow(
      kRunTable, {"RUNID", "STARTED", "SOURCEFILE", "HERKUNFTCD", "USERNAME", "MACHINE", "STATE"},
      {Variant::FromInt(FRunId), Variant::FromDateTime(Now()), Variant::FromString(sourceFile),
       Variant::FromString(origin), Variant::FromString(CurrentUserName()),
       Variant::FromString(ComputerName()), Variant::FromString(kRunning)});
  transaction.Commit();
  GlobalLog->Write("TImportJournal.Create", "Run " + IntToStr(FRunId) + " journaled", 1);
}

TImportJournal::~TImportJournal() = default;

bool TImportJournal::CreateMissingTables(TVersionControl& version) {
  TTransaction transaction(*FConnection);
  try {
    // Asked again inside the transaction, which on SQLite holds the write lock.
    if (TableExists(*FConnection, kRunTable) && TableExists(*FConnection, kEntryTable)) {
      transaction.Commit();
      return false;
    }
    CreateTables(*FConnection);
    version.RegisterVersion(kVersionText, kVersionInfo);
    transaction.Commit();
    return true;
  } catch (const std::exception&) {
    // Another program may have created them since the look-up (SQL Server).
    if (TableExists(*FConnection, kRunTable) && TableExists(*FConnection, kEntryTable))
      return false;
    throw;
  }
}

void TImportJournal::CreateTables(TADOConnection& connection) {
  if (!TableExists(connection, kRunTable)) {
    std::string columns;
    for (const TSummaryColumn& c : kSummaryColumns) columns += std::string(", ") + c.Name + " INT";
    connection.Execute(std::string("CREATE TABLE ") + kRunTable +
                       " ( RUNID INT NOT NULL PRIMARY KEY, STARTED DATETIME, ENDED DATETIME, "
                       "SOURCEFILE VARCHAR(255), HERKUNFTCD VARCHAR(50), USERNAME VARCHAR(100), "
                       "MACHINE VARCHAR(100), STATE VARCHAR(10) NOT NULL" +
                       columns + " )");
  }
  if (!TableExists(connection, kEntryTable))
    connection.Execute(std::string("CREATE TABLE ") + kEntryTable +
                       " ( RUNID INT NOT NULL, SEQ INT NOT NULL, ACTION CHAR(1) NOT NULL, "
                       "TABLENAME VARCHAR(50) NOT NULL, LABEL VARCHAR(255), ROWKEY VARCHAR(MAX), "
                       "ROWCNT INT, CHECKSUM VARCHAR(16), ROWDATA VARCHAR(MAX), "
                       "PRIMARY KEY (RUNID, SEQ) )");
  GlobalLog->Write("TImportJournal.CreateTables", "Journal tables created!", 1);
}

void TImportJournal::DropTables(TADOConnection& connection) {
  if (TableExists(connection, kEntryTable))
    connection.Execute(std::string("DROP TABLE ") + kEntryTable);
  if (TableExists(connection, kRunTable))
    connection.Execute(std::string("DROP TABLE ") + kRunTable);
}

void TImportJournal::WriteEntry(const char* action, const std::string& table,
                                const std::string& label, const std::string& key, int rowCount,
                                const std::string& checksum, const std::string& rowData) {
  FConnection->InsertRow(
      kEntryTable,
      {"RUNID", "SEQ", "ACTION", "TABLENAME", "LABEL", "ROWKEY", "ROWCNT", "CHECKSUM", "ROWDATA"},
      {Variant::FromInt(FRunId), Variant::FromInt(++FSeq), Variant::FromString(action),
       Variant::FromString(table), Variant::FromString(label), Variant::FromString(key),
       Variant::FromInt(rowCount), Variant::FromString(checksum), Variant::FromString(rowData)});
}

void TImportJournal::Inserted(const journal::TRowSet& rows, const std::string& label) {
  if (!rows.ListColumn.empty() && rows.List.empty()) return;
  const std::vector<TRow> stored = ReadRows(*FConnection, rows);
  if (stored.empty()) return;
  WriteEntry("I", rows.Table, label, EncodeKey(rows), static_cast<int>(stored.size()),
             Checksum(stored), {});
}

std::vector<TRow> TImportJournal::Capture(const std::string& table, const std::string& where) {
  return ReadRows(*FConnection, table, where);
}

void TImportJournal::Deleted(const std::string& table, const std::vector<TRow>& rows,
                             const std::string& label) {
  for (const TRow& row : rows) WriteEntry("D", table, label, {}, 1, {}, EncodeRow(row));
}

void TImportJournal::EndRun(bool failed, const TRunSummary& summary, int keep) {
  TTransaction transaction(*FConnection);
  std::string counts;
  for (const TSummaryColumn& c : kSummaryColumns)
    counts += std::string(", ") + c.Name + " = " + IntToStr(summary.*c.Count);
  FConnection->Execute(std::string("UPDATE ") + kRunTable +
                       " SET STATE = " + QuotedStr(failed ? kFailed : kEnded) +
                       ", ENDED = " + TMSSQLProvider().DateTimeToSQL(Now()) + counts +
                       " WHERE RUNID = " + IntToStr(FRunId));
  // The newest keep runs stay undoable; older journals go.
  TADOConnection::TResultSet runs;
  FConnection->OpenResultSet(std::string("SELECT RUNID FROM ") + kRunTable + " ORDER BY RUNID DESC",
                             runs);
  const size_t kept = static_cast<size_t>(std::max(keep, 1));
  if (runs.Rows.size() > kept) {
    const std::string oldest = IntToStr(runs.Rows[kept - 1][0].AsInt64());
    FConnection->Execute(std::string("DELETE FROM ") + kEntryTable + " WHERE RUNID < " + oldest);
    FConnection->Execute(std::string("DELETE FROM ") + kRunTable + " WHERE RUNID < " + oldest);
  }
  transaction.Commit();
}
