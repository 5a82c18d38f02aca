// The query dataset (TADOQuery with its SQL lines and fields): the whole
// result held in memory, browsing, the client-side filter, and insert mode.

#include <charconv>
#include <optional>

#include "uADODB.h"
#include "uADOFilter.h"
#include "uAnsi.h"
#include "uException.h"
#include "uSQLTokens.h"

// ---------------------------------------------------------------------------
// TQuerySQL

void TQuerySQL::Clear() {
  // The rows in memory belong to the old text, and Post() takes its table name from the current
  // text, so each change of the SQL closes the dataset first.
  FOwner.Close();
  FLines.Clear();
}

int TQuerySQL::Add(std::string line) {
  FOwner.Close();
  return FLines.Add(std::move(line));
}

std::string TQuerySQL::Text() const {
  std::string text;
  // Lines are joined with a line break between them and none after the last: "select *" and "from
  // t" give "select *\nfrom t".
  for (int i = 0; i < FLines.Count(); ++i) {
    if (i) text += '\n';
    text += FLines[i];
  }
  return text;
}

void TQuerySQL::SetText(std::string_view text) {
  FOwner.Close();
  FLines.SetText(text);
}

// ---------------------------------------------------------------------------
// TADOQuery

TADOQuery::TADOQuery() = default;

TADOQuery::~TADOQuery() {
  // Close() drops a pending new row without posting it. It runs while the connection is still
  // attached, and only then does the dataset take itself off the connection's list.
  Close();
  if (FConnection) FConnection->DetachDataSet(this);
}

void TADOQuery::SetConnection(TADOConnection* connection) {
  // Setting the same connection again keeps the dataset open; a different one, null included,
  // closes it.
  if (connection == FConnection) return;
  Close();
  if (FConnection) FConnection->DetachDataSet(this);
  FConnection = connection;
  if (FConnection) FConnection->AttachDataSet(this);
}

// Always throws, putting the dataset's name in front when it has one. Callers go on without a
// check of their own: FieldByName() dereferences its pointer right after the test that calls this.
void TADOQuery::Fail(const std::string& what) const {
  throw EDatabaseError(FName.empty() ? what : FName + ": " + what);
}

void TADOQuery::CheckActive(const char* action) const {
  if (!Active()) Fail(std::string("Cannot ") + action + " on a closed dataset");
}

void TADOQuery::Open() {
  // Opening an open dataset does nothing, so a caller who wants fresh rows has to call Close()
  // first.
  if (Active()) return;
  if (!FConnection) Fail("Missing Connection");
  const std::string text = FSQL.Text();
  if (Trim(text).empty()) Fail("The SQL text is empty");
  // The result goes into a local first, so a failed query or a statement without columns leaves
  // the dataset closed.
  TADOConnection::TResultSet result;
  FConnection->OpenResultSet(text, result);
  if (result.FieldNames.empty()) Fail("The statement returns no result set");
  FFields.clear();
  for (size_t i = 0; i < result.FieldNames.size(); ++i)
    FFields.push_back(std::make_unique<TField>(*this, static_cast<int>(i), result.FieldNames[i]));
  FRows = std::move(result.Rows);
  // The state has to change before First(), which refuses to run on a closed dataset.
  FState = TDataSetState::dsBrowse;
  // A malformed filter, or one that names an unknown field, throws here. Closing again prevents a
  // dataset that is active but has no valid list of visible rows.
  try {
    ApplyFilter();
  } catch (...) {
    Close();
    throw;
  }
  First();
}

void TADOQuery::Close() {
  FState = TDataSetState::dsInactive;
  // This destroys the TField objects, so references obtained from Fields() or FieldByName() must
  // not be used after a close.
  FFields.clear();
  FRows.clear();
  FVisible.clear();
  FNewRow.clear();
  FNewRowSet.clear();
  FCurrent = 0;
  FEof = FBof = true;
}

long long TADOQuery::ExecSQL() {
  if (!FConnection) Fail("Missing Connection");
  return FConnection->Execute(FSQL.Text());
}

TField& TADOQuery::Fields(int index) {
  if (index < 0 || index >= FieldCount()) Fail("Field index out of range");
  return *FFields[static_cast<size_t>(index)];
}

