// The block writers: a category, a food with its nutrient values, a recipe
// with its ingredients, each in one transaction.

#include "uImportDGEPC.h"

#include <algorithm>
#include <cmath>

#include "DBExtender.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uBlockBatch.h"
#include "uCodeRows.h"
#include "uDGEPCFile.h"
#include "uError.h"
#include "uFinally.h"
#include "uFoodPlanner.h"
#include "uFoodRows.h"
#include "uImportJournal.h"
#include "uLocale.h"
#include "uQueryFactory.h"
#include "uSQLProvider.h"
#include "uuniquecounter.h"

namespace {

const char* const kNotiz = journal::kCategoryNote;

}  // namespace

void TImportDGEPC::ImportCategory() {
  if (FBlock->Count() < 2) throw Exception("Der Kategorie-Block hat keine Namenszeile.");
  const std::string name(dgepc::Value((*FBlock)[1]));
  try {
    FCurrentCategory =
        Extender()
            ->QueryFactory()
            ->LookupValue("rezkategorieid", "katrezkategorie", "bezeichnung = " + QuotedStr(name))
            .AsInteger();
  } catch (const std::exception&) {
    FConnection->CheckTransaction();
    FCurrentCategory = 0;
  }
  ShowStatus("Kategorie: " + name, true);
  if (FCurrentCategory != 0) return;
  const int id = FCounter->NextValue("KATREZKATEGORIE.REZKATEGORIEID").AsInteger();
  // A run on another workstation may have created the name since the look-up.
  // Asked again inside a transaction (on SQLite it holds the write lock until
  // the insert is committed), a name is created once; the key taken stays unused.
  TBlockTransaction transaction(*FConnection, FBatch);
  int existing = 0;
  try {
    existing =
        Extender()
            ->QueryFactory()
            ->LookupValue("rezkategorieid", "katrezkategorie", "bezeichnung = " + QuotedStr(name))
            .AsInteger();
  } catch (const std::exception&) {
    FConnection->CheckTransaction();
  }
  if (existing != 0) {
    FCurrentCategory = existing;
    transaction.Commit();
    return;
  }
  FCurrentCategory = id;
  std::string statement;
  if (FRootCategory == 0) {
    statement = "insert into katrezkategorie (rezkategorieid, bezeichnung, notiz) values (" +
                IntToStr(id) + "," + QuotedStr(name) + "," + QuotedStr(kNotiz) + ")";
    FRootCategory = id;
  } else {
    statement =
        "insert into katrezkategorie (rezkategorieid, bezeichnung, notiz, parent) values (" +
        IntToStr(id) + "," + QuotedStr(name) + "," + QuotedStr(kNotiz) + "," +
        IntToStr(FRootCategory) + ")";
  }
  Extender()->ExecuteSQL(statement);
  if (FJournal)
    FJournal->Inserted({"katrezkategorie", {{"rezkategorieid", Variant::FromInt(id)}}, {}, {}},
                       "Kategorie " + name);
  transaction.Commit();
  ++FSummary.CategoriesNew;
}

using dgepc::kFoodColumns;
using dgepc::kNutrientColumns;

void TImportDGEPC::WriteNutrient(const std::string& code, double value,
                                 const std::string& nutrient) {
  FConnection->InsertLiterals("tblnaehrwert", kNutrientColumns,
                              {QuotedStr(FOrigin), QuotedStr(code),
                               TMSSQLProvider().FloatToSQL(value), QuotedStr(nutrient)});
}

bool TImportDGEPC::RowsComeBack() const {
  return FRowsComeBack && FJournal;
}

