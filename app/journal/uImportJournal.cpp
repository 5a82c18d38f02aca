/*
 * Turns the rows an import writes and deletes into text entries and stores them in two tables, so
 * that a run can later be undone. The encoding functions give each entry's key, row data and
 * checksum, and the decoding ones read them back. Inserted and Deleted build entries, Hold numbers
 * them and keeps them in memory while a transaction is open, and WriteHeld sends them in bulk. The
 * journal observes the connection: Began notes the last number used, BeforeCommit writes what is
 * held, and Ended drops what a roll-back undid. StartRun must have given the run its number before
 * entries are written, and EndRun closes the run and thins out older journals.
 */
#include "uImportJournal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "uADODB.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uException.h"
#include "uFileLock.h"
#include "uLocale.h"
#include "uLog.h"
#include "uSQLProvider.h"
#include "uStringList.h"
#include "uVersion.h"
#include "uuniquecounter.h"

namespace journal {

namespace {

const char* const kVersionInfo = "Import journal for undo";
const char* const kHex = "0123456789abcdef";

// Makes text that fits on one line and holds no bare separator, which Split, EncodeRows and
// DecodeRows rely on. "a;b" becomes "a\;b", a line feed becomes a backslash and "n", and the two
// UTF-8 bytes of "ä" become "\xc3\xa4". "=" stays as it is, since SplitField takes the first one
// of a field as the end of the name.
void Escape(std::string& out, std::string_view s) {
  // Runs of characters that stand as they are go in whole.
  size_t plain = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != ';' && c != ',') continue;
    // Flushes the plain characters since the last escaped one; between two neighbouring special
    // characters this appends nothing.
    out.append(s, plain, i - plain);
    plain = i + 1;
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
        // The journal's columns may hold only the database's code page.
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
  }
  out.append(s, plain);
}

// Splits at unescaped sep; the parts keep their escapes.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      // Skips the escaped character, so "a\;b;c" splits into "a\;b" and "c". The digits after "\x"
      // need no care, as none of them can be a separator.
      ++i;
    } else if (s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last part is added even when it is empty, so an empty text gives one empty part. DecodeRow
  // and DecodeKey therefore test for an empty text before they split.
  parts.push_back(s.substr(start));
  return parts;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw Exception("Damaged journal text: an escape \\x without two hex digits");
}

// The reverse of Escape. Damaged escapes raise, so that a cut-off journal text is not taken for a
// shorter value.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) throw Exception("Damaged journal text: an escape at its end");
    if (s[i] == 'x') {
      // Here i stands on the "x", so both i + 1 and i + 2 must still lie inside the text.
      if (i + 2 >= s.size()) throw Exception("Damaged journal text: an escape \\x at its end");
      out += static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
      continue;
    }
    // After "n" and "r", any other escaped character stands for itself, which covers the
    // backslash, semicolon and comma.
    out += s[i] == 'n' ? '\n' : s[i] == 'r' ? '\r' : s[i];
  }
  return out;
}

// Shortest text that reads back as the same double.
std::string DoubleText(double d) {
  // The shortest form of a double takes at most 24 characters, so the buffer suffices and the
  // error code needs no look.
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, res.ptr);
}

// The copy gives strtod the terminating zero a string_view lacks. The end pointer must reach the
// end of the text, so "2.5x" raises instead of reading as 2.5.
double ParseDouble(std::string_view s) {
  const std::string text(s);
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size())
    throw Exception("Damaged journal text: '" + text + "' is no number");
  return d;
}

// Writes a type letter, a colon and the value: 5 gives "I:5", 2.5 gives "F:2.5", the text "a,b"
// gives "U:a\,b". A boolean is written as an integer and comes back as one; AddValue hashes both
// types alike, so the row's checksum does not change by it.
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
      out += "U:";
      Escape(out, v.AsString());
      return;
  }
}

// Reads one value as EncodeValue wrote it. The letter L of a list is unknown here, so DecodeKey
// has to pick lists out first.
Variant DecodeValue(std::string_view typed) {
  if (typed.size() < 2 || typed[1] != ':') throw Exception("Damaged journal text: no value type");
  const std::string_view body = typed.substr(2);
  switch (typed[0]) {
    case 'N':
      if (!body.empty()) throw Exception("Damaged journal text: a null with a value");
      return Variant::Null();
    case 'I': {
      long long n = 0;
      const auto res = std::from_chars(body.data(), body.data() + body.size(), n);
      // The number must fill the whole body; one too large for 64 bits sets the error code and
      // raises as well.
      if (res.ec != std::errc() || res.ptr != body.data() + body.size())
        throw Exception("Damaged journal text: '" + std::string(body) + "' is no integer");
      return Variant::FromInt(n);
    }
    case 'F':
      return Variant::FromFloat(ParseDouble(body));
    case 'D':
      return Variant::FromDateTime(ParseDouble(body));
    case 'U':
      return Variant::FromString(Unescape(body));
    case 'S':
      // Journals of earlier versions kept text in the program's code page.
      return Variant::FromString(AnsiToUtf8(Unescape(body)));
    default:
      throw Exception("Damaged journal text: unknown value type " + std::string(1, typed[0]));
  }
}

// name=T:value; the name is one of ours and needs no escape.
std::pair<std::string, std::string_view> SplitField(std::string_view field) {
  // Only the first "=" divides, so a value may contain more of them. The second part returned is a
  // view into the caller's text and is valid only as long as that text.
  const size_t eq = field.find('=');
  if (eq == std::string_view::npos || eq == 0)
    throw Exception("Damaged journal text: a field without name");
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
    // The product is meant to wrap at 64 bits, which unsigned arithmetic guarantees.
    FHash *= 1099511628211ULL;
  }
  uint64_t Value() const { return FHash; }

 private:
  uint64_t FHash = 14695981039346656037ULL;
};

