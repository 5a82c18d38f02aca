#pragma once
// The nutrient rows of a food block, worked out from its lines alone: the GP
// row, each nutrient line in the unit the database keeps, and the derived
// values. Pure functions: the run works them out as it writes a food, and a
// thread of its own works them out ahead of the run (uFoodPlanner.h); both
// get the same rows.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "uDGEPCFile.h"
#include "uImportJournal.h"
#include "uLocale.h"

namespace dgepc {

struct TNutrientRow {
  std::string Nutrient;
  double Value = 0;
  bool Optional = false;  // GP or a derived value: refused, it loses only itself
};

// What the rows of a food need from the run. UnitOf gives the unit the
// database keeps for a nutrient code (or raises what ends the block);
// Report takes a problem the run reports before it goes on.
struct TFoodRowsContext {
  const TFormatSettings& NumberFormat;
  std::function<const std::string&(const std::string& code)> UnitOf;
  std::function<void(const std::string& problem)> Report;
};

// The food's name as written to tbllebensmittel: the name line's text before
// its first blank, "_" as blank.
std::string FoodName(std::string_view nameLineValue);

// The rows of the food block [block.First, block.Last) of lines (at least its
// code and name lines), in the order they are written: GP (when the name line
// gives a readable value), each nutrient line (g and mg converted to the mg
// and µg the database keeps; another pair of units is reported as
// "Fehlende Umrechnung" and taken as it is), then ZW, GJ and GCAL where the
// block gives them as 0 or not at all. Raises EConvertError for a nutrient
// line it cannot read and for a value that overflows in its conversion, and
// what UnitOf raises. The rows go into rows, whose memory is kept.
void FoodRows(const TLineList& lines, TBlockRange block, const TFoodRowsContext& context,
              std::vector<TNutrientRow>& rows);

// The literals of the rows as tblnaehrwert takes them (origin, code, value,
// nutrient; four a row), into literals: the strings it holds are assigned
// anew rather than made again.
void NutrientLiterals(const std::string& quotedOrigin, const std::string& code,
                      const std::vector<TNutrientRow>& rows, std::vector<std::string>& literals);

// The columns the run gives tbllebensmittel and tblnaehrwert, and the literals
// of a food's row (origin, code, name).
extern const std::vector<std::string> kFoodColumns, kNutrientColumns;
std::vector<std::string> FoodLiterals(const std::string& quotedOrigin, const std::string& code,
                                      const std::string& name);
// The two tables as the program's schema has them (journal::WrittenTables):
// the shape the planner works the rows as stored out for.
const journal::TWrittenTable& FoodTable();
const journal::TWrittenTable& NutrientTable();
// The journal's sets of a food: its food row, and its nutrient rows of the
// codes given (texts in Windows-1252).
journal::TRowSet FoodRowSet(const std::string& origin, const std::string& code);
journal::TRowSet NutrientRowSet(const std::string& origin, const std::string& code,
                                std::vector<std::string> nutrients);

}  // namespace dgepc