void TImportDGEPC::CheckRowsComeBack() {
  // Only the embedded engine: through ODBC the form is untried against a real
  // SQL Server, and SQLite's ODBC driver, which stands in for one in the
  // tests, does not give the rows back faithfully.
  FWrittenTables.clear();
  FRowsComeBack =
      FJournal && FJournal->Journaled() && FConnection->Engine() == TDatabaseEngine::SQLite;
  if (!FRowsComeBack) return;
  // A trigger that writes may change a row after the statement that wrote it
  // has given it back (an AFTER trigger, or one on another table); the journal
  // then reads the rows as stored, or undo would find them changed. A trigger
  // writes only with one of these words in its body, which begins with the
  // first BEGIN (a BEGIN in its name only makes the text searched longer).
  try {
    TADOConnection::TResultSet result;
    FConnection->OpenResultSet(
        "select count(*) from (select substr(sql, instr(upper(sql), 'BEGIN')) as body from "
        "sqlite_master where type = 'trigger') where body like '%INSERT%' or body like "
        "'%UPDATE%' or body like '%DELETE%' or body like '%REPLACE%'",
        result);
    FRowsComeBack =
        result.Rows.size() == 1 && !result.Rows[0].empty() && result.Rows[0][0].AsInt64() == 0;
  } catch (const ETransactionEnded&) {
    throw;
  } catch (const std::exception&) {
    FConnection->CheckTransaction();
    FRowsComeBack = false;
  }
  if (!FRowsComeBack) return;
  // Where the rows as stored follow from what is written, no row needs to
  // come back; a SQLite that cannot tell (no table-valued pragmas) keeps them
  // coming back.
  try {
    FWrittenTables = journal::WrittenTables(
        *FConnection, {{"tbllebensmittel", kFoodColumns}, {"tblnaehrwert", kNutrientColumns}});
  } catch (const ETransactionEnded&) {
    throw;
  } catch (const std::exception&) {
    FConnection->CheckTransaction();
  }
}

std::optional<journal::TStoredRows> TImportDGEPC::InsertRows(
    const std::string& table, const std::vector<std::string>& names,
    const std::vector<std::string>& literals, const TPlannedRows& planned) {
  const auto written = RowsComeBack() ? FWrittenTables.find(table) : FWrittenTables.end();
  if (written != FWrittenTables.end()) {
    const long long rows = FConnection->InsertLiterals(table, names, literals);
    // Rows a conflict clause left out: the journal reads those stored.
    if (rows != static_cast<long long>(literals.size() / names.size())) return std::nullopt;
    if (planned.Rows && planned.Table && *planned.Table == written->second) return *planned.Rows;
    return journal::WrittenRows(written->second, literals, FStoredRowSinks[table]);
  }
  if (journal::TChecksumSink* sink = StoredRowSink(table)) {
    try {
      // The rows come back as stored, their texts in UTF-8; so go the literals.
      const std::vector<std::string>* utf8 = &literals;
      std::vector<std::string> converted;
      if (!std::all_of(literals.begin(), literals.end(),
                       [](const std::string& l) { return IsAscii(l); })) {
        converted.reserve(literals.size());
        for (const std::string& literal : literals) converted.push_back(AnsiToUtf8(literal));
        utf8 = &converted;
      }
      FConnection->InsertLiterals(table, names, *utf8, sink, TTextCoding::Utf8);
      // Fewer: in, but the journal reads them.
      return StoredRows(sink, static_cast<int>(literals.size() / names.size()));
    } catch (const ETransactionEnded&) {
      throw;
    } catch (const std::exception&) {
      FConnection->CheckTransaction();
    }
  }
  FConnection->InsertLiterals(table, names, literals);
  return std::nullopt;
}

journal::TChecksumSink* TImportDGEPC::StoredRowSink(const std::string& table) {
  if (!RowsComeBack()) return nullptr;
  // One sink a table for the run: its columns are prepared once.
  journal::TChecksumSink& sink = FStoredRowSinks[table];
  sink.Restart();
  return &sink;
}

void TImportDGEPC::InsertValues(const std::string& table, const std::vector<std::string>& names,
                                const std::vector<std::vector<Variant>>& rows,
                                journal::TChecksumSink* sink) {
  if (sink) {
    try {
      // The rows come back as stored, their texts in UTF-8; so go the values.
      std::vector<std::vector<Variant>> utf8 = rows;
      for (std::vector<Variant>& row : utf8)
        for (Variant& value : row)
          if (value.VarType() == Variant::Type::String && !IsAscii(value.Text()))
            value = Variant::FromString(AnsiToUtf8(value.Text()));
      FConnection->InsertRows(table, names, utf8, sink, TTextCoding::Utf8);
      return;
    } catch (const ETransactionEnded&) {
      throw;
    } catch (const std::exception&) {
      // Nothing of it went in, nor came back: the plain statement says why.
      FConnection->CheckTransaction();
    }
  }
  FConnection->InsertRows(table, names, rows);
}