// One value: numbers by their value, whatever type the engine gave them.
void AddValue(THash& hash, const TADOConnection::TValueView& v) {
  char buf[40];
  auto number = [&](const char* end) { hash.Add(std::string_view(buf, end - buf)); };
  switch (v.Type) {
    case Variant::Type::Null:
      hash.Byte('N');
      return;
    case Variant::Type::Integer:
    case Variant::Type::Boolean:
      hash.Byte('#');
      number(std::to_chars(buf, buf + sizeof buf, v.Integer).ptr);
      return;
    case Variant::Type::Float:
    case Variant::Type::DateTime: {
      const double d = v.Float;
      hash.Byte('#');
      // A whole double is hashed by its integer digits, so 5.0 and the integer 5 both give "#5",
      // while 2.5 gives "#2.5". The bound lies just below 2 to the 53rd, where each whole number
      // is still exact, and together with the test for finite values it keeps the cast in range.
      // Negative zero becomes 0 here.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15)
        number(std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d)).ptr);
      else
        number(std::to_chars(buf, buf + sizeof buf, d).ptr);
      return;
    }
    case Variant::Type::String:
      hash.Byte('S');
      hash.Add(v.Text);
      return;
  }
}

// The columns of rows in the order they are hashed: their upper-cased names,
// and the positions of the names sorted.
struct THashColumns {
  std::vector<std::string> Upper;
  // Order[k] is the position, in the result's own order, of the column that is hashed as number k.
  std::vector<size_t> Order;
  explicit THashColumns(const std::vector<std::string>& names) {
    for (const std::string& name : names) Upper.push_back(AnsiUpperCase(name));
    Order.resize(Upper.size());
    for (size_t i = 0; i < Order.size(); ++i) Order[i] = i;
    // Sorting by name makes the hash independent of the order in which a statement or the table
    // lists its columns.
    std::sort(Order.begin(), Order.end(), [&](size_t a, size_t b) { return Upper[a] < Upper[b]; });
  }
  // The values must stand in the order of the names given to the constructor; Order then puts them
  // into hash order.
  uint64_t Hash(const std::vector<TADOConnection::TValueView>& values) const {
    THash hash;
    for (size_t i : Order) AddColumn(hash, i, values[i]);
    return hash.Value();
  }
  // Column i with its value.
  void AddColumn(THash& hash, size_t i, const TADOConnection::TValueView& value) const {
    hash.Add(Upper[i]);
    // The two control bytes mark where a name and a value end. Without them column "AB" with "C"
    // would feed the same letters as column "A" with "BC". Changing them, or anything else fed to
    // the hash, would make checksums already stored in journals fail to match.
    hash.Byte(0x1F);
    AddValue(hash, value);
    hash.Byte(0x1E);
  }
  // legacy: text as an earlier version read it, in Windows-1252.
  uint64_t Hash(const std::vector<Variant>& values, bool legacy) const {
    std::vector<TADOConnection::TValueView> views;
    TADOConnection::ViewsOf(values, views);
    std::vector<std::string> ansi;
    ansi.reserve(values.size());  // the views below point into it
    if (legacy)
      for (TADOConnection::TValueView& v : views)
        if (v.Type == Variant::Type::String) v.Text = ansi.emplace_back(Utf8ToAnsi(v.Text));
    return Hash(views);
  }
};

// The hash of each row, its columns in the order of their upper-cased names.
// legacy: text as an earlier version read it, in Windows-1252.
std::vector<uint64_t> RowHashes(const std::vector<TRow>& rows, bool legacy) {
  std::vector<uint64_t> rowHashes;
  rowHashes.reserve(rows.size());
  const std::vector<std::string>* names = nullptr;
  std::optional<THashColumns> columns;
  for (const TRow& row : rows) {
    // Rows of one result share their names, so the upper-casing and sorting are done again only
    // when the names differ from those of the row before.
    if (!names || row.Names != *names) {
      names = &row.Names;
      columns.emplace(row.Names);
    }
    rowHashes.push_back(columns->Hash(row.Values, legacy));
  }
  return rowHashes;
}

// The sorted row hashes hashed once more, so the rows' order does not count.
uint64_t SetHash(std::vector<uint64_t> rowHashes) {
  // Sorting copes with rows read in another order, and duplicates still count: a row stored twice
  // puts its hash in twice and gives another sum than the same row stored once.
  std::sort(rowHashes.begin(), rowHashes.end());
  THash all;
  for (uint64_t h : rowHashes)
    for (int shift = 0; shift < 64; shift += 8) all.Byte(static_cast<unsigned char>(h >> shift));
  return all.Value();
}

uint64_t SetHash(const std::vector<TRow>& rows, bool legacy) {
  return SetHash(RowHashes(rows, legacy));
}

// Keeps the lowest digits of the value and drops higher ones: 0x1a2b with 3 digits gives "a2b".
// Small values are padded with zeros on the left.
std::string HexText(uint64_t value, int digits) {
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[static_cast<size_t>(i)] = kHex[value & 15];
  return out;
}

// Changes the letters a to z only. The bytes of a multi-byte UTF-8 character lie outside that
// range and pass through untouched.
std::string AsciiUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The set with its texts in UTF-8.
void ToUtf8(TRowSet& rows) {
  for (auto& [column, value] : rows.Key)
    if (value.VarType() == Variant::Type::String) {
      // Expects texts in the program's code page, so it may run only once on a set; a second pass
      // would encode the UTF-8 bytes again.
      const std::string text = value.AsString();
      if (!IsAscii(text)) value = Variant::FromString(AnsiToUtf8(text));
    }
  for (std::string& item : rows.List)
    if (!IsAscii(item)) item = AnsiToUtf8(item);
}

// The file beside a SQLite database whose locked bytes mark the runs going on.
std::string AliveLockFile(TADOConnection& connection) {
  return connection.DatabaseFile() + "-importruns";
}

