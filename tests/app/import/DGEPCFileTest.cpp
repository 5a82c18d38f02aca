#include <gtest/gtest.h>

#include "uDGEPCFile.h"
#include "uException.h"
#include "uStringList.h"

using namespace dgepc;

namespace {
std::vector<std::pair<std::string, std::vector<std::string>>> Blocks(const std::string& text) {
  TStringList l;
  l.SetText(text);
  std::vector<std::pair<std::string, std::vector<std::string>>> r;
  for (const TBlockRange& b : CutBlocks(l.Items())) {
    std::vector<std::string> lines(l.Items().begin() + static_cast<long>(b.First),
                                   l.Items().begin() + static_cast<long>(b.Last));
    r.emplace_back(std::string(Tag(lines[0])), lines);
  }
  return r;
}
}  // namespace

TEST(ExchangeFile, BlocksAreCutAtAtLines) {
  // With or without a closing "@" the same blocks result.
  EXPECT_EQ(Blocks("RG 1\r\nrg A\r\n@\r\nER x\r\n@\r\n"), Blocks("RG 1\r\nrg A\r\n@\r\nER x"));
  EXPECT_TRUE(Blocks("").empty());
  // Two "@" in a row: the second starts a block of type "@", which takes the
  // lines up to the next "@".
  auto b = Blocks("RG 1\n@\n@\nER x\n");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].first, "@");
  EXPECT_EQ(b[1].second, (std::vector<std::string>{"@", "ER x"}));
  // "@ " with a blank does not end a block; lower-case "rr" is its own type.
  b = Blocks("RR 1\n@ \nzt A 1\n@\nrr 2\n");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].second.size(), 3u);
  EXPECT_EQ(b[1].first, "rr");
  // A one-character line gives a one-character type.
  EXPECT_EQ(Blocks("X\n")[0].first, "X");
}

TEST(ExchangeFile, ValueTextStartsAtTheFourthCharacter) {
  EXPECT_EQ(Value("ER 12345"), "12345");
  EXPECT_EQ(Value("rgXSuppen"), "Suppen");  // the separator is skipped unread
  EXPECT_EQ(Value("ER "), "");
  EXPECT_EQ(Value("E"), "");
  EXPECT_EQ(Tag("E"), "E");
}

TEST(ExchangeFile, NutrientLines) {
  TFormatSettings de;
  de.DecimalSeparator = ',';
  struct Case {
    const char* value;
    bool ok;
    const char* code;
    double number;
    const char* unit;
  };
  const Case cases[] = {
      {"ZE 2,5_g", true, "ZE", 2.5, "g"},
      {"VB12 0,4_\xB5g", true, "VB12", 0.4, "\xB5g"},
      {"GCAL 70_kcal", true, "GCAL", 70, "kcal"},
      {"ZE 2,5_", true, "ZE", 2.5, ""},
      {"ZE 1_g_x", true, "ZE", 1, "g_x"},
      {"ZE 2,5g", false, "", 0, ""},    // no "_"
      {"ZE2,5_g", false, "", 0, ""},    // no blank before the "_"
      {"Z_E 2,5_g", false, "", 0, ""},  // code with "_"
      {"ZE 2.5_g", false, "", 0, ""},   // not the regional separator
      {"ZE abc_g", false, "", 0, ""},
      {"ZE _g", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    if (!c.ok) {
      EXPECT_THROW(ParseNutrientLine(c.value, de), EConvertError) << c.value;
      continue;
    }
    TNutrientLine l = ParseNutrientLine(c.value, de);
    EXPECT_EQ(l.Code, c.code) << c.value;
    EXPECT_DOUBLE_EQ(l.Value, c.number) << c.value;
    EXPECT_EQ(l.Unit, c.unit) << c.value;
  }
}

TEST(ExchangeFile, NumberFormatFromTheDecimalSeparatorSwitch) {
  TFormatSettings regional;
  regional.DecimalSeparator = ',';
  regional.TimeSeparator = '.';
  EXPECT_EQ(ExportNumberFormat("", regional).DecimalSeparator, ',');
  EXPECT_EQ(ExportNumberFormat(".", regional).DecimalSeparator, '.');
  EXPECT_EQ(ExportNumberFormat(".", regional).TimeSeparator, '.');  // only the separator changes
  regional.DecimalSeparator = '.';
  EXPECT_EQ(ExportNumberFormat(",", regional).DecimalSeparator, ',');
  for (const char* bad : {";", ",,", " ,", "Komma", "+"}) {
    try {
      ExportNumberFormat(bad, regional);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("DecimalSeparator"), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(std::string("nicht \"") + bad + "\""), std::string::npos)
          << e.Message();
    }
  }
}

