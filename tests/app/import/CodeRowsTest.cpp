// The rows one statement read for a recipe's codes answer a look-up only where
// any engine's single look-up would give the same answer.
#include <gtest/gtest.h>

#include "uCodeRows.h"

namespace {

using TRows = std::vector<std::pair<std::string, std::string>>;

// The two look-ups: the first code under a prefix, the origin of a code.
enum class TAsk { Prefix, Origin };

struct TCase {
  const char* Name;
  TAsk Ask;
  TRows Rows;
  const char* Asked;
  bool Known;
  const char* Found;  // the code or origin; nullptr: none
};

class CodeRowsCases : public ::testing::TestWithParam<TCase> {};

TEST_P(CodeRowsCases, AnswersOnlyWhatEveryEngineAnswersAlike) {
  const TCase& c = GetParam();
  TCodeRows rows({"B100", "K2"}, {"0815"});
  rows.SetRows(c.Rows);
  const TCodeRows::TAnswer a =
      c.Ask == TAsk::Prefix ? rows.FirstCodeWithPrefix(c.Asked) : rows.OriginOf(c.Asked);
  EXPECT_EQ(a.Known, c.Known);
  if (!c.Known) return;
  EXPECT_EQ(a.Found, c.Found != nullptr);
  if (c.Found) {
    EXPECT_EQ(a.Value, c.Found);
  }
}

constexpr TAsk P = TAsk::Prefix, O = TAsk::Origin;

INSTANTIATE_TEST_SUITE_P(
    Cases, CodeRowsCases,
    ::testing::Values(
        TCase{"OneCode", P, {{"B100", "BLS"}, {"K2", "BLS"}}, "B100", true, "B100"},
        TCase{"OneCodeInTwoOrigins", P, {{"B100", "BLS"}, {"B100", "T1"}}, "B100", true, "B100"},
        TCase{"NoneOfThem", P, {{"K2", "BLS"}}, "B100", true, nullptr},
        // Which of two codes is first is the engine's choice.
        TCase{"TwoCodes", P, {{"B100", "BLS"}, {"B1001", "BLS"}}, "B100", false, nullptr},
        // A case-blind engine finds it, a case-aware one does not.
        TCase{"OtherCase", P, {{"b100", "BLS"}}, "B100", false, nullptr},
        TCase{"BeyondAscii", P, {{"B100", "BLS"}, {"K2\xE4", "BLS"}}, "B100", false, nullptr},
        // A shorter prefix was not asked for: rows may be missing.
        TCase{"NotAsked", P, {{"B100", "BLS"}}, "B10", false, nullptr},
        TCase{"Exact", O, {{"0815", "BLS"}, {"B100", "T1"}}, "0815", true, "BLS"},
        // A code found by a prefix asked for: all its rows were read.
        TCase{"UnderAPrefix", O, {{"B1001", "T1"}}, "B1001", true, "T1"},
        TCase{"NotThere", O, {{"B100", "T1"}}, "B1001", true, nullptr},
        // Which of two origins is first is the engine's choice.
        TCase{"TwoOrigins", O, {{"B100", "BLS"}, {"B100", "T1"}}, "B100", false, nullptr},
        // SQL Server's "=" ignores trailing blanks, SQLite's does not.
        TCase{"TrailingBlank", O, {{"B100 ", "BLS"}}, "B100", false, nullptr},
        TCase{"OriginOtherCase", O, {{"b100", "BLS"}}, "B100", false, nullptr},
        TCase{"OriginNotAsked", O, {{"X1", "BLS"}}, "X1", false, nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CodeRows, KnowsNothingBeforeItsRowsAreRead) {
  const TCodeRows rows({"B100"}, {});
  EXPECT_FALSE(rows.FirstCodeWithPrefix("B100").Known);
  EXPECT_FALSE(rows.OriginOf("B100").Known);
}

}  // namespace