// The quotes are part of the result, because it is put into SQL text as it is: run 12 gives
// 'importdgepc.run.12'. The mark and the test for it must use the same name.
std::string AppLockName(int runId) {
  return "'importdgepc.run." + IntToStr(runId) + "'";
}

}  // namespace

const std::vector<TJournalTable>& JournalTables() {
  static const std::vector<TJournalTable> kTables = {
      {"tblherkunft", {"herkunftcd"}, ""},
      {"katrezkategorie", {"rezkategorieid"}, ""},
      {"tbllebensmittel", {"herkunftcd", "lebensmittelcd"}, ""},
      {"tblnaehrwert", {"herkunftcd", "lebensmittelcd"}, "naehrwertcd"},
      {"tblrezept", {"rezeptid"}, ""},
      {"tblrezeptzutat", {"rezeptid"}, ""},
      {"rezhatkat", {"rezeptid"}, ""}};
  return kTables;
}

// Compares without regard to case and gives null for a table the journal does not know. The
// pointer stays valid, as the list is a static one that is not changed.
const TJournalTable* FindJournalTable(std::string_view name) {
  for (const TJournalTable& table : JournalTables())
    if (AnsiSameText(table.Name, name)) return &table;
  return nullptr;
}

// Inside brackets only the closing one needs care, and doubling it suffices: "a]b" becomes
// "[a]]b]".
std::string QuoteName(std::string_view name) {
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

// An unknown column gives the same null as a column that holds null, so a caller cannot tell the
// two apart.
Variant TRow::Value(std::string_view name) const {
  for (size_t i = 0; i < Names.size(); ++i)
    if (AnsiSameText(Names[i], name)) return Values[i];
  return Variant::Null();
}

// The condition for the set's rows in SQL. A key herkunftcd = X with the codes A1 and A2 in
// lebensmittelcd gives "[herkunftcd] = 'X' and [lebensmittelcd] in ('A1', 'A2')".
std::string TRowSet::Where() const {
  std::string where = KeyWhere();
  if (!ListColumn.empty()) {
    if (!where.empty()) where += " and ";
    where += QuoteName(ListColumn) + " in (";
    for (size_t i = 0; i < List.size(); ++i) where += (i ? ", " : "") + QuotedStr(List[i]);
    where += ")";
  }
  return where;
}

// The key columns alone, without the list. The result is empty when there is no key, and ReadRows
// puts it straight behind "where", so a set that is read back needs at least one key column.
std::string TRowSet::KeyWhere() const {
  std::string where;
  for (const auto& [column, value] : Key) {
    if (!where.empty()) where += " and ";
    const std::string name = QuoteName(column);
    // A comparison with "= null" would match no row, so null gets its own form.
    if (value.IsNull())
      where += name + " is null";
    else if (value.VarType() == Variant::Type::String)
      where += name + " = " + QuotedStr(value.AsString());
    else if (value.VarType() == Variant::Type::Float)
      where += name + " = " + TMSSQLProvider().FloatToSQL(value.AsFloat());
    else
      where += name + " = " + IntToStr(value.AsInt64());
  }
  return where;
}

// Gives one line such as "herkunftcd=U:X;anzahl=I:3". Line feeds inside values are escaped, which
// lets EncodeRows put rows on separate lines. Names and Values must be of the same length.
std::string EncodeRow(const TRow& row) {
  std::string out;
  for (size_t i = 0; i < row.Names.size(); ++i) {
    if (i) out += ';';
    Escape(out, row.Names[i]);
    out += '=';
    EncodeValue(out, row.Values[i]);
  }
  return out;
}

TRow DecodeRow(std::string_view text) {
  TRow row;
  // An empty text is a row without columns; splitting it would give one empty field, which
  // SplitField refuses.
  if (text.empty()) return row;
  for (std::string_view field : Split(text, ';')) {
    auto [name, typed] = SplitField(field);
    row.Names.push_back(Unescape(name));
    row.Values.push_back(DecodeValue(typed));
  }
  return row;
}

// Writes the key like a row and adds the list as one more field with the letter L, for example
// "herkunftcd=U:X;lebensmittelcd=L:A1,A2". Commas inside a code are escaped, so those between the
// codes stay unambiguous. The texts must be in UTF-8 by now.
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

// Takes the set by value because ToUtf8 changes it. The result is the text Inserted would make
// itself, so a caller can prepare it ahead and pass it along as the set's Key.
std::string InsertedKey(TRowSet rows) {
  ToUtf8(rows);
  return EncodeKey(rows);
}

TRowSet DecodeKey(const std::string& table, std::string_view text) {
  TRowSet rows;
  rows.Table = table;
  if (text.empty()) return rows;
  for (std::string_view field : Split(text, ';')) {
    auto [name, typed] = SplitField(field);
    // The list has to be recognised before DecodeValue sees it, which would raise on its letter.
    if (typed.size() >= 2 && typed[0] == 'L' && typed[1] == ':') {
      if (!rows.ListColumn.empty()) throw Exception("Damaged journal text: two lists");
      rows.ListColumn = Unescape(name);
      const std::string_view body = typed.substr(2);
      // An empty body is a list without codes. Split would turn it into a list with one empty
      // code.
      if (!body.empty())
        for (std::string_view item : Split(body, ',')) rows.List.push_back(Unescape(item));
    } else {
      rows.Key.emplace_back(Unescape(name), DecodeValue(typed));
    }
  }
  return rows;
}

std::string EncodeRows(const std::vector<TRow>& rows) {
  std::string out;
  for (const TRow& row : rows) {
    if (!out.empty()) out += '\n';
    out += EncodeRow(row);
  }
  return out;
}

std::vector<TRow> DecodeRows(std::string_view text) {
  std::vector<TRow> rows;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last row has no line feed behind it, so it ends with the text.
    if (end == std::string_view::npos) end = text.size();
    rows.push_back(DecodeRow(text.substr(start, end - start)));
    start = end + 1;
  }
  return rows;
}