std::optional<journal::TStoredRows> TImportDGEPC::StoredRows(const journal::TChecksumSink* sink,
                                                             int rows) {
  if (!sink) return std::nullopt;
  // Summed up once: it sorts and hashes every row's hash.
  journal::TStoredRows stored = sink->Stored();
  if (stored.Count != rows) return std::nullopt;
  return stored;
}

std::optional<journal::TStoredRows> TImportDGEPC::WriteNutrients(
    const std::string& code, const std::vector<dgepc::TNutrientRow>& rows,
    const std::vector<std::string>* literals, const TPlannedRows& planned,
    std::vector<std::string>& written) {
  // SQL Server takes at most 1,000 rows a statement.
  if (rows.size() >= 2 && rows.size() <= 1000) {
    if (!literals) {
      // Kept between foods: one allocation for the run instead of one a food.
      dgepc::NutrientLiterals(QuotedStr(FOrigin), code, rows, FNutrientLiterals);
      literals = &FNutrientLiterals;
    }
    try {
      std::optional<journal::TStoredRows> stored =
          InsertRows("tblnaehrwert", kNutrientColumns, *literals, planned);
      written.reserve(written.size() + rows.size());
      for (const dgepc::TNutrientRow& row : rows) written.push_back(row.Nutrient);
      return stored;
    } catch (const ETransactionEnded&) {
      throw;
    } catch (const std::exception&) {
      // The statement changed nothing; which row the database refuses, and
      // what follows from it, tells the way of one row at a time.
      FConnection->CheckTransaction();
    }
  }
  for (const dgepc::TNutrientRow& row : rows) {
    try {
      WriteNutrient(code, row.Value, row.Nutrient);
      written.push_back(row.Nutrient);
    } catch (const std::exception&) {
      if (!row.Optional) throw;
      FConnection->CheckTransaction();
    }
  }
  return std::nullopt;
}

void TImportDGEPC::ImportFood() {
  const dgepc::TLineList& lines = FLines;
  const dgepc::TBlockRange block = FBlockRange;
  const std::string code(dgepc::Value(lines[block.First]));
  TQueryFactory* factory = Extender()->QueryFactory();
  // The rows as the planner worked them out ahead of the run, where it could.
  const TFoodPlanner::TPlan* plan = FPlanner ? FPlanner->Take(FBlockIndex, FUnits) : nullptr;
  // A food is written whole or not at all: an error that ends the run inside
  // the block rolls its rows back, so a later run imports it completely. The
  // existence check is part of the transaction, so two runs that meet the same
  // new code at once write it once.
  TBlockTransaction transaction(*FConnection, FBatch);
  if (factory->RecordCount("tbllebensmittel", "lebensmittelcd=" + QuotedStr(code)) >= 1) {
    ++FSummary.FoodsExisting;
    return;
  }
  if (block.Last - block.First < 2)
    throw Exception("Der Lebensmittel-Block " + code + " hat keine Namenszeile.");

  const std::string name =
      plan ? plan->Name : dgepc::FoodName(dgepc::Value(lines[block.First + 1]));
  std::optional<journal::TStoredRows> foodRow = InsertRows(
      "tbllebensmittel", kFoodColumns, dgepc::FoodLiterals(QuotedStr(FOrigin), code, name),
      {&dgepc::FoodTable(), plan && plan->FoodRow ? &*plan->FoodRow : nullptr});
  ShowStatus("Lebensmittel: " + code + " " + name + "...", true);

  // The rows in the order they were always written: GP, the file's lines,
  // the derived values.
  std::vector<dgepc::TNutrientRow> ownRows;
  if (!plan) {
    const dgepc::TFoodRowsContext context{
        FNumberFormat,
        [this, factory](const std::string& nutrient) -> const std::string& {
          auto unit = FUnits.find(nutrient);
          if (unit == FUnits.end()) {
            try {
              unit = FUnits
                         .emplace(nutrient, factory->LookupFieldValues(
                                                "dimensioncd", "katnaehrwert",
                                                "naehrwertcd = " + QuotedStr(nutrient), true))
                         .first;
            } catch (const ETransactionEnded&) {
              throw;
            } catch (const std::exception& e) {
              RaiseError(&e, "Der N\xE4hrwert " + nutrient +
                                 " ist in katnaehrwert nicht (oder ohne Einheit) vorhanden.");
            }
          }
          return unit->second;
        },
        [this](const std::string& problem) { Report(problem, true); }};
    dgepc::FoodRows(lines, block, context, ownRows);
  }
  const std::vector<dgepc::TNutrientRow>& rows = plan ? plan->Rows : ownRows;
  // The nutrient codes whose rows were written, for the journal.
  std::vector<std::string> written;
  std::optional<journal::TStoredRows> nutrientRows = WriteNutrients(
      code, rows, plan ? &plan->Literals : nullptr,
      {&dgepc::NutrientTable(), plan && plan->NutrientRows ? &*plan->NutrientRows : nullptr},
      written);
  if (FJournal) {
    const std::string label = "Lebensmittel " + FOrigin + "/" + code;
    // The planner's keys hold every row's code.
    const bool planned = plan && written.size() == rows.size();
    std::vector<TImportJournal::TInsertedSet> sets;
    sets.push_back({dgepc::FoodRowSet(FOrigin, code),
                    {},
                    std::move(foodRow),
                    planned ? plan->FoodKey : std::string()});
    sets.push_back({dgepc::NutrientRowSet(FOrigin, code, std::move(written)),
                    {},
                    std::move(nutrientRows),
                    planned ? plan->NutrientKey : std::string()});
    FJournal->Inserted(std::move(sets), label);
  }
  transaction.Commit();
  ++FSummary.FoodsNew;
  const std::string key = AnsiUpperCase(code);
  if (FFoodsThisRun.insert(key).second) Remember([this, key] { FFoodsThisRun.erase(key); });
  FCodeCapacity = std::max(CodeCapacity(), code.size());
  ShowStatus("Lebensmittel: " + code + " " + name + "... ok", false);
}

