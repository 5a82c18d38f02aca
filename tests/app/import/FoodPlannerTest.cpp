// A food's rows worked out from its lines, by the run and ahead of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "uException.h"
#include "uFoodPlanner.h"
#include "uFoodRows.h"
#include "uImportJournal.h"
#include "uLocale.h"

using namespace dgepc;

namespace {

TLineList LinesOf(const std::vector<std::string>& lines) {
  TLineList list;
  for (const std::string& line : lines) list.Add(line);
  return list;
}

TFormatSettings Comma() {
  TFormatSettings fs = FormatSettings();
  fs.DecimalSeparator = ',';
  return fs;
}

const TFoodPlanner::TUnits kUnits = {{"ZE", "mg"}, {"ZF", "mg"}, {"ZK", "mg"},    {"VC", "\xB5g"},
                                     {"GJ", "kJ"}, {"ZW", "mg"}, {"GCAL", "kcal"}};

// The rows of one block of lines, with the units above; reports collected.
std::vector<TNutrientRow> RowsOf(const std::vector<std::string>& block,
                                 std::vector<std::string>* reports = nullptr) {
  const TLineList lines = LinesOf(block);
  const TFormatSettings fs = Comma();
  const TFoodRowsContext context{fs,
                                 [](const std::string& code) -> const std::string& {
                                   const auto unit = kUnits.find(code);
                                   if (unit == kUnits.end())
                                     throw std::runtime_error("no unit for " + code);
                                   return unit->second;
                                 },
                                 [reports](const std::string& problem) {
                                   if (reports) reports->push_back(problem);
                                 }};
  std::vector<TNutrientRow> rows;
  FoodRows(lines, {0, lines.size()}, context, rows);
  return rows;
}

std::string Text(const std::vector<TNutrientRow>& rows) {
  std::string text;
  for (const TNutrientRow& row : rows) {
    char value[64];
    std::snprintf(value, sizeof value, "%.6g", row.Value);
    text += row.Nutrient + "=" + value + (row.Optional ? "? " : " ");
  }
  return text;
}

}  // namespace