// The "U" and 15 hex digits make 16 characters, the width of the CHECKSUM column. The 15 digits
// leave out the top four bits of the hash.
std::string Checksum(const std::vector<TRow>& rows) {
  // "U": the text went in as the engine stored it; earlier checksums have none.
  return "U" + HexText(SetHash(rows, false), 15);
}

// The same sum as for a vector of TRow with these rows, but worked out without giving each row its
// own copy of the names.
std::string Checksum(const TADOConnection::TResultSet& rows) {
  TChecksumSink sink;
  sink.Columns(rows.FieldNames);
  std::vector<TADOConnection::TValueView> views;
  for (const std::vector<Variant>& values : rows.Rows) {
    TADOConnection::ViewsOf(values, views);
    sink.Row(views);
  }
  return sink.Stored().Checksum;
}

// The columns as they are hashed, kept while a result's names stay the same.
// Rows that come back together mostly share their first columns in hash
// order (a food's nutrient rows: origin and code), so the hash state after
// each column is kept, and a row whose first columns hold the values of the
// row before takes up from there: the same hash, without hashing them again.
struct TChecksumSink::TColumns : THashColumns {
  explicit TColumns(const std::vector<std::string>& names)
      : THashColumns(names), States(names.size()), Previous(names.size()) {}

  // Compares the row with the one before, column by column in hash order, up to the first
  // difference. For two nutrient rows of one food whose first two columns agree, same is 2:
  // hashing starts from States[1] and only the columns from the third on are fed in. States and
  // Previous before that point are still right and stay as they are.
  uint64_t Hash(const std::vector<TADOConnection::TValueView>& values) {
    size_t same = 0;
    while (same < Kept && Equal(Previous[same], values[Order[same]])) ++same;
    THash hash = same ? States[same - 1] : THash();
    // From the first difference on every column is hashed and kept anew, even one that equals the
    // previous row's, because the state before it has changed.
    for (size_t k = same; k < Order.size(); ++k) {
      const TADOConnection::TValueView& v = values[Order[k]];
      AddColumn(hash, Order[k], v);
      States[k] = hash;
      TValue& previous = Previous[k];
      previous.Type = v.Type;
      previous.Integer = v.Integer;
      previous.Float = v.Float;
      // Equal looks at the text of a text only.
      if (v.Type == Variant::Type::String) previous.Text.assign(v.Text);
    }
    Kept = Order.size();
    return hash.Value();
  }

 private:
  struct TValue {
    Variant::Type Type = Variant::Type::Null;
    long long Integer = 0;
    double Float = 0;
    std::string Text;
  };
  // Stricter than the hash needs (a type, a double's bits): a value that is
  // not the same is hashed anew.
  static bool Equal(const TValue& a, const TADOConnection::TValueView& b) {
    if (a.Type != b.Type) return false;
    switch (b.Type) {
      case Variant::Type::Null:
        return true;
      case Variant::Type::Integer:
      case Variant::Type::Boolean:
        return a.Integer == b.Integer;
      case Variant::Type::Float:
      case Variant::Type::DateTime:
        // Comparing the bits lets a NaN equal itself, which == would deny, and tells 0.0 from
        // -0.0, which merely costs hashing the column again.
        return std::memcmp(&a.Float, &b.Float, sizeof a.Float) == 0;
      case Variant::Type::String:
        return a.Text == b.Text;
    }
    return false;
  }

  // States[k] is the hash after the columns 0 to k in hash order, and Previous[k] the value that
  // column had in the last row. The texts are copies, since the views of a row need not outlast
  // the call.
  std::vector<THash> States;
  std::vector<TValue> Previous;
  // Zero until a first row has been hashed. Without it a null in the first row would match the
  // default entries of Previous and take up a state that was not worked out.
  size_t Kept = 0;
};

TChecksumSink::TChecksumSink() = default;
TChecksumSink::~TChecksumSink() = default;

// Must be called before the first Row, which uses FColumns unchecked. Row hashes collected so far
// are kept, so results with different columns can go into one sum.
void TChecksumSink::Columns(std::vector<std::string> names) {
  if (!FColumns || names != FNames) {
    FColumns = std::make_unique<TColumns>(names);
    FNames = std::move(names);
  }
}

// Only the hash is kept, so the views need to be valid just for this call. The values follow the
// order of the names last given to Columns.
void TChecksumSink::Row(const std::vector<TADOConnection::TValueView>& values) {
  FRowHashes.push_back(FColumns->Hash(values));
}

// SetHash sorts a copy of the hashes, so the sink can take further rows after this and be asked
// again.
TStoredRows TChecksumSink::Stored() const {
  return {static_cast<int>(FRowHashes.size()), "U" + HexText(SetHash(FRowHashes), 15)};
}