namespace {

// A prefix as a like pattern that finds codes beginning with it: "%" and "_"
// (and "[" on SQL Server) in a code are characters, not wildcards.
std::string LikePrefix(const std::string& prefix) {
  std::string pattern;
  pattern.reserve(prefix.size() + 1);
  for (char c : prefix) {
    if (c == '%' || c == '_' || c == '[' || c == '!') pattern += '!';
    pattern += c;
  }
  return pattern + '%';
}

// The codes beginning with prefix. SQLite prepares a statement anew each
// time a like pattern bound to it changes (its index use depends on the
// pattern), so there an ASCII prefix is the range of codes from the prefix up
// to the one after it, compared without regard to case (NOCASE folds ASCII
// letters, as like does): the same rows, through the same index.
std::string PrefixCondition(const std::string& prefix, bool sqlite) {
  std::string low = prefix;
  bool range = sqlite && !low.empty();
  for (char& c : low) {
    if (static_cast<unsigned char>(c) >= 0x7F) range = false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!range) return "lebensmittelcd like " + QuotedStr(LikePrefix(prefix)) + " escape '!'";
  std::string high = low;
  ++high.back();
  return "(lebensmittelcd >= " + QuotedStr(low) + " collate nocase and lebensmittelcd < " +
         QuotedStr(high) + " collate nocase)";
}

}  // namespace

size_t TImportDGEPC::CodeCapacity() {
  if (FCodeCapacity) return *FCodeCapacity;
  // SQLite keeps a text of any length, so there the longest code held counts;
  // SQL Server's column has its declared size.
  const std::string statement = FConnection->SQLiteDialect()
                                    ? "select max(length(lebensmittelcd)) from tbllebensmittel"
                                    : "select COL_LENGTH('tbllebensmittel', 'lebensmittelcd')";
  size_t capacity = std::string::npos;
  try {
    TADOQuery* q = Extender()->OpenQuery(statement);
    TFinally release([&] { Extender()->ReleaseQuery(q); });
    // SQL Server says -1 for a column without a limit.
    if (!q->Eof() && !q->Fields(0).IsNull() && q->Fields(0).AsLargeInt() > 0)
      capacity = static_cast<size_t>(q->Fields(0).AsLargeInt());
  } catch (const std::exception&) {
    FConnection->CheckTransaction();
  }
  FCodeCapacity = capacity;
  return capacity;
}

