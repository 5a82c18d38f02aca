/*
 * Pins down the edge cases of the string helpers, mostly with tables of inputs and expected
 * results. Positions and word numbers count from 1. The functions are called with plain values and
 * their results compared directly, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "uStringRoutines.h"

TEST(StringRoutines, GetTokenSplitsAtSeparator) {
  struct Case {
    const char* text;
    const char* separator;
    int n;
    const char* expected;
  };
  // Leading separators are skipped and a run of them counts as one, so token 2 of "a;;b" is "b".
  // The text is trimmed as a whole before splitting, not token by token: "  x ;y  " gives "x " and
  // "y". The separator is one string, matched without regard to case, and an empty one leaves the
  // whole text as token 1.
  const Case cases[] = {
      {"a;;b", ";", 1, "a"},     {"a;;b", ";", 2, "b"},
      {";a", ";", 1, "a"},       {"a; b", ";", 2, " b"},
      {"a; b", ";", 3, ""},      {"a;b", ";", 0, ""},
      {"a;", ";", 2, ""},        {"  x ;y  ", ";", 1, "x "},
      {"  x ;y  ", ";", 2, "y"}, {"oneANDtwo", "and", 2, "two"},
      {"abc", "", 1, "abc"},     {"abc", "", 2, ""},
      {"", ";", 1, ""},          {"Counter1.1", ".", 1, "Counter1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.separator + " / " + std::to_string(c.n));
    EXPECT_EQ(GetToken(c.text, c.separator, c.n), c.expected);
  }
}

TEST(StringRoutines, ReplaceMacroIgnoresCaseAndNeverSearchesInsertedText) {
  EXPECT_EQ(ReplaceMacro("Counter %counter% not found! (%COUNTER%)", "counter", "T.F"),
            "Counter T.F not found! (T.F)");
  EXPECT_EQ(ReplaceMacro("%a%", "a", "%a%%a%"), "%a%%a%");
  // An empty name makes "%%" the macro.
  EXPECT_EQ(ReplaceMacro("x%%y%%", "", "-"), "x-y-");
  // Ignoring case includes the Windows-1252 umlauts, here E4 and C4.
  EXPECT_EQ(ReplaceMacro("%Z\xE4hler%", "Z\xC4HLER", "1"), "1");
  EXPECT_EQ(ReplaceMacro("%counter", "counter", "x"), "%counter");
}

TEST(StringRoutines, ReplaceMacrosStopsAtTerminator) {
  const std::vector<std::string> names = {"Module", "dbversion", "prgversion", cMacroListEnd,
                                          "extra"};
  const std::vector<std::string> values = {"Counter", "1.1", "1.2", "", "X"};
  // The names end at cMacroListEnd, so %extra% stays although a name and a value for it follow.
  EXPECT_EQ(ReplaceMacros("%module%: %DBVERSION% / %prgversion% %extra%", names, values),
            "Counter: 1.1 / 1.2 %extra%");
}

TEST(StringRoutines, CharacterSetRoutines) {
  EXPECT_EQ(ReplaceChars("a_b__c", "_", ' '), "a b  c");
  EXPECT_EQ(ReplaceChars("", "_", ' '), "");
  EXPECT_FALSE(AllCharsInSet("", "0123456789"));
  EXPECT_TRUE(AllCharsInSet("2024", "0123456789"));
  EXPECT_FALSE(AllCharsInSet("12a", "0123456789"));
  // Only characters below the last one are looked at.
  EXPECT_EQ(NextCharInSet("a,b,c", 1, ","), 2);
  EXPECT_EQ(NextCharInSet("a,b,c", 3, ","), 4);
  // The comma at position 3 is the last character and is not examined; 3 is merely the end of the
  // text, just as for "abc" without a comma. The result alone does not tell a hit from a miss.
  EXPECT_EQ(NextCharInSet("ab,", 1, ","), 3);
  EXPECT_EQ(NextCharInSet("abc", 1, ","), 3);
  // A start beyond the end comes back unchanged.
  EXPECT_EQ(NextCharInSet("abc", 7, ","), 7);
}

TEST(StringRoutines, LastPosFindsLastOccurrence) {
  EXPECT_EQ(LastPos(".", "CounterAdoPersistence1.1.2"), 25);
  EXPECT_EQ(LastPos(".", "Counter"), 0);
  EXPECT_EQ(LastPos("ab", "abxab"), 4);
  // Unlike GetToken, this search respects case.
  EXPECT_EQ(LastPos("A", "aaa"), 0);
  EXPECT_EQ(LastPos("", "abc"), 0);
  EXPECT_EQ(LastPos("abc", ""), 0);
  EXPECT_EQ(LastPos("abcd", "abc"), 0);
}

TEST(StringRoutines, DeleteCopyEdges) {
  struct Case {
    int index, count;
    const char* expected;
  };
  // An index outside the text or a count below 1 deletes nothing. A count that is too large is cut
  // off at the end: from index 5, 10 characters remove just "ef".
  const Case cases[] = {
      {0, 2, "abcdef"}, {-1, 2, "abcdef"}, {1, 1, "bcdef"},  {2, 2, "adef"},    {5, 10, "abcd"},
      {6, 1, "abcde"},  {7, 1, "abcdef"},  {3, 0, "abcdef"}, {3, -1, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + "," + std::to_string(c.count));
    EXPECT_EQ(DeleteCopy("abcdef", c.index, c.count), c.expected);
  }
}

TEST(StringRoutines, WordsBySet) {
  struct Case {
    const char* text;
    int count;
    int n;
    const char* word;
  };
  // Runs of separators count as one. ExtractWordBySet trims the outer blanks of the text first,
  // while CountWordsBySet counts them: "  /a  " has count 2, but its word 1 is "a". Blanks inside
  // the outer separators belong to the words, as in " a ".
  const Case cases[] = {
      {"/a/b", 2, 1, "a"},   {"/a/b", 2, 2, "b"},  {"//a//b//", 2, 2, "b"}, {"a/b", 2, 3, ""},
      {"a/b", 2, 0, ""},     {"abc", 1, 1, "abc"}, {"", 0, 1, ""},          {"/ a /b", 2, 1, " a "},
      {"  /a  ", 2, 1, "a"}, {"/ /a", 2, 1, " "},  {"/ /a", 2, 2, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "] " + std::to_string(c.n));
    EXPECT_EQ(CountWordsBySet(c.text, {'/'}), c.count);
    EXPECT_EQ(ExtractWordBySet(c.text, c.n, {'/'}), c.word);
  }
  // Each character of the set separates on its own, so "+=" is a run of two separators and yields
  // no empty word.
  EXPECT_EQ(ExtractWordBySet("x+=1", 1, {'+', '-', '='}), "x");
  EXPECT_EQ(ExtractWordBySet("x+=1", 2, {'+', '-', '='}), "1");
}