// Finds the tables whose stored rows can be worked out from the literals alone, asking for all of
// them in one statement. A table is left out if its columns differ from those given, if one is
// hidden or generated, or if it has a trigger, as its rows could then hold something other than
// what was written. The answer holds only while nobody changes the tables.
std::map<std::string, TWrittenTable> WrittenTables(
    TADOConnection& connection,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& tables) {
  std::map<std::string, TWrittenTable> written;
  if (tables.empty() || !connection.StoresLiteralsAsComputed()) return written;
  // Each table's columns with the triggers on it (a temporary one too).
  std::string names;
  for (const auto& [table, columns] : tables)
    names += (names.empty() ? "select " : " union all select ") + QuotedStr(table) + " as t";
  TADOConnection::TResultSet result;
  connection.OpenResultSet(
      "select n.t, c.name, c.type, c.hidden, (select count(*) from sqlite_master where type = "
      "'trigger' and tbl_name = n.t collate nocase) + (select count(*) from sqlite_temp_master "
      "where type = 'trigger' and tbl_name = n.t collate nocase) from (" +
          names + ") n, pragma_table_xinfo(n.t) c order by n.t, c.cid",
      result, TTextCoding::Utf8);
  // Collects pointers into result.Rows, so result must stay untouched until the loop below is
  // through.
  std::map<std::string, std::vector<const std::vector<Variant>*>> columnsOf;
  for (const std::vector<Variant>& row : result.Rows)
    if (row.size() == 5) columnsOf[row[0].AsString()].push_back(&row);
  for (const auto& [table, columns] : tables) {
    const auto found = columnsOf.find(table);
    // A column more in the table than is written would get a default value that the literals do
    // not show.
    if (found == columnsOf.end() || found->second.size() != columns.size()) continue;
    TWrittenTable shape;
    for (size_t i = 0; i < columns.size(); ++i) {
      const std::vector<Variant>& row = *found->second[i];
      // Names must agree in case and order. The break leaves shape shorter than columns, and the
      // length test below then drops the table.
      if (row[1].AsString() != columns[i] || row[3].AsInt64() != 0 || row[4].AsInt64() != 0) break;
      shape.Names.push_back(columns[i]);
      shape.Affinities.push_back(SQLiteAffinity(row[2].AsString()));
    }
    if (shape.Names.size() == columns.size()) written.emplace(table, std::move(shape));
  }
  return written;
}

// Works out count and checksum of the rows without asking the database. The literals stand row
// after row, so with 3 columns literals[3] is the first value of the second row. Without a result
// the sink may already hold some of the rows, and its content must not be used.
std::optional<TStoredRows> WrittenRows(const TWrittenTable& table,
                                       const std::vector<std::string>& literals,
                                       TChecksumSink& sink) {
  const size_t columns = table.Names.size();
  if (columns == 0 || literals.size() % columns != 0) return std::nullopt;
  sink.Columns(table.Names);
  sink.Restart();
  std::vector<TADOConnection::TValueView> values(columns);
  // The values may be views into these buffers. There is one for each column, overwritten with
  // every row, so sink.Row has to take a row before the next one is worked out.
  std::vector<std::string> unquoted(columns), utf8(columns);
  for (size_t first = 0; first < literals.size(); first += columns) {
    for (size_t i = 0; i < columns; ++i) {
      // Stored as UTF-8, as the rows come back.
      std::string_view literal = literals[first + i];
      if (!IsAscii(literal)) literal = utf8[i] = AnsiToUtf8(literal);
      // One value that cannot be worked out gives up the whole result, as a checksum over part of
      // the rows would be of no use.
      if (!SQLiteStoredValue(literal, table.Affinities[i], values[i], unquoted[i]))
        return std::nullopt;
    }
    sink.Row(values);
  }
  return sink.Stored();
}

// The first character tells the two forms apart: hex digits are written in lower case and cannot
// be a "U". Checksums without it have 16 digits and are compared with the texts converted to
// Windows-1252.
bool ChecksumMatches(const std::vector<TRow>& rows, const std::string& checksum) {
  if (!checksum.empty() && checksum[0] == 'U') return Checksum(rows) == checksum;
  return HexText(SetHash(rows, true), 16) == checksum;
}

uint64_t RowHash(const TRow& row) {
  return RowHashes({row}, false)[0];
}

// Reads the texts as UTF-8, the form the hashes are built on. Capture converts its condition and
// Inserted its set before they get here.
std::vector<TRow> ReadRows(TADOConnection& connection, const std::string& table,
                           const std::string& where) {
  TADOConnection::TResultSet result;
  connection.OpenResultSet("select * from " + QuoteName(table) + " where " + where, result,
                           TTextCoding::Utf8);
  return RowsOf(result);
}

std::vector<TRow> RowsOf(TADOConnection::TResultSet& result) {
  std::vector<TRow> rows;
  rows.reserve(result.Rows.size());
  // Moves the values out, so result keeps its rows only as empty shells. The names are copied into
  // each row.
  for (auto& values : result.Rows) rows.push_back({result.FieldNames, std::move(values)});
  return rows;
}

// Reads all rows of the key and picks those of the list in memory, so one read also yields the
// remaining rows for others. Without a list column all rows are returned and others is left alone.
std::vector<TRow> ReadRows(TADOConnection& connection, const TRowSet& set,
                           std::vector<TRow>* others) {
  std::vector<TRow> rows = ReadRows(connection, set.Table, set.KeyWhere());
  if (set.ListColumn.empty()) return rows;
  // The list holds codes; the engines compare them without regard to case.
  std::vector<std::string> wanted;
  wanted.reserve(set.List.size());
  for (const std::string& code : set.List) wanted.push_back(AsciiUpper(code));
  // The binary search below needs the codes sorted in the same upper-cased form.
  std::sort(wanted.begin(), wanted.end());
  std::vector<TRow> inList;
  inList.reserve(rows.size());
  for (TRow& row : rows) {
    // A copy of the value, so the row can be moved away afterwards. A null or a value that is no
    // text counts as not in the list.
    const Variant value = row.Value(set.ListColumn);
    const bool in = !value.IsNull() && value.VarType() == Variant::Type::String &&
                    std::binary_search(wanted.begin(), wanted.end(), AsciiUpper(value.AsString()));
    if (in)
      inList.push_back(std::move(row));
    else if (others)
      others->push_back(std::move(row));
  }
  return inList;
}