TImportDGEPC::TFirstLookup TImportDGEPC::FirstLookup(const std::string& code) {
  const int entry = MissingIndexOfName(code);
  if (entry >= 0) {
    const std::string replacement = FMissing.ValueFromIndex(entry);
    return {replacement.empty() ? code : replacement, false};
  }
  if (code.empty() || (code[0] >= '0' && code[0] <= '9')) return {code, false};
  // No code is longer than the column holds, so neither is a prefix that finds one.
  std::string prefix = code.substr(0, CodeCapacity());
  if (prefix.empty()) return {code, false};
  return {std::move(prefix), true};
}

TCodeRows TImportDGEPC::IngredientCodeRows(const std::vector<dgepc::TIngredientLine>& ingredients) {
  std::vector<std::string> prefixes, codes;
  constexpr size_t kMaxTerms = 100;
  for (const dgepc::TIngredientLine& zt : ingredients) {
    if (prefixes.size() + codes.size() >= kMaxTerms) break;
    TFirstLookup first = FirstLookup(zt.Code);
    std::vector<std::string>& terms = first.Prefix ? prefixes : codes;
    if (std::find(terms.begin(), terms.end(), first.Code) == terms.end())
      terms.push_back(std::move(first.Code));
  }
  TCodeRows known(prefixes, codes);
  if (prefixes.empty() && codes.empty()) return known;
  std::string where;
  for (const std::string& p : prefixes)
    where += (where.empty() ? "" : " or ") + PrefixCondition(p, FConnection->SQLiteDialect());
  for (const std::string& c : codes)
    where += (where.empty() ? "" : " or ") + std::string("lebensmittelcd=") + QuotedStr(c);
  try {
    TADOQuery* q = Extender()->OpenQuery(
        "Select lebensmittelcd, herkunftcd from tbllebensmittel Where (" + where + ")");
    TFinally release([&] { Extender()->ReleaseQuery(q); });
    std::vector<std::pair<std::string, std::string>> rows;
    for (q->First(); !q->Eof(); q->Next())
      rows.emplace_back(q->Fields(0).AsString(), q->Fields(1).AsString());
    known.SetRows(std::move(rows));
  } catch (const std::exception&) {
    // Then every look-up asks the database itself.
    FConnection->CheckTransaction();
  }
  return known;
}

void TImportDGEPC::CountRecipe(const std::string& code, bool removedRows, int ingredients,
                               int notFound) {
  const std::string key = AnsiUpperCase(code);
  auto earlier = FRecipesThisRun.find(key);
  if (earlier != FRecipesThisRun.end()) {
    // The rows it replaced were this run's own: the database got one recipe.
    FSummary.Ingredients -= earlier->second.first;
    FSummary.NotFound -= earlier->second.second;
  } else if (FFoodsThisRun.erase(key) > 0) {
    Remember([this, key] { FFoodsThisRun.insert(key); });
    // A food this run wrote is now this recipe's food row.
    --FSummary.FoodsNew;
    ++FSummary.RecipesNew;
  } else {
    ++(removedRows ? FSummary.RecipesReplaced : FSummary.RecipesNew);
  }
  std::optional<std::pair<int, int>> old;
  if (earlier != FRecipesThisRun.end()) old = earlier->second;
  Remember([this, key, old] {
    if (old)
      FRecipesThisRun[key] = *old;
    else
      FRecipesThisRun.erase(key);
  });
  FRecipesThisRun[key] = {ingredients, notFound};
  FSummary.Ingredients += ingredients;
  FSummary.NotFound += notFound;
}

long long TImportDGEPC::DeleteRows(const std::string& head, const std::string& table,
                                   const std::string& where, const std::string& label) {
  if (RowsComeBack()) {
    try {
      TADOConnection::TResultSet result;
      FConnection->OpenResultSet(AnsiToUtf8(head + " output deleted.* where " + where), result,
                                 TTextCoding::Utf8);
      const std::vector<journal::TRow> rows = journal::RowsOf(result);
      FJournal->Deleted(table, rows, label);
      return static_cast<long long>(rows.size());
    } catch (const ETransactionEnded&) {
      throw;
    } catch (const std::exception&) {
      FConnection->CheckTransaction();
    }
  }
  std::vector<journal::TRow> rows;
  if (FJournal) rows = FJournal->Capture(table, where);
  const long long count = Extender()->ExecuteSQL(head + " where " + where);
  if (FJournal) FJournal->Deleted(table, rows, label);
  return count;
}