TField* TADOQuery::FindField(std::string_view fieldName) {
  // Letter case is ignored and the first match wins when the result has two columns of the same
  // name.
  for (auto& f : FFields)
    if (AnsiSameText(f->FieldName(), fieldName)) return f.get();
  return nullptr;
}

TField& TADOQuery::FieldByName(std::string_view fieldName) {
  TField* f = FindField(fieldName);
  if (!f) Fail("Field '" + std::string(fieldName) + "' not found");
  return *f;
}

void TADOQuery::First() {
  CheckActive("move to the first row");
  // Moving away from a new row posts it. Post() puts the cursor on that row, so the position is
  // set only afterwards.
  if (FState == TDataSetState::dsInsert) Post();
  FCurrent = 0;
  FBof = true;
  FEof = FVisible.empty();
}

void TADOQuery::Next() {
  CheckActive("move to the next row");
  if (FState == TDataSetState::dsInsert) Post();
  // Adding one on the left keeps this right for an empty list, where size() - 1 would wrap around.
  // With 3 rows and FCurrent at 2, the cursor stays on the last row and only FEof is set.
  if (FCurrent + 1 < FVisible.size()) {
    ++FCurrent;
    FBof = false;
  } else {
    FEof = true;
  }
}

int TADOQuery::RecordCount() const {
  CheckActive("count the rows");
  // Counts the rows that pass the filter, not all those fetched; a new row counts only once it is
  // posted.
  return static_cast<int>(FVisible.size());
}

void TADOQuery::SetFilter(std::string filter) {
  FFilter = std::move(filter);
  if (Active()) {
    // The visible list is rebuilt from the rows in memory without running the query again. First()
    // must come second, because it derives FEof from that list.
    ApplyFilter();
    First();
  }
}

void TADOQuery::SetFiltered(bool on) {
  FFiltered = on;
  if (Active()) {
    ApplyFilter();
    First();
  }
}

void TADOQuery::ApplyFilter() {
  // FVisible holds indexes into FRows in their fetched order. If only rows 1 and 3 of five match,
  // it becomes {1, 3}, and FCurrent = 1 then reads FRows[3].
  FVisible.clear();
  FVisible.reserve(FRows.size());
  if (!FFiltered || Trim(FFilter).empty()) {
    for (size_t i = 0; i < FRows.size(); ++i) FVisible.push_back(i);
    return;
  }
  std::vector<std::string> names;
  for (auto& f : FFields) names.push_back(f->FieldName());
  // The filter text is parsed once and then tested on each row. The optional lets it be built
  // inside the try block, where a parse error is rethrown with the dataset's name in front.
  std::optional<TDataSetFilter> filter;
  try {
    filter.emplace(FFilter, names);
  } catch (const EDatabaseError& e) {
    Fail(e.Message());
  }
  for (size_t i = 0; i < FRows.size(); ++i)
    if (filter->Matches(FRows[i])) FVisible.push_back(i);
}

void TADOQuery::Append() {
  CheckActive("insert a row");
  if (FState == TDataSetState::dsInsert) Post();
  FNewRow.assign(FFields.size(), Variant::Null());
  // These flags tell a field set to null on purpose, which is sent to the database, from one never
  // assigned, which is left out.
  FNewRowSet.assign(FFields.size(), false);
  FState = TDataSetState::dsInsert;
}

void TADOQuery::Post() {
  if (FState != TDataSetState::dsInsert) return;
  if (!FConnection) Fail("Missing Connection");
  const std::string table = SQLSelectTableName(FSQL.Text());
  if (table.empty()) Fail("Cannot post the row: the SQL text names no table");
  std::vector<std::string> names;
  std::vector<Variant> values;
  for (size_t i = 0; i < FFields.size(); ++i) {
    if (!FNewRowSet[i]) continue;
    names.push_back(FFields[i]->FieldName());
    values.push_back(FNewRow[i]);
  }
  // The insert comes before any change in memory. If it throws, the dataset stays in insert mode
  // with the values kept, so the caller can correct them and post again, or call Cancel().
  FConnection->InsertRow(table, names, values);
  FRows.push_back(std::move(FNewRow));
  FNewRow.clear();
  FNewRowSet.clear();
  // The new row is shown at once, without a test against the filter. With 3 rows already fetched
  // it gets index 3 in FRows.
  FVisible.push_back(FRows.size() - 1);
  FCurrent = FVisible.size() - 1;
  FEof = FBof = false;
  FState = TDataSetState::dsBrowse;
}