// Takes out of rows one match for each wanted row and returns the matches. With rows A, A, B and
// wanted A, one A is returned and A, B remain in their order. Rows are compared by their hash, so
// the order of columns and the type of a number do not matter.
std::vector<TRow> TakeRows(std::vector<TRow>& rows, const std::vector<TRow>& wanted) {
  std::vector<TRow> taken;
  if (wanted.empty()) return taken;
  std::multimap<uint64_t, size_t> index;
  for (size_t i = 0; i < rows.size(); ++i) index.emplace(RowHash(rows[i]), i);
  std::vector<bool> gone(rows.size(), false);
  for (const TRow& row : wanted) {
    const auto it = index.find(RowHash(row));
    // A wanted row that is not there any more is passed over, so the result can be shorter than
    // wanted.
    if (it == index.end()) continue;
    gone[it->second] = true;
    taken.push_back(rows[it->second]);
    // Each row can be taken once only; a second equal wanted row gets the next duplicate, if there
    // is one.
    index.erase(it);
  }
  std::vector<TRow> rest;
  rest.reserve(rows.size() - taken.size());
  for (size_t i = 0; i < rows.size(); ++i)
    if (!gone[i]) rest.push_back(std::move(rows[i]));
  rows = std::move(rest);
  return taken;
}

bool TableExists(TADOConnection& connection, const std::string& table) {
  TStringList names;
  connection.GetTableNames(names);
  return names.IndexOf(table) >= 0;
}

// On SQLite the run's number is the position of the locked byte, so every run has its own. On SQL
// Server the test asks whether an exclusive lock could be had: the shared lock of a running import
// prevents that, and the answer is 0.
bool RunAlive(TADOConnection& connection, int runId) {
  if (connection.SQLiteDialect()) return ByteLocked(AliveLockFile(connection), runId);
  TADOConnection::TResultSet rs;
  connection.OpenResultSet(
      "SELECT APPLOCK_TEST('public', " + AppLockName(runId) + ", 'Exclusive', 'Session')", rs);
  return !rs.Rows.empty() && !rs.Rows[0][0].IsNull() && rs.Rows[0][0].AsInt64() == 0;
}

}  // namespace journal

using namespace journal;

// The run's mark that it is going on: on SQLite a lock on a byte of a file
// beside the database, on SQL Server an application lock of the session.
// Either ends with the process, however it ends.
class TImportJournal::TAliveMark {
 public:
  TAliveMark(TADOConnection& connection, int runId) : FConnection(connection), FRunId(runId) {
    if (connection.SQLiteDialect()) {
      FLock = std::make_unique<TByteLock>(AliveLockFile(connection), runId);
      return;
    }
    connection.Execute("EXEC sp_getapplock @Resource = " + AppLockName(runId) +
                       ", @LockMode = 'Shared', @LockOwner = 'Session', @LockTimeout = 0");
  }
  ~TAliveMark() {
    // With SQLite the byte lock goes with FLock. On a closed connection there is no session left
    // to release a lock from.
    if (FLock || !FConnection.Connected()) return;
    try {
      FConnection.Execute("EXEC sp_releaseapplock @Resource = " + AppLockName(FRunId) +
                          ", @LockOwner = 'Session'");
    } catch (const std::exception&) {
      // The session's end releases it anyway.
    }
  }
  // A copy would release the same lock a second time.
  TAliveMark(const TAliveMark&) = delete;
  TAliveMark& operator=(const TAliveMark&) = delete;

 private:
  TADOConnection& FConnection;
  int FRunId;
  std::unique_ptr<TByteLock> FLock;
};

TImportJournal::TImportJournal(TADOConnection* connection, bool journaled)
    : FConnection(connection), FJournaled(journaled) {}

// Brings the tables into order, then enters the run. As this constructor delegates, an error
// thrown in its body also runs the destructor.
TImportJournal::TImportJournal(TADOConnection* connection, TUniqueCounter& counter,
                               const std::string& sourceFile, const std::string& origin)
    : TImportJournal(connection, true) {
  {
    TVersionControl version(FConnection);
    if (version.VersionInfoRequested(kVersionText)) version.ShowVersionInfo(kVersionText);
    // A reset removes the tables along with their version entry, so the steps below find nothing
    // and create both anew.
    if (version.ResetRequested(kVersionText)) {
      DropTables(*FConnection);
      version.DeleteModule(kVersionText);
    }
    if (version.AdjustRequested(kVersionText)) version.RegisterVersion(kVersionText, kVersionInfo);
    const bool exist =
        TableExists(*FConnection, kRunTable) && TableExists(*FConnection, kEntryTable);
    // Tables made just now have had their version registered with them. The check is for tables
    // that were there before or that another program created in between.
    if (exist || !CreateMissingTables(version)) version.CheckVersion(kVersionText, true);
  }
  StartRun(counter, sourceFile, origin);
  // Transactions open already have no mark of their own. With 0 for each, a roll-back of one of
  // them drops all entries held.
  FMarks.assign(static_cast<size_t>(FConnection->TransactionLevel()), 0);
  // Comes after StartRun, so the transaction that writes the run's row is not reported to the
  // journal.
  FConnection->AddTransactionObserver(this);
}

// Lists the run without recording its rows. FJournaled is false, so Inserted, Capture and Deleted
// return at once and neither an observer nor an alive mark is set. Gives null when a table is
// absent or the major version differs; a different minor version is accepted.
std::unique_ptr<TImportJournal> TImportJournal::WithoutJournal(TADOConnection* connection,
                                                               TUniqueCounter& counter,
                                                               const std::string& sourceFile,
                                                               const std::string& origin) {
  if (!TableExists(*connection, kRunTable) || !TableExists(*connection, kEntryTable))
    return nullptr;
  std::string name, dbName;
  int32_t major = 0, minor = 0, dbMajor = 0, dbMinor = 0;
  TVersionControl::ParseVersionText(kVersionText, name, major, minor);
  TVersionControl::ParseVersionText(TVersionControl(connection).ReadDBVersion(name), dbName,
                                    dbMajor, dbMinor);
  // A journal of another version is not this program's to write to.
  if (dbMajor != major) return nullptr;
  std::unique_ptr<TImportJournal> run(new TImportJournal(connection, false));
  run->StartRun(counter, sourceFile, origin);
  return run;
}

