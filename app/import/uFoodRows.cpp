/*
 * Turns the lines of a food block into nutrient rows, and those rows into SQL literals and journal
 * keys. FoodRows makes one pass over the nutrient lines, converts units and sets aside the values
 * from which it computes the derived rows at the end. NutrientLiterals then flattens the rows into
 * one list of strings. Column lists, literals and affinities match by position alone, so a change
 * of column order has to be made in all of them.
 */
#include "uFoodRows.h"

#include <cmath>

#include "uAnsi.h"
#include "uException.h"
#include "uSQLProvider.h"

namespace dgepc {

namespace {

using namespace std::string_view_literals;

// Special nutrient codes whose values the derived rows use.
struct TSpecialValues {
  // Zero stands both for a code the block does not give and for one given as 0; FoodRows treats
  // the two alike.
  double ZW = 0, GJ = 0, GCAL = 0, ZE = 0, ZF = 0, ZK = 0, ZA = 0, ZM = 0, ZO = 0, KA = 0;
  void Remember(std::string_view code, double v) {
    // A code without a slot is ignored; of a code given twice, the later value counts.
    if (double* slot = Slot(code)) *slot = v;
  }

 private:
  // Asked for every nutrient line: the length and the letters pick the
  // slot, without comparing the code with each special one in turn.
  double* Slot(std::string_view code) {
    if (code.size() == 4) return code == "GCAL"sv ? &GCAL : nullptr;
    if (code.size() != 2) return nullptr;
    switch (code[0]) {
      case 'Z':
        switch (code[1]) {
          case 'W':
            return &ZW;
          case 'E':
            return &ZE;
          case 'F':
            return &ZF;
          case 'K':
            return &ZK;
          case 'A':
            return &ZA;
          case 'M':
            return &ZM;
          case 'O':
            return &ZO;
        }
        return nullptr;
      case 'G':
        return code[1] == 'J' ? &GJ : nullptr;
      case 'K':
        return code[1] == 'A' ? &KA : nullptr;
    }
    return nullptr;
  }
};

}  // namespace

std::string FoodName(std::string_view nameLineValue) {
  // The cut comes before the underscores become blanks, or it would end the name at its first
  // word: "Rote_Bete 100" gives "Rote Bete". Without a blank the whole text is the name.
  return Underscores(nameLineValue.substr(0, nameLineValue.find(' ')));
}

void FoodRows(const TLineList& lines, TBlockRange block, const TFoodRowsContext& context,
              std::vector<TNutrientRow>& rows) {
  rows.clear();
  // A block of 10 lines has 8 nutrient lines, so at most 12 rows.
  rows.reserve(block.Last - block.First + 2);  // GP, the lines, three derived
  const TFoodNameLine nameLine = ParseFoodNameLine(Value(lines[block.First + 1]));
  if (nameLine.HasGP) {
    try {
      rows.push_back({"GP", StrToFloat(nameLine.GPText, context.NumberFormat), true});
    } catch (const std::exception&) {
      // A missing or unreadable portion size only loses the GP row.
    }
  }
  TSpecialValues v;
  for (size_t i = block.First + 2; i < block.Last; ++i) {
    TNutrientLine line = ParseNutrientLine(Value(lines[i]), context.NumberFormat);
    // UnitOf returns a reference that has to stay valid for the rest of this pass: the error text
    // below still reads it.
    const std::string& dimension = context.UnitOf(line.Code);
    if (line.Unit != dimension) {
      // Just these two steps are converted, both by 1000: 2.5 g becomes 2500 mg. A pair such as g
      // and µg goes to the report, and its value stays unchanged.
      if ((line.Unit == "g" && dimension == "mg") || (line.Unit == "mg" && dimension == "\xB5g"))
        line.Value *= 1000;
      else
        context.Report("Fehlende Umrechnung: " + line.Unit + " --> " + dimension);
      // A finite value can overflow here, and no statement can store that.
      if (!std::isfinite(line.Value))
        throw EConvertError("Der Wert des N\xE4hrwerts " + line.Code +
                            " ist nach der Umrechnung in " + dimension + " zu gro\xDF.");
    }
    // After the conversion, so that the derived rows calculate in the database's units, and before
    // the next line moves the code away.
    v.Remember(line.Code, line.Value);
    rows.push_back({std::move(line.Code), line.Value, false});
  }

  // Derived rows; the database may refuse one (a code given as 0 is derived
  // a second time), which loses only that row.
  if (v.ZW == 0) {
    // With ZE 10000, ZF 5000, ZK 20000, ZM 1000 and ZA 0 this gives 64000.
    v.ZW = 100000 - v.ZE - v.ZF - v.ZK - v.ZM - v.ZA;
    rows.push_back({"ZW", v.ZW, true});
  }
  if (v.GJ == 0) {
    // The same values, with KA and ZO 0, give 695000 / 1000 = 695. KA is subtracted: at 1000 it
    // lowers the result to 688.
    v.GJ = (17 * v.ZE + 37 * v.ZF + 17 * v.ZK - 7 * v.KA + 13 * v.ZO + 29 * v.ZA) / 1000;
    rows.push_back({"GJ", v.GJ, true});
  }
  // Has to follow the GJ step, since it divides the value given or the one just derived: 695 gives
  // about 166.
  if (v.GCAL == 0) rows.push_back({"GCAL", v.GJ / 4.1868, true});
}

void NutrientLiterals(const std::string& quotedOrigin, const std::string& code,
                      const std::vector<TNutrientRow>& rows, std::vector<std::string>& literals) {
  // The size must be exactly four a row: strings left from a longer food would go into the insert
  // as further rows.
  literals.resize(rows.size() * 4);
  const std::string quotedCode = QuotedStr(code);
  const TMSSQLProvider provider;
  auto literal = literals.begin();
  for (const TNutrientRow& row : rows) {
    (literal++)->assign(quotedOrigin);
    (literal++)->assign(quotedCode);
    *literal++ = provider.FloatToSQL(row.Value);
    *literal++ = QuotedStr(row.Nutrient);
  }
}

namespace {

// The values go in unquoted, as Variants, unlike the literals above.
std::vector<std::pair<std::string, Variant>> FoodKey(const std::string& origin,
                                                     const std::string& code) {
  return {{"herkunftcd", Variant::FromString(origin)},
          {"lebensmittelcd", Variant::FromString(code)}};
}

}  // namespace

const std::vector<std::string> kFoodColumns = {"herkunftcd", "lebensmittelcd", "bezeichnung"};
const std::vector<std::string> kNutrientColumns = {"herkunftcd", "lebensmittelcd", "wert",
                                                   "naehrwertcd"};

// The origin arrives already quoted, code and name do not; quoting them beforehand would quote
// them twice.
std::vector<std::string> FoodLiterals(const std::string& quotedOrigin, const std::string& code,
                                      const std::string& name) {
  return {quotedOrigin, QuotedStr(code), QuotedStr(name)};
}

// Built on the first call, which must come after kFoodColumns is initialised. InsertRows compares
// it with the table read from the database and takes the planner's rows only if both are equal.
const journal::TWrittenTable& FoodTable() {
  static const journal::TWrittenTable table{
      kFoodColumns, {TSQLiteAffinity::Text, TSQLiteAffinity::Text, TSQLiteAffinity::Text}};
  return table;
}

const journal::TWrittenTable& NutrientTable() {
  static const journal::TWrittenTable table{
      kNutrientColumns,
      {TSQLiteAffinity::Text, TSQLiteAffinity::Text, TSQLiteAffinity::Real, TSQLiteAffinity::Text}};
  return table;
}

journal::TRowSet FoodRowSet(const std::string& origin, const std::string& code) {
  return {"tbllebensmittel", FoodKey(origin, code), {}, {}};
}

// The codes narrow the food's key to single rows; ImportFood passes those actually written, so a
// refused optional row stays out of the journal.
journal::TRowSet NutrientRowSet(const std::string& origin, const std::string& code,
                                std::vector<std::string> nutrients) {
  return {"tblnaehrwert", FoodKey(origin, code), "naehrwertcd", std::move(nutrients)};
}

}  // namespace dgepc