TEST(ExchangeFile, FoodNameRecipeHeaderAndIngredients) {
  TFoodNameLine n = ParseFoodNameLine("Apfel_roh 125");
  EXPECT_EQ(n.Name, "Apfel_roh");
  EXPECT_TRUE(n.HasGP);
  EXPECT_EQ(n.GPText, "125");
  n = ParseFoodNameLine("Apfel_roh");
  EXPECT_FALSE(n.HasGP);
  EXPECT_EQ(Underscores("Apfel_roh"), "Apfel roh");

  TRecipeHeader h = ParseRecipeHeader("4 Kartoffel_suppe");
  EXPECT_EQ(h.Portions, 4);
  EXPECT_EQ(h.Name, "Kartoffel suppe");
  h = ParseRecipeHeader("vier Lachs_mit_Reis");
  EXPECT_EQ(h.Portions, 1);
  EXPECT_EQ(h.Name, "Lachs mit Reis");
  h = ParseRecipeHeader("Suppe");
  EXPECT_EQ(h.Portions, 1);
  EXPECT_EQ(h.Name, "Suppe");

  TIngredientLine z = ParseIngredientLine("  B123   150,5  extra");
  EXPECT_EQ(z.Code, "B123");
  EXPECT_EQ(z.Amount, "150,5");
  z = ParseIngredientLine("B123");
  EXPECT_EQ(z.Amount, "");
}

// The compact line list holds the lines the string list would, cut alike, in
// the text's size and one offset a line: kept as read (Windows-1252, or UTF-8
// that is ASCII) or converted line by line (UTF-8 with other characters).
TEST(ExchangeFile, TheLineListHoldsTheLinesCompactly) {
  const std::string ends = "RG 1\r\nrg A\r\n\r\n@\rER x\nna Apfel_roh 125\n\n@\r\nRR 2\nzt x 1,5";
  struct Case {
    const char* Name;
    std::string Bytes;
    TExportEncoding Encoding;
    std::string Expected;  // in Windows-1252
  } cases[] = {
      {"AsRead", ends, TExportEncoding::Cp1252, ends},
      {"LineEndAtTheEnd", ends + "\r\n", TExportEncoding::Cp1252, ends},
      {"AsciiUtf8WithMark", "\xEF\xBB\xBF" + ends + "\r", TExportEncoding::Auto, ends},
      {"Converted", "\xEF\xBB\xBF" + ends + " K\xC3\xA4se\r\n\n", TExportEncoding::Auto,
       ends + " K\xE4se\r\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringList expected;
    expected.SetText(c.Expected);
    const TExportText text = DecodeExport(c.Bytes, c.Encoding);
    std::vector<std::string> lines;
    for (size_t i = 0; i < text.Lines.size(); ++i) lines.emplace_back(text.Lines[i]);
    EXPECT_EQ(lines, expected.Items());
    const std::vector<TBlockRange> a = CutBlocks(text.Lines), b = CutBlocks(expected.Items());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].First, b[i].First);
      EXPECT_EQ(a[i].Last, b[i].Last);
    }
    EXPECT_EQ(FileDecimalSeparator(text.Lines), ',');
    EXPECT_LE(text.Lines.Capacity(), c.Bytes.size() + lines.size() * sizeof(size_t));
  }
}