void TImportJournal::StartRun(TUniqueCounter& counter, const std::string& sourceFile,
                              const std::string& origin) {
  FRunId = counter.NextValue(std::string(kRunTable) + ".RUNID").AsInteger();
  // Marked before its row is seen: undo never takes a run that goes on for a killed one.
  if (FJournaled) FAlive = std::make_unique<TAliveMark>(*FConnection, FRunId);
  TTransaction transaction(*FConnection);
  // The state written here is the one EndRun looks for when it closes the run, so both places must
  // choose it in the same way.
  FConnection->InsertRow(
      kRunTable, {"RUNID", "STARTED", "SOURCEFILE", "HERKUNFTCD", "USERNAME", "MACHINE", "STATE"},
      {Variant::FromInt(FRunId), Variant::FromDateTime(Now()), Variant::FromString(sourceFile),
       Variant::FromString(origin), Variant::FromString(CurrentUserName()),
       Variant::FromString(ComputerName()),
       Variant::FromString(FJournaled ? kRunning : kNoJournal)});
  transaction.Commit();
  GlobalLog->Write(
      "TImportJournal.Create",
      "Run " + IntToStr(FRunId) + (FJournaled ? " journaled" : " listed without journal"), 1);
}

TImportJournal::~TImportJournal() {
  // A run only listed never observed the connection.
  if (!FJournaled) return;
  // Done first, so the connection does not call into an object that is going away. The connection
  // itself must outlive the journal.
  FConnection->RemoveTransactionObserver(this);
  // Entries held for a transaction that goes on are its rows' record.
  if (!FHeld.empty() && FConnection->Connected() && FConnection->InTransaction()) {
    try {
      // An error must not leave a destructor, so it only goes to the log.
      WriteHeld();
    } catch (const std::exception& e) {
      GlobalLog->Write("TImportJournal.Destroy", e.what(), 1);
    }
  }
}

// True only when this call created the tables. Tables and version entry are made in one
// transaction, so that other programs do not find one without the other.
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
    // The tables are still not there, so the error had another reason and goes on to the caller.
    throw;
  }
}

// Looks at each table on its own, so one that exists is kept with its rows. The count columns come
// from kSummaryColumns, which EndRun also uses to fill them.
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

void TImportJournal::Hold(std::vector<TEntry> entries) {
  // Numbers are given when entries are held, not when they are written. FHeld is thus sorted by
  // number, and DropAfter can work from its end.
  for (TEntry& e : entries) FHeld.push_back({++FSeq, std::move(e)});
  // Outside a transaction each statement commits alone: so do the entries.
  // Inside one, a long one (a dry run) writes them as it goes.
  constexpr size_t kMaxHeld = 1000;
  // Once written, entries of an open transaction are rows like any other, and a roll-back in the
  // database takes them along.
  if (!FConnection->InTransaction() || FHeld.size() >= kMaxHeld) WriteHeld();
}

void TImportJournal::WriteHeld() {
  if (FHeld.empty()) return;
  std::vector<std::vector<Variant>> rows;
  rows.reserve(FHeld.size());
  for (THeldEntry& h : FHeld) {
    // The entries go right after; their texts move into the rows.
    // (An initializer list would copy them again.)
    TEntry& e = h.Entry;
    std::vector<Variant>& row = rows.emplace_back();
    row.reserve(9);
    // The values must follow the order of the column names in InsertRows below.
    row.push_back(Variant::FromInt(FRunId));
    row.push_back(Variant::FromInt(h.Seq));
    row.push_back(Variant::FromString(e.Action));
    row.push_back(Variant::FromString(std::move(e.Table)));
    row.push_back(Variant::FromString(std::move(e.Label)));
    row.push_back(Variant::FromString(std::move(e.Key)));
    row.push_back(Variant::FromInt(e.RowCount));
    row.push_back(Variant::FromString(std::move(e.Checksum)));
    row.push_back(Variant::FromString(std::move(e.RowData)));
  }
  // Written or refused, they are not written again: a refusal fails the
  // transaction's commit, and its roll-back takes the rows they describe.
  FHeld.clear();
  FConnection->InsertRows(
      kEntryTable,
      {"RUNID", "SEQ", "ACTION", "TABLENAME", "LABEL", "ROWKEY", "ROWCNT", "CHECKSUM", "ROWDATA"},
      rows);
}

// Touches only entries still in memory. FSeq keeps its value, so numbers can have gaps after a
// roll-back, but their order holds.
void TImportJournal::DropAfter(int seq) {
  while (!FHeld.empty() && FHeld.back().Seq > seq) FHeld.pop_back();
}

// Sets the count back too, so entries made again get the same numbers. Entries above seq that were
// written already must have been rolled back, or the new ones would violate the primary key of
// RUNID and SEQ.
void TImportJournal::RewindTo(int seq) {
  FSeq = seq;
  DropAfter(seq);
}

// Levels count from 1, so the mark of level n is FMarks[n - 1]. The resize cuts marks left from
// deeper levels and fills levels that were not reported with 0. If level 2 begins when FSeq is 7,
// its mark is 7.
void TImportJournal::Began(int level) {
  FMarks.resize(static_cast<size_t>(level - 1), 0);
  FMarks.push_back(FSeq);
}

void TImportJournal::BeforeCommit(int level) {
  // An inner commit is not final, as the outer transaction can still roll back. The entries
  // therefore stay in memory until the outermost one commits, and land in the same transaction as
  // the rows they describe.
  if (level == 1) WriteHeld();
}