void TADOQuery::Cancel() {
  if (FState != TDataSetState::dsInsert) return;
  FNewRow.clear();
  FNewRowSet.clear();
  // FCurrent was not touched by Append(), so the cursor is back on the row it had before.
  FState = TDataSetState::dsBrowse;
}

const Variant& TADOQuery::CurrentValue(int index) const {
  // Static, so that the returned reference stays valid when there is no row to read from.
  static const Variant kNull;
  const size_t i = static_cast<size_t>(index);
  if (FState == TDataSetState::dsInsert) return FNewRow[i];
  if (FState == TDataSetState::dsInactive || FVisible.empty()) return kNull;
  return FRows[FVisible[FCurrent]][i];
}

// ---------------------------------------------------------------------------
// TField

std::string TField::AsString() const {
  // Null reads as an empty string here, and as zero or false in the getters below; a caller who
  // must tell them apart has to look at the Variant itself.
  const Variant& v = Value();
  return v.IsNull() ? std::string() : v.AsString();
}

int TField::AsInteger() const {
  const Variant& v = Value();
  return v.IsNull() ? 0 : v.AsInteger();
}

long long TField::AsLargeInt() const {
  const Variant& v = Value();
  return v.IsNull() ? 0 : v.AsInt64();
}

double TField::AsFloat() const {
  const Variant& v = Value();
  return v.IsNull() ? 0.0 : v.AsFloat();
}

bool TField::AsBoolean() const {
  const Variant& v = Value();
  return v.IsNull() ? false : v.AsBoolean();
}

TDateTime TField::AsDateTime() const {
  const Variant& v = Value();
  if (v.IsNull()) return 0;
  // A value that is not text is taken as a date number already; only strings go through the parser
  // below.
  if (v.VarType() != Variant::Type::String) return v.AsFloat();
  const std::string s = Trim(v.AsString());
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
  // Reads exactly len characters as a number. It fails if the text is too short or if any of those
  // characters is left unread.
  auto num = [&](size_t pos, size_t len, int& out) {
    if (pos + len > s.size()) return false;
    auto res = std::from_chars(s.data() + pos, s.data() + pos + len, out);
    return res.ec == std::errc() && res.ptr == s.data() + pos + len;
  };
  bool ok =
      s.size() >= 10 && num(0, 4, y) && s[4] == '-' && num(5, 2, mo) && s[7] == '-' && num(8, 2, d);
  if (ok && s.size() > 10)
    ok = s.size() >= 19 && (s[10] == ' ' || s[10] == 'T') && num(11, 2, h) && s[13] == ':' &&
         num(14, 2, mi) && s[16] == ':' && num(17, 2, sec);
  if (ok && s.size() > 19) {
    ok =
        s[19] == '.' && s.size() > 20 && s.find_first_not_of("0123456789", 20) == std::string::npos;
    // The fraction is cut or padded to three digits to give milliseconds: ".5" becomes "500" and
    // ".123456" becomes "123". The length is at least 20 here, so substr() cannot throw even when
    // nothing follows the dot.
    std::string frac = s.substr(20, 3);
    while (frac.size() < 3) frac += '0';
    ok = ok && std::from_chars(frac.data(), frac.data() + 3, ms).ec == std::errc();
  }
  if (!ok || mo < 1 || mo > 12 || d < 1 || d > 31)
    throw EConvertError("'" + s + "' is not a valid date and time");
  return EncodeDateTime(y, mo, d, h, mi, sec, ms);
}

void TField::SetValue(Variant value) {
  // Only the pending row can be written, since FNewRow has its slots only between Append() and
  // Post() or Cancel(). Fetched rows are read-only.
  if (FDataSet.FState != TDataSetState::dsInsert)
    FDataSet.Fail("Dataset not in edit or insert mode");
  FDataSet.FNewRow[static_cast<size_t>(FIndex)] = std::move(value);
  FDataSet.FNewRowSet[static_cast<size_t>(FIndex)] = true;
}