std::vector<bool> TImportDGEPC::RowsExist(const std::vector<TRowProbe>& probes) {
  // Derived tables rather than subqueries in the result columns: there a
  // value names its column, so SQLite's statement cache could not hold one
  // shape for all recipes. T-SQL wants a name for each derived column.
  std::string statement = "select * from ";
  for (size_t i = 0; i < probes.size(); ++i)
    statement += (i ? ", " : "") + std::string("(select count(*) as n from ") + probes[i].Table +
                 " where " + probes[i].Where + ") as t" + std::to_string(i);
  try {
    TADOConnection::TResultSet result;
    FConnection->OpenResultSet(statement, result);
    if (result.Rows.size() == 1 && result.Rows[0].size() == probes.size()) {
      std::vector<bool> exist;
      for (const Variant& count : result.Rows[0])
        exist.push_back(count.IsNull() || count.AsFloat() > 0);
      return exist;
    }
  } catch (const std::exception&) {
    FConnection->CheckTransaction();
  }
  return std::vector<bool>(probes.size(), true);
}

void TImportDGEPC::ImportRecipe() {
  const TStringList& block = *FBlock;
  std::string recipeCode, name, preparation;
  int portions = 0;
  std::vector<const std::string*> ingredients;
  for (const std::string& line : block.Items()) {
    const std::string_view tag = dgepc::Tag(line);
    const std::string_view value = dgepc::Value(line);
    if (tag == "RR") {
      recipeCode = std::string(value);
    } else if (tag == "bz") {
      dgepc::TRecipeHeader h = dgepc::ParseRecipeHeader(value);
      portions = h.Portions;
      name = std::move(h.Name);
    } else if (tag == "an") {
      preparation += ' ';
      preparation += dgepc::Underscores(value);
    } else if (tag == "zt") {
      ingredients.push_back(&line);
    }
  }

  ShowStatus("Rezept: " + recipeCode + " " + name + "...", true);
  TDBExtender* db = Extender();
  // The recipe's key is taken before its transaction: the counter keeps short
  // transactions of its own.
  const int id = FCounter->NextValue("TBLREZEPT.REZEPTID").AsInteger();
  // A recipe is replaced whole or not at all: a run that ends inside it keeps
  // the old recipe, and two runs writing the same recipe at once do not mix
  // their rows.
  TBlockTransaction transaction(*FConnection, FBatch);
  const std::string C = QuotedStr(FOrigin);
  const std::string R = QuotedStr(recipeCode);
  const std::string label = "Rezept " + FOrigin + "/" + recipeCode;
  const std::string recipe = "herkunftcd=" + C + " and  lebensmittelcd=" + R;
  const std::string underKey = "rezeptid = " + IntToStr(id);
  // The keys of the recipes under the code, read from "tblrezept" + hint.
  const auto recipeIdsRead = [&](const std::string& hint) {
    return "rezeptid in (select rezeptid from tblrezept" + hint + " where  " + recipe + ")";
  };
  const std::string recipeIds = recipeIdsRead(" with (nolock)");
  // Which of the reads and deletes below can meet a row, in one statement: a
  // new recipe, most of a run's, sends none of them. Counted before the
  // deletes, a count can only overstate what its delete meets. Without the
  // table hint: a delete left out on the word of a dirty read (another
  // writer's uncommitted delete) would leave rows that its roll-back brings
  // back, so the count waits for committed rows as the delete would.
  const std::string recipeIdsCommitted = recipeIdsRead("");
  enum { kIngredientsUnderKey, kLinksUnderKey, kNutrients, kFood, kLinks, kIngredients, kRecipe };
  const std::vector<bool> found = RowsExist({{"tblrezeptzutat", underKey},
                                             {"rezhatkat", underKey},
                                             {"tblnaehrwert", recipe},
                                             {"tbllebensmittel", recipe},
                                             {"rezhatkat", recipeIdsCommitted},
                                             {"tblrezeptzutat", recipeIdsCommitted},
                                             {"tblrezept", recipe}});
  // Rows someone left under the new key are not this run's: undo leaves them.
  std::vector<journal::TRow> ingredientsBefore, linksBefore;
  if (FJournal) {
    if (found[kIngredientsUnderKey])
      ingredientsBefore = FJournal->Capture("tblrezeptzutat", underKey);
    if (found[kLinksUnderKey]) linksBefore = FJournal->Capture("rezhatkat", underKey);
  }
  // Whatever the code held before, a food or a recipe, is replaced.
  long long removed = 0;
  if (found[kNutrients])
    removed += DeleteRows("delete from  tblnaehrwert", "tblnaehrwert", recipe, label);
  if (found[kFood]) {
    try {
      removed += DeleteRows("delete from  tbllebensmittel", "tbllebensmittel", recipe, label);
    } catch (const std::exception&) {
      FConnection->CheckTransaction();
    }
  }
  if (found[kLinks]) removed += DeleteRows("delete from rezhatkat", "rezhatkat", recipeIds, label);
  if (found[kIngredients])
    removed += DeleteRows("delete from  tblrezeptzutat", "tblrezeptzutat", recipeIds, label);
  if (found[kRecipe]) removed += DeleteRows("delete from  tblrezept", "tblrezept", recipe, label);
  bool foodRowWritten = true;
  std::optional<journal::TStoredRows> foodRow;
  try {
    foodRow = InsertRows("tbllebensmittel", kFoodColumns, {C, R, QuotedStr(name)});
  } catch (const std::exception&) {
    // The old food row survived the delete above; it keeps its old name.
    FConnection->CheckTransaction();
    foodRowWritten = false;
  }

  journal::TChecksumSink* recipeSink = StoredRowSink("tblrezept");
  InsertValues(
      "tblrezept",
      {"rezeptid", "bezeichnung", "anleitung", "herkunftcd", "lebensmittelcd", "portionen"},
      {{Variant::FromInt(id), Variant::FromString(name), Variant::FromString(preparation),
        Variant::FromString(FOrigin), Variant::FromString(recipeCode), Variant::FromInt(portions)}},
      recipeSink);
  const std::optional<journal::TStoredRows> recipeRow = StoredRows(recipeSink, 1);

  int lfdnr = 0;
  int written = 0;
  int notFound = 0;
  // An ingredient the database refused: reported as one it did not find.
  auto notFoundAt = [&](const std::string& code, const std::string& fileCode) {
    if (code == fileCode) {
      ReportAndShow("Nicht gefunden: " + code);
      if (MissingIndexOfName(code) < 0) MissingAppend(code + "=");
    } else if (code.find("<<--") == std::string::npos) {
      ReportAndShow("Nicht gefunden Ersatz: " + code + " f\xFCr " + fileCode);
      MissingSetValue(fileCode, code + " <<-- unbekannte Ersetzung");
    }
    ++notFound;
  };
  // The rows go in together after the look-ups, in one statement.
  struct TIngredientRow {
    std::vector<Variant> Values;
    std::string Code, FileCode;
  };
  std::vector<TIngredientRow> rows;
  TQueryFactory* factory = db->QueryFactory();
  // One statement reads what the look-ups below need; each asks the database
  // itself only where those rows cannot tell.
  std::vector<dgepc::TIngredientLine> parsed;
  parsed.reserve(ingredients.size());
  for (const std::string* line : ingredients)
    parsed.push_back(dgepc::ParseIngredientLine(dgepc::Value(*line)));
  const TCodeRows known = IngredientCodeRows(parsed);
  for (const dgepc::TIngredientLine& zt : parsed) {
    const std::string& fileCode = zt.Code;
    TFirstLookup first = FirstLookup(fileCode);
    std::string code = fileCode;
    if (!first.Prefix) {
      code = std::move(first.Code);
    } else {
      std::string prefix = std::move(first.Code);
      std::string found;
      while (found.empty() && !prefix.empty()) {
        const TCodeRows::TAnswer told = known.FirstCodeWithPrefix(prefix);
        if (told.Known) {
          found = told.Value;
        } else {
          try {
            // A prefix or code that finds nothing is the rule here, not an
            // error: the look-ups give null for it rather than raise (an
            // exception costs some 50,000 instructions).
            const Variant value = factory->LookupValue(
                "lebensmittelcd", "tbllebensmittel",
                "lebensmittelcd like " + QuotedStr(LikePrefix(prefix)) + " escape '!'");
            found = value.IsNull() ? std::string() : value.AsString();
          } catch (const std::exception&) {
            FConnection->CheckTransaction();
            found.clear();
          }
        }
        if (found.empty()) prefix.pop_back();
      }
      if (!found.empty() && found != fileCode) {
        code = found;
        MissingAppend(fileCode + "=" + found);
      }
    }
    bool stored = false;
    try {
      const TCodeRows::TAnswer told = known.OriginOf(code);
      const Variant origin = !told.Known  ? factory->LookupValue("herkunftcd", "tbllebensmittel",
                                                                 "lebensmittelcd=" + QuotedStr(code))
                             : told.Found ? Variant::FromString(told.Value)
                                          : Variant::Null();
      if (!origin.IsNull()) {
        const std::string herkunft = origin.AsString();
        const double amount = StrToFloat(zt.Amount, FNumberFormat);
        lfdnr += 10;
        rows.push_back(
            {{Variant::FromInt(lfdnr), Variant::FromString(herkunft), Variant::FromString(code),
              Variant::FromFloat(amount), Variant::FromInt(id)},
             code,
             fileCode});
        stored = true;
      }
    } catch (const std::exception&) {
      FConnection->CheckTransaction();
    }
    if (!stored) notFoundAt(code, fileCode);
  }
  const std::vector<std::string> columns = {"lfdnr", "herkunftcd", "lebensmittelcd", "grammmenge",
                                            "rezeptid"};
  // The rows that go in come back into it, together or one at a time.
  journal::TChecksumSink* ingredientSink = StoredRowSink("tblrezeptzutat");
  bool together = false;
  // In one statement only: of several, those before a refused one would stay,
  // and be written again one at a time.
  if (rows.size() >= 2 && rows.size() <= TADOConnection::RowsPerStatement(columns.size())) {
    std::vector<std::vector<Variant>> values;
    values.reserve(rows.size());
    for (const TIngredientRow& row : rows) values.push_back(row.Values);
    try {
      InsertValues("tblrezeptzutat", columns, values, ingredientSink);
      written = static_cast<int>(rows.size());
      together = true;
    } catch (const std::exception&) {
      // Nothing of it went in; one at a time tells which row the database refuses.
      FConnection->CheckTransaction();
    }
  }
  if (!together) {
    for (const TIngredientRow& row : rows) {
      try {
        InsertValues("tblrezeptzutat", columns, {row.Values}, ingredientSink);
        ++written;
      } catch (const std::exception&) {
        FConnection->CheckTransaction();
        notFoundAt(row.Code, row.FileCode);
      }
    }
  }
  const std::optional<journal::TStoredRows> ingredientRows = StoredRows(ingredientSink, written);
  std::optional<journal::TStoredRows> link;
  try {
    link = InsertRows("rezhatkat", {"rezeptid", "rezkategorieid"},
                      {IntToStr(id), IntToStr(FCurrentCategory)});
  } catch (const std::exception&) {
    FConnection->CheckTransaction();
  }
  // Rows someone left under the key are read with the run's own.
  if (!linksBefore.empty()) link.reset();
  if (FJournal) {
    std::vector<TImportJournal::TInsertedSet> sets;
    if (foodRowWritten)
      sets.push_back({dgepc::FoodRowSet(FOrigin, recipeCode), {}, std::move(foodRow)});
    const std::vector<std::pair<std::string, Variant>> key = {{"rezeptid", Variant::FromInt(id)}};
    sets.push_back({{"tblrezept", key, {}, {}}, {}, recipeRow});
    sets.push_back({{"tblrezeptzutat", key, {}, {}}, ingredientsBefore, ingredientRows});
    sets.push_back({{"rezhatkat", key, {}, {}}, linksBefore, std::move(link)});
    FJournal->Inserted(std::move(sets), label);
  }
  transaction.Commit();
  CountRecipe(recipeCode, removed > 0, written, notFound);
  if (foodRowWritten) FCodeCapacity = std::max(CodeCapacity(), recipeCode.size());
  if (notFound == 0) ShowStatus("Rezept: " + recipeCode + " " + name + "... ok", false);
}