void TImportJournal::Ended(int level, bool committed) {
  const auto inside = static_cast<size_t>(level - 1);
  // Rolled back: so are the entries of what was written since it began.
  if (!committed) DropAfter(inside < FMarks.size() ? FMarks[inside] : 0);
  // The marks of this level and of any deeper one are done with, whether it was committed or not.
  if (FMarks.size() > inside) FMarks.resize(inside);
}

void TImportJournal::Inserted(const journal::TRowSet& rows, const std::string& label,
                              const std::vector<TRow>& before) {
  // Stored and Key stay empty, so the rows are read back from the table.
  Inserted(std::vector<TInsertedSet>{{rows, before}}, label);
}

// Makes one entry "I" for each set that has rows. If the caller brings count and checksum and the
// set had no rows before, they are used as given; otherwise the set is read back, so the call has
// to come while the rows are still as the run wrote them.
void TImportJournal::Inserted(std::vector<TInsertedSet> sets, const std::string& label) {
  if (!FJournaled) return;
  std::vector<TEntry> entries;
  for (TInsertedSet& s : sets) {
    // A list without codes covers no rows.
    if (!s.Rows.ListColumn.empty() && s.Rows.List.empty()) continue;
    if (s.Stored && s.Before.empty()) {
      // All the rows are the run's: counted and summed as they came back.
      if (s.Stored->Count == 0) continue;
      if (s.Key.empty()) {
        ToUtf8(s.Rows);
        s.Key = EncodeKey(s.Rows);
      }
      entries.push_back({"I",
                         s.Rows.Table,
                         label,
                         std::move(s.Key),
                         s.Stored->Count,
                         std::move(s.Stored->Checksum),
                         {}});
      continue;
    }
    ToUtf8(s.Rows);
    const TRowSet& set = s.Rows;
    std::vector<TRow> stored = ReadRows(*FConnection, set);
    // Separates rows that were there before from those of the run. With 2 earlier rows and 3 new
    // ones, 5 are read, TakeRows removes the 2, the entry counts and sums the 3, and the 2 are
    // kept as its row data.
    const std::vector<TRow> others = TakeRows(stored, s.Before);
    if (stored.empty()) continue;
    entries.push_back({"I", set.Table, label, EncodeKey(set), static_cast<int>(stored.size()),
                       Checksum(stored), EncodeRows(others)});
  }
  // All sets are held together at the end, so an error while reading one of them leaves no entry
  // of this call behind.
  Hold(std::move(entries));
}

// Reads the rows a condition meets, to be called before the statement that deletes them; the
// result can then go to Deleted. Without a journal the read is spared.
std::vector<TRow> TImportJournal::Capture(const std::string& table, const std::string& where) {
  if (!FJournaled) return {};
  return ReadRows(*FConnection, table, AnsiToUtf8(where));
}

// Writes one entry "D" for each row, with the complete row as its data. Key and checksum stay
// empty, as the row itself says what was there.
void TImportJournal::Deleted(const std::string& table, const std::vector<TRow>& rows,
                             const std::string& label) {
  if (!FJournaled) return;
  std::vector<TEntry> entries;
  entries.reserve(rows.size());
  for (const TRow& row : rows) entries.push_back({"D", table, label, {}, 1, {}, EncodeRow(row)});
  Hold(std::move(entries));
}

// Closes the run and deletes old journals in one transaction. If that is the outermost one, its
// commit also writes the entries still held.
void TImportJournal::EndRun(bool failed, const TRunSummary& summary, int keep) {
  TTransaction transaction(*FConnection);
  std::string set = "ENDED = " + TMSSQLProvider().DateTimeToSQL(Now());
  for (const TSummaryColumn& c : kSummaryColumns)
    set += std::string(", ") + c.Name + " = " + IntToStr(summary.*c.Count);
  // A run that was only listed keeps its state, so it remains recognisable as one without a
  // journal.
  if (FJournaled) set += std::string(", STATE = ") + QuotedStr(failed ? kFailed : kEnded);
  // Only over the state the run wrote: an undo, or a reset, may have come since.
  FConnection->Execute(std::string("UPDATE ") + kRunTable + " SET " + set +
                       " WHERE RUNID = " + IntToStr(FRunId) +
                       " AND STATE = " + QuotedStr(FJournaled ? kRunning : kNoJournal));
  // The newest keep runs stay undoable; older journals go, but not those of
  // runs still going on.
  TADOConnection::TResultSet runs;
  FConnection->OpenResultSet(
      std::string("SELECT RUNID, STATE FROM ") + kRunTable + " ORDER BY RUNID DESC", runs);
  // At least one run is kept even if keep is 0 or negative, which also keeps the index below from
  // falling under 0.
  const size_t kept = static_cast<size_t>(std::max(keep, 1));
  if (runs.Rows.size() > kept) {
    // The rows are sorted newest first. With keep 20 and 25 runs, Rows[19] is the oldest run to
    // stay and the five behind it are candidates for deletion.
    const long long oldest = runs.Rows[kept - 1][0].AsInt64();
    std::string alive;
    for (size_t i = kept; i < runs.Rows.size(); ++i) {
      const int runId = static_cast<int>(runs.Rows[i][0].AsInt64());
      // A run still marked as running may have been killed, so its lock is asked as well. Only
      // runs that hold it are spared; the lock is not tested for runs in other states.
      if (runs.Rows[i][1].AsString() == kRunning && RunAlive(*FConnection, runId))
        alive += (alive.empty() ? "" : ", ") + IntToStr(runId);
    }
    const std::string where = " WHERE RUNID < " + IntToStr(oldest) +
                              (alive.empty() ? "" : " AND RUNID NOT IN (" + alive + ")");
    // Both tables use the same condition, so no entry stays behind without its run.
    FConnection->Execute(std::string("DELETE FROM ") + kEntryTable + where);
    FConnection->Execute(std::string("DELETE FROM ") + kRunTable + where);
  }
  transaction.Commit();
}