// The units the database keeps, a portion size that may be missing, and the
// derived rows where the block lacks them or gives them as 0.
TEST(FoodRows, ConvertTheUnitsAndDeriveWhatTheBlockLacks) {
  struct Case {
    const char* Name;
    std::vector<std::string> Block;
    const char* Rows;
    std::vector<std::string> Reports;
  };
  const Case cases[] = {
      {"grams into milligrams, GP first",
       {"ER A", "na Apfel_roh 125", "nw ZE 0,5_g", "nw VC 12_mg", "nw GJ 100_kJ", "nw ZW 80000_mg",
        "nw GCAL 24_kcal"},
       "GP=125? ZE=500 VC=12000 GJ=100 ZW=80000 GCAL=24 ",
       {}},
      {"an unreadable portion size loses only its row; derived rows",
       {"ER A", "na Apfel viel", "nw ZE 1_g", "nw ZF 2_g"},
       "ZE=1000 ZF=2000 ZW=97000? GJ=91? GCAL=21.735? ",
       {}},
      {"a pair of units without conversion is reported and taken as it is",
       {"ER A", "na Apfel", "nw VC 2_g", "nw ZW 0_mg", "nw GJ 1_kJ", "nw GCAL 1_kcal"},
       "VC=2 ZW=0 GJ=1 GCAL=1 ZW=100000? ",
       {"Fehlende Umrechnung: g --> \xB5g"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> reports;
    EXPECT_EQ(Text(RowsOf(c.Block, &reports)), c.Rows);
    EXPECT_EQ(reports, c.Reports);
  }
  // What ends the block: a line it cannot read, a value that overflows in its
  // conversion, a code without a unit.
  EXPECT_THROW(RowsOf({"ER A", "na Apfel", "nw ZE 1,5"}), EConvertError);
  EXPECT_THROW(RowsOf({"ER A", "na Apfel", "nw ZE x_g"}), EConvertError);
  EXPECT_THROW(RowsOf({"ER A", "na Apfel", "nw ZE 1e306_g"}), EConvertError);
  EXPECT_THROW(RowsOf({"ER A", "na Apfel", "nw XX 1_g"}), std::runtime_error);
}

// The planner hands out, for each food block it could work out, exactly the
// rows, literals and journal keys the run would make itself; none for the
// first chunk, for other blocks, for a food that needs a unit the run had
// not read when its chunk was handed over, that reports a problem or fails,
// or that is longer than any food; none for blocks asked again after the run
// went on.
TEST(FoodPlanner, PlansAreWhatTheRunWouldWorkOutItself) {
  const size_t kBlocks = 4 * TFoodPlanner::kChunk;
  std::vector<std::string> text;
  std::vector<std::string> expectNone;  // codes of foods that get no plan
  for (size_t b = 0; b < kBlocks; ++b) {
    const std::string code = "F" + std::to_string(b);
    if (b % 50 == 7) {
      text.insert(text.end(), {"RR " + code, "bz 1 Rezept", "zt F1 10"});
    } else {
      text.insert(text.end(), {"ER " + code, "na Essen_" + std::to_string(b) + " 100",
                               "nw ZE " + std::to_string(b) + ",25_g", "nw ZF 3_g"});
      if (b % 40 == 11) {
        text.push_back("nw VC 1_kg");  // a report
        expectNone.push_back(code);
      } else if (b % 40 == 13) {
        text.push_back("nw ZK zwei_g");  // an error
        expectNone.push_back(code);
      } else if (b % 40 == 17) {
        text.push_back("nw GJ 12_kJ");  // a unit the run reads late
        if (b < 3 * TFoodPlanner::kChunk) expectNone.push_back(code);
      } else if (b % 40 == 19) {
        // Longer than any food: the run's own.
        for (size_t i = 4; i <= TFoodPlanner::kMaxLines; ++i) text.push_back("nw ZK 1_g");
        expectNone.push_back(code);
      }
    }
    text.push_back("@");
  }
  const TLineList lines = LinesOf(text);
  const std::vector<TBlockRange> blocks = CutBlocks(lines);
  ASSERT_EQ(blocks.size(), kBlocks);
  const TFormatSettings fs = Comma();
  TFoodPlanner::TUnits units = kUnits;
  units.erase("GJ");
  TFoodPlanner planner(lines, blocks, fs, "T\xC4", true);
  size_t planned = 0;
  for (size_t b = 0; b < kBlocks; ++b) {
    // The run reads GJ early in the third chunk, before the fourth is handed
    // over (halfway through the third).
    if (b == 2 * TFoodPlanner::kChunk + 16) units["GJ"] = "kJ";
    const TFoodPlanner::TPlan* plan = planner.Take(b, units);
    const std::string code(Value(lines[blocks[b].First]));
    SCOPED_TRACE(code);
    const bool food = Tag(lines[blocks[b].First]) == "ER";
    const bool none = !food || b < TFoodPlanner::kChunk ||
                      std::find(expectNone.begin(), expectNone.end(), code) != expectNone.end();
    ASSERT_EQ(plan == nullptr, none);
    if (!plan) continue;
    ++planned;
    const TFoodRowsContext context{
        fs, [&units](const std::string& c) -> const std::string& { return units.at(c); },
        [](const std::string&) { FAIL(); }};
    std::vector<TNutrientRow> rows;
    FoodRows(lines, blocks[b], context, rows);
    EXPECT_EQ(Text(plan->Rows), Text(rows));
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(std::memcmp(&plan->Rows[i].Value, &rows[i].Value, sizeof(double)), 0);
    std::vector<std::string> literals;
    NutrientLiterals("'T\xC4'", code, rows, literals);
    EXPECT_EQ(plan->Literals, literals);
    EXPECT_EQ(plan->Name, FoodName(Value(lines[blocks[b].First + 1])));
    const std::vector<std::pair<std::string, Variant>> key = {
        {"herkunftcd", Variant::FromString("T\xC4")},
        {"lebensmittelcd", Variant::FromString(code)}};
    EXPECT_EQ(plan->FoodKey, journal::InsertedKey({"tbllebensmittel", key, {}, {}}));
    std::vector<std::string> nutrients;
    for (const TNutrientRow& row : rows) nutrients.push_back(row.Nutrient);
    EXPECT_EQ(plan->NutrientKey,
              journal::InsertedKey({"tblnaehrwert", key, "naehrwertcd", nutrients}));
    // The rows as stored, as the run sums them up from its own literals.
    journal::TChecksumSink sink;
    const auto same = [](const std::optional<journal::TStoredRows>& a,
                         const std::optional<journal::TStoredRows>& b) {
      return a && b && a->Count == b->Count && a->Checksum == b->Checksum;
    };
    EXPECT_TRUE(
        same(plan->FoodRow,
             journal::WrittenRows(FoodTable(), FoodLiterals("'T\xC4'", code, plan->Name), sink)));
    EXPECT_TRUE(same(plan->NutrientRows, journal::WrittenRows(NutrientTable(), literals, sink)));
  }
  EXPECT_GT(planned, 2 * TFoodPlanner::kChunk);
  // A batch done again asks for blocks already passed: the run works them out.
  EXPECT_EQ(planner.Take(3 * TFoodPlanner::kChunk + 1, units), nullptr);
  EXPECT_EQ(planner.Take(TFoodPlanner::kChunk + 1, units), nullptr);
}

// A planner that goes while its thread works a chunk out leaves nothing behind.
TEST(FoodPlanner, GoesWhileAChunkIsWorkedOut) {
  std::vector<std::string> text;
  for (int b = 0; b < 3000; ++b)
    text.insert(text.end(), {"ER F" + std::to_string(b), "na Essen", "nw ZE 1_g", "@"});
  const TLineList lines = LinesOf(text);
  const std::vector<TBlockRange> blocks = CutBlocks(lines);
  for (size_t stop : {TFoodPlanner::kChunk / 2, TFoodPlanner::kChunk + 40}) {
    TFoodPlanner planner(lines, blocks, Comma(), "T1", true);
    for (size_t b = 0; b <= stop; ++b) planner.Take(b, kUnits);
  }
}
