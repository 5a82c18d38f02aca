// The rows one statement read for a recipe's codes answer a look-up only where
// any engine's single look-up would give the same answer.
#include <gtest/gtest.h>

#include "uCodeRows.h"

namespace {

using TRows = std::vector<std::pair<std::string, std::string>>;

struct TPrefixCase {
  const char* Name;
  TRows Rows;
  const char* Prefix;
  bool Known;
  const char* Found;  // nullptr: none
};

class CodeRowsPrefix : public ::testing::TestWithParam<TPrefixCase> {};

TEST_P(CodeRowsPrefix, AnswersOnlyWhatEveryEngineAnswersAlike) {
  const TPrefixCase& c = GetParam();
  TCodeRows rows({"B100", "K2"}, {"0815"});
  rows.SetRows(c.Rows);
  const TCodeRows::TAnswer a = rows.FirstCodeWithPrefix(c.Prefix);
  EXPECT_EQ(a.Known, c.Known);
  if (!c.Known) return;
  EXPECT_EQ(a.Found, c.Found != nullptr);
  if (c.Found) {
    EXPECT_EQ(a.Value, c.Found);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodeRowsPrefix,
    ::testing::Values(
        TPrefixCase{"OneCode", {{"B100", "BLS"}, {"K2", "BLS"}}, "B100", true, "B100"},
        TPrefixCase{"OneCodeInTwoOrigins", {{"B100", "BLS"}, {"B100", "T1"}}, "B100", true, "B100"},
        TPrefixCase{"NoneOfThem", {{"K2", "BLS"}}, "B100", true, nullptr},
        // Which of two codes is first is the engine's choice.
        TPrefixCase{"TwoCodes", {{"B100", "BLS"}, {"B1001", "BLS"}}, "B100", false, nullptr},
        // A case-blind engine finds it, a case-aware one does not.
        TPrefixCase{"OtherCase", {{"b100", "BLS"}}, "B100", false, nullptr},
        TPrefixCase{"BeyondAscii", {{"B100", "BLS"}, {"K2\xE4", "BLS"}}, "B100", false, nullptr},
        // A shorter prefix was not asked for: rows may be missing.
        TPrefixCase{"NotAsked", {{"B100", "BLS"}}, "B10", false, nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TOriginCase {
  const char* Name;
  TRows Rows;
  const char* Code;
  bool Known;
  const char* Origin;  // nullptr: not found
};

class CodeRowsOrigin : public ::testing::TestWithParam<TOriginCase> {};

TEST_P(CodeRowsOrigin, AnswersOnlyWhatEveryEngineAnswersAlike) {
  const TOriginCase& c = GetParam();
  TCodeRows rows({"B100", "K2"}, {"0815"});
  rows.SetRows(c.Rows);
  const TCodeRows::TAnswer a = rows.OriginOf(c.Code);
  EXPECT_EQ(a.Known, c.Known);
  if (!c.Known) return;
  EXPECT_EQ(a.Found, c.Origin != nullptr);
  if (c.Origin) {
    EXPECT_EQ(a.Value, c.Origin);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodeRowsOrigin,
    ::testing::Values(TOriginCase{"Exact", {{"0815", "BLS"}, {"B100", "T1"}}, "0815", true, "BLS"},
                      // A code found by a prefix asked for: all its rows were read.
                      TOriginCase{"UnderAPrefix", {{"B1001", "T1"}}, "B1001", true, "T1"},
                      TOriginCase{"NotThere", {{"B100", "T1"}}, "B1001", true, nullptr},
                      // Which of two origins is first is the engine's choice.
                      TOriginCase{
                          "TwoOrigins", {{"B100", "BLS"}, {"B100", "T1"}}, "B100", false, nullptr},
                      // SQL Server's "=" ignores trailing blanks, SQLite's does not.
                      TOriginCase{"TrailingBlank", {{"B100 ", "BLS"}}, "B100", false, nullptr},
                      TOriginCase{"OtherCase", {{"b100", "BLS"}}, "B100", false, nullptr},
                      TOriginCase{"NotAsked", {{"X1", "BLS"}}, "X1", false, nullptr}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(CodeRows, KnowsNothingBeforeItsRowsAreRead) {
  const TCodeRows rows({"B100"}, {});
  EXPECT_FALSE(rows.FirstCodeWithPrefix("B100").Known);
  EXPECT_FALSE(rows.OriginOf("B100").Known);
}

}  // namespace
