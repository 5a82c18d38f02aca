// Malformed exports through the real program, unattended, on a real database:
// each ends the way the file's rules say, with a clear message, the blocks
// before it intact and the database sound. (The cases of
// ImportProgramTest.BadInputEndsTheRunWithAClearMessage are not repeated.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <functional>
#include <random>

#include "NutritionDb.h"
#include "ReliabilitySupport.h"
#include "TestSupport.h"

using namespace std::string_literals;
using testsupport::NutritionDb;
using testsupport::ReadLines;
using testsupport::StripTimeStamp;

namespace {

// The block every case starts with (lines 1 to 4), unless a case is a whole file.
const std::string kGoodBlock = "ER OK1\r\nna Gut\r\nnw ZE 1_g\r\n@\r\n";

// One row of the table. When MakeSource is set, Text is ignored; such rows also set Whole, because
// the test otherwise expects the good block's food in the database.
struct TBadInput {
  std::string Name;
  std::string Text;  // follows kGoodBlock, or is the whole file
  bool Whole = false;
  int ExitCode = 0;
  // Exit code 0: the error file's lines exactly. Exit code 2: texts that the
  // error file holds, in this order, after "Fehler im Block ab Zeile 5".
  std::vector<std::string> Errors;
  // Runs after the comparisons of exit code and messages, for what is special to the case.
  std::function<void(const NutritionDb&)> Check;
  // The source is made by the case itself (a directory, a file without rights).
  std::function<std::string(const testsupport::TempDir&)> MakeSource;
};

// Supplies defaults for the last two members. The values are passed by position, so the order here
// has to follow the declaration of TBadInput.
TBadInput Row(std::string name, std::string text, bool whole, int exitCode,
              std::vector<std::string> errors,
              std::function<void(const NutritionDb&)> check = nullptr,
              std::function<std::string(const testsupport::TempDir&)> makeSource = nullptr) {
  return {std::move(name),  std::move(text),      whole, exitCode, std::move(errors),
          std::move(check), std::move(makeSource)};
}

// Rows of one food: naehrwertcd=wert, sorted by code.
std::vector<std::string> Nutrients(const NutritionDb& db, const std::string& food) {
  // The food code goes into the statement as it stands, so a caller doubles quotes itself, as in
  // O''1.
  return db.Rows("select naehrwertcd || '=' || wert from tblnaehrwert where lebensmittelcd = '" +
                 food + "' order by naehrwertcd");
}

// The same seed gives the same bytes on every run, since the sequence of mt19937 is fixed by the
// standard. The result can exceed the size by up to four bytes, because the last piece added may
// be five long.
std::string Garbage(unsigned seed, size_t size) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    // Of 64 values one writes a block separator, three write a line end of one kind each, and the
    // other 60 a byte from 0x80 to 0xFF.
    const unsigned r = rng() % 64;
    if (r == 0)
      s += "\r\n@\r\n";
    else if (r < 4)
      s += r == 1 ? "\r\n" : (r == 2 ? "\r" : "\n");
    else
      s += static_cast<char>(0x80 + rng() % 128);  // never a tag, a blank or a NUL
  }
  return s;
}

// Builds the table. Each row gets a new database and its own run, so the order is free. The names
// become test names and must be unique and made of letters and digits only.
std::vector<TBadInput> Cases() {
  std::vector<TBadInput> c;
  // ------------------------------------------------------------ cut files
  c.push_back(Row("CutInsideANutrientValue", "ER Z1\r\nna Z\r\nnw ZE 1", false, 2,
                  {"(ER Z1)", "Code Wert_Einheit", "\"ZE 1\""}));
  // The unit is empty, hence the two blanks in the message. A missing conversion is reported but
  // does not end the run.
  c.push_back(Row("CutAfterTheUnderscore", "ER Z1\r\nna Z\r\nnw ZE 1_", false, 0,
                  {"Fehlende Umrechnung:  --> mg"}, [](const NutritionDb& db) {
                    // The value 1 is stored unconverted, where 1_g in the good block gives 1000.
                    // The other rows follow from it: GJ is 0.017 instead of 17, and ZW is 100000 -
                    // 1 instead of 100000 - 1000.
                    EXPECT_EQ(Nutrients(db, "Z1"),
                              (std::vector<std::string>{"GCAL=0.0040603802", "GJ=0.017", "ZE=1.0",
                                                        "ZW=99999.0"}));
                  }));
  // A food needs a name line, so the type line alone is an error.
  c.push_back(Row("CutAfterTheTypeLine", "ER Z1", false, 2, {"(ER Z1)", "keine Namenszeile"}));
  c.push_back(
      Row("CutInsideTheRecipeHeader", "RR R1\r\nbz 4", false, 0, {}, [](const NutritionDb& db) {
        // With nothing after the number, the 4 serves both as name and as number of portions.
        EXPECT_EQ(db.Rows("select lebensmittelcd, bezeichnung, portionen from tblrezept"),
                  std::vector<std::string>{"R1|4|4"});
      }));
  // ------------------------------------------------------------ long lines
  c.push_back(Row("FoodNameOfOneMegabyte",
                  "ER Z1\r\nna " + std::string(1 << 20, 'x') + "\r\nnw ZE 1_g\r\n", false, 0, {},
                  [](const NutritionDb& db) {
                    EXPECT_EQ(db.Scalar("select length(bezeichnung) from tbllebensmittel where "
                                        "lebensmittelcd = 'Z1'"),
                              std::to_string(1 << 20));
                  }));
  // A 1 followed by 1048576 zeros is far above the largest double, about 1.8e308, so it is refused
  // like any other bad number.
  c.push_back(Row("NutrientValueOfOneMegabyte",
                  "ER Z1\r\nna Z\r\nnw ZE 1" + std::string(1 << 20, '0') + "_g\r\n", false, 2,
                  {"(ER Z1)", "'1000000000", "...' ist kein g\xFCltiger Zahlenwert"},
                  [](const NutritionDb& db) {
                    // The message quotes the beginning of the value, not a megabyte.
                    EXPECT_LT(testsupport::ReadFile(db.Dir().File("run.err")).size(), 4096u);
                  }));
  // ------------------------------------------------------------ line ends, NUL
  // A NUL byte would end the text and drop the rest unseen: the file is
  // refused before anything is written.
  c.push_back(Row(
      "NulByteEndsTheRunBeforeAnythingIsWritten", "", true, 2,
      {"Die Datei enth\xE4lt ein NUL-Zeichen in Zeile 6."},
      [](const NutritionDb& db) {
        // Not even OK1 is there, though its block comes before the NUL. This is why the row is
        // marked Whole.
        EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel"), "0");
      },
      [](const testsupport::TempDir& dir) {
        const std::string path = dir.File("export.txt");
        testsupport::WriteFile(
            path, kGoodBlock + "ER Z1\r\nna Z\0rest\r\nnw ZE 1_g\r\n@\r\nER Z2\r\nna Zwei\r\n"s);
        return path;
      }));
  // Shared by the rows that spell the same food with different line ends or block ends: 2_g
  // becomes 2000 mg, and the underscore in the name becomes a blank.
  auto z1WithZF = [](const NutritionDb& db) {
    EXPECT_EQ(db.Scalar("select wert from tblnaehrwert where lebensmittelcd = 'Z1' and "
                        "naehrwertcd = 'ZF'"),
              "2000");
    EXPECT_EQ(db.Scalar("select bezeichnung from tbllebensmittel where lebensmittelcd = 'Z1'"),
              "Z eins");
  };
  // A whole file, because kGoodBlock has CR LF ends; its lines are repeated here with CR alone.
  c.push_back(Row("CarriageReturnsOnly",
                  "ER OK1\rna Gut\rnw ZE 1_g\r@\rER Z1\rna Z_eins\rnw ZF 2_g\r@\r", true, 0, {},
                  z1WithZF));
  // The line feed after the closing "@" line leaves an empty line, which counts as a block of
  // unknown type with an empty name.
  c.push_back(Row("MixedLineEnds", "ER Z1\nna Z_eins\r\nnw ZF 2_g\r@\n\n", false, 0,
                  {"Unbekannter Typ: "}, z1WithZF));
  // ------------------------------------------------------------ nutrient lines
  c.push_back(Row("NutrientLineWithoutBlank", "ER Z1\r\nna Z\r\nnw ZE1_g\r\n", false, 2,
                  {"(ER Z1)", "Code Wert_Einheit", "ZE1_g"}));
  c.push_back(Row("NutrientCodeWithUnderscore", "ER Z1\r\nna Z\r\nnw Z_E 1_g\r\n", false, 2,
                  {"(ER Z1)", "Code Wert_Einheit", "Z_E 1_g"}));
  // The file's first number with a separator decides, whatever the locale.
  c.push_back(Row("PointAsDecimalSeparator", "ER Z1\r\nna Z\r\nnw ZE 1.5_g\r\n", false, 0, {},
                  [](const NutritionDb& db) {
                    // 1.5 g in mg.
                    EXPECT_EQ(db.Scalar("select wert from tblnaehrwert where lebensmittelcd = "
                                        "'Z1' and naehrwertcd = 'ZE'"),
                              "1500");
                  }));
  // The first value, 1,5, settles on the comma. The point in the next one is then an error and is
  // not dropped to give 15.
  c.push_back(Row("MixedDecimalSeparators", "ER Z1\r\nna Z\r\nnw ZE 1,5_g\r\nnw ZF 1.5_g\r\n",
                  false, 2, {"(ER Z1)", "'1.5' ist kein g\xFCltiger Zahlenwert (N\xE4hrwert ZF)"}));
  // Grouping is refused even where the comma would settle the meaning.
  c.push_back(Row("ThousandsSeparator", "ER Z1\r\nna Z\r\nnw ZE 1.000,5_g\r\n", false, 2,
                  {"(ER Z1)", "'1.000,5' ist kein g\xFCltiger Zahlenwert"}));
  c.push_back(Row("EmptyValue", "ER Z1\r\nna Z\r\nnw ZE _g\r\n", false, 2,
                  {"(ER Z1)", "'' ist kein g\xFCltiger Zahlenwert"}));
  // Too large for a double as it is written, unlike the next case.
  c.push_back(Row("NumberOutOfRange", "ER Z1\r\nna Z\r\nnw ZE 1e400_g\r\n", false, 2,
                  {"(ER Z1)", "'1e400' ist kein g\xFCltiger Zahlenwert"}));
  // 1e306 fits a double, but times 1000 for mg it is 1e309, which does not. The check has to come
  // after the conversion.
  c.push_back(
      Row("ValueTooLargeAfterConversion", "ER Z1\r\nna Z\r\nnw ZE 1e306_g\r\n", false, 2,
          {"(ER Z1)", "Der Wert des N\xE4hrwerts ZE ist nach der Umrechnung in mg zu gro\xDF."}));
  c.push_back(Row("UnknownNutrientCode", "ER Z1\r\nna Z\r\nnw QQ 5_g\r\n", false, 2,
                  {"(ER Z1)", "Der N\xE4hrwert QQ ist in katnaehrwert nicht"}));
  // The first ZE line is valid and the second breaks the key, so the food has to be undone as a
  // whole; the test body looks for leftovers of Z1.
  c.push_back(Row("NutrientCodeTwiceInOneFood", "ER Z1\r\nna Z\r\nnw ZE 1_g\r\nnw ZE 2_g\r\n",
                  false, 2, {"(ER Z1)", "UNIQUE constraint failed"}));
  // ------------------------------------------------------------ blocks
  // The last block reads the same with and without a closing "@".
  c.push_back(Row("ClosingAtAfterTheLastBlock", "ER Z1\r\nna Z_eins\r\nnw ZF 2_g\r\n@\r\n", false,
                  0, {}, z1WithZF));
  c.push_back(Row("NoClosingAtAfterTheLastBlock", "ER Z1\r\nna Z_eins\r\nnw ZF 2_g", false, 0, {},
                  z1WithZF));
  // Only a bare "@" separates blocks. If "@ " did too, the ingredient line after it would no
  // longer belong to the recipe.
  c.push_back(Row("AtWithATrailingBlankStaysInTheBlock",
                  "RR R1\r\nbz 2 Torte\r\n@ \r\nzt OK1 5\r\n", false, 0, {},
                  [](const NutritionDb& db) {
                    EXPECT_EQ(db.Rows("select lfdnr, lebensmittelcd, grammmenge from "
                                      "tblrezeptzutat"),
                              std::vector<std::string>{"10|OK1|5"});
                  }));
  // Types are case-sensitive. An unknown one costs its block and a message, not the run.
  c.push_back(Row("LowerCaseRecipeType", "rr R1\r\nbz 2 Torte\r\nzt OK1 5\r\n", false, 0,
                  {"Unbekannter Typ: rr"}, [](const NutritionDb& db) {
                    EXPECT_EQ(db.Scalar("select count(*) from tblrezept"), "0");
                    // The one food is OK1; a recipe that had been read would have added its own.
                    EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel"), "1");
                  }));
  // The good block has already closed with "@", so this second one is the first line of a new
  // block and is taken as its type.
  c.push_back(Row("EmptyBlockBetweenTwoAtLines", "@\r\nER Z1\r\nna Z\r\n", false, 0,
                  {"Unbekannter Typ: @"}, [](const NutritionDb& db) {
                    // The "@" block runs to the next "@": Z1 belongs to it.
                    EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel"), "1");
                  }));
  c.push_back(Row("EmptyLineAsBlock", "\r\n@\r\nER Z1\r\nna Z\r\n", false, 0, {"Unbekannter Typ: "},
                  [](const NutritionDb& db) {
                    // Unlike the case above, the "@" here follows an empty line and closes that
                    // block, so Z1 is read as usual.
                    EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel"), "2");
                  }));
  c.push_back(
      Row("AtLineOnly", "@\r\n", true, 0, {"Unbekannter Typ: @"}, [](const NutritionDb& db) {
        EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel"), "0");
        // The root category is written even when no block is usable.
        EXPECT_EQ(db.Rows("select bezeichnung from katrezkategorie"),
                  std::vector<std::string>{"Kundendaten"});
      }));
  c.push_back(Row("EmptyFile", "", true, 0, {}, [](const NutritionDb& db) {
    EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel"), "0");
    EXPECT_EQ(db.Rows("select bezeichnung from katrezkategorie"),
              std::vector<std::string>{"Kundendaten"});
  }));
  // A byte order mark says UTF-8; it is not part of the first line.
  c.push_back(Row("ByteOrderMarkIsReadAsUtf8", "\xEF\xBB\xBF" + kGoodBlock + "ER Z1\r\nna Z\r\n",
                  true, 0, {}, [](const NutritionDb& db) {
                    // If the mark stayed in the first line, its type would be unknown and OK1
                    // would be missing.
                    EXPECT_EQ(db.Rows("select lebensmittelcd from tbllebensmittel order by 1"),
                              (std::vector<std::string>{"OK1", "Z1"}));
                  }));
  // ------------------------------------------------------------ garbage
  c.push_back(Row("BinaryGarbage", Garbage(4711, 8192), true, 0, {}, [](const NutritionDb& db) {
    EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel"), "0");
    const auto lines = ReadLines(db.Dir().File("run.err"));
    // 8192 bytes give roughly 120 separators, so ten is a low floor that only shows the file was
    // read in blocks.
    EXPECT_GT(lines.size(), 10u);
    for (const std::string& l : lines)
      EXPECT_EQ(StripTimeStamp(l).rfind("Unbekannter Typ: ", 0), 0u) << l;
  }));
  c.push_back(Row("GarbageInsideARecipe",
                  "RR R9\r\nbz \xFF\xFE\r\n\x90\x91 \x92\r\nzt \x80\x81 \x82\r\nzt OK1 2,5\r\n",
                  false, 0, {"Nicht gefunden: \x80\x81"}, [](const NutritionDb& db) {
                    // A bz line without a number gives one portion.
                    EXPECT_EQ(db.Rows("select lebensmittelcd, portionen from tblrezept"),
                              std::vector<std::string>{"R9|1"});
                    // The ingredient that was not found uses up no number: OK1 still gets 10, the
                    // first.
                    EXPECT_EQ(
                        db.Rows("select lfdnr, lebensmittelcd, grammmenge from tblrezeptzutat"),
                        std::vector<std::string>{"10|OK1|2.5"});
                  }));
  // Quotes and SQL text in codes, names and categories must arrive in the tables as plain text,
  // with no statement run.
  c.push_back(Row(
      "QuotesAndStatementTextInValues",
      "ER O'1\r\nna x');_drop_table_tblnaehrwert;_-- 5\r\nnw ZE 1_g\r\n@\r\n"
      "RG 1\r\nrg Kuchen'); delete from katrezkategorie; --\r\n@\r\n"
      "RR R'1\r\nbz 2 it's\r\nzt O'1 10\r\n",
      false, 0, {}, [](const NutritionDb& db) {
        EXPECT_EQ(db.Scalar("select bezeichnung from tbllebensmittel where "
                            "lebensmittelcd = 'O''1'"),
                  "x'); drop table tblnaehrwert; --");
        // Four rows come from the ZE line, as for OK1, and the fifth is GP, from the 5 at the end
        // of the name line.
        EXPECT_EQ(Nutrients(db, "O''1").size(), 5u);
        EXPECT_EQ(db.Scalar("select count(*) from tblnaehrwert where naehrwertcd = "
                            "'GP' and wert = 5"),
                  "1");
        // The root category and the one from the RG block; the delete in its name has not run.
        EXPECT_EQ(db.Scalar("select count(*) from katrezkategorie"), "2");
        // The single row shows that the recipe hangs on the category of the RG block before it and
        // on no other.
        EXPECT_EQ(db.Rows("select r.bezeichnung, z.lebensmittelcd, k.bezeichnung from "
                          "tblrezept r join tblrezeptzutat z on z.rezeptid = r.rezeptid "
                          "join rezhatkat h on h.rezeptid = r.rezeptid join "
                          "katrezkategorie k on k.rezkategorieid = h.rezkategorieid"),
                  std::vector<std::string>{"it's|O'1|Kuchen'); delete from katrezkategorie; --"});
      }));
  // ------------------------------------------------------------ unreadable sources
  c.push_back(Row("SourceIsADirectory", "", true, 2, {"Cannot open file", "Is a directory"},
                  nullptr, [](const testsupport::TempDir& dir) {
                    const std::string path = dir.File("export-dir");
                    ::mkdir(path.c_str(), 0700);
                    return path;
                  }));
  // The first letter is left out so that either case matches.
  c.push_back(Row("SourceWithoutReadPermission", "", true, 2, {"Cannot open file", "ermission"},
                  nullptr, [](const testsupport::TempDir& dir) {
                    const std::string path = dir.File("locked.txt");
                    // Written before the rights are removed; afterwards the file could not be
                    // opened for writing.
                    testsupport::WriteFile(path, kGoodBlock);
                    ::chmod(path.c_str(), 0);
                    return path;
                  }));
  // Opens, but every read fails (address 0 of the process is never mapped):
  // unreadable for root too.
  c.push_back(Row("SourceReadFails", "", true, 2, {"Cannot read file", "Input/output error"},
                  nullptr,
                  [](const testsupport::TempDir&) { return std::string("/proc/self/mem"); }));
  return c;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TBadInput. Without it a failure would print the raw bytes of the struct.
void PrintTo(const TBadInput& c, std::ostream* os) {
  *os << c.Name;
}

class BadInput : public ::testing::TestWithParam<TBadInput> {};

// Writes or makes the source, runs the import on a new database, compares exit code and messages,
// and then looks at what the run left in the tables.
TEST_P(BadInput, EndsAsTheFileRulesSay) {
  const TBadInput& c = GetParam();
  // Matched by name, so renaming the row means changing this line as well.
  if (c.Name == "SourceWithoutReadPermission" && ::geteuid() == 0)
    GTEST_SKIP() << "root reads files without read permission";
  NutritionDb db;
  reliability::TImportRun run;
  run.DbPath = db.Path();
  run.Origin = "T1";
  run.ReportBase = db.Dir().File("run");
  if (c.MakeSource) {
    run.Source = c.MakeSource(db.Dir());
  } else {
    run.Source = db.Dir().File("export.txt");
    testsupport::WriteFile(run.Source, c.Whole ? c.Text : kGoodBlock + c.Text);
  }
  const testsupport::ProcessResult r = reliability::RunImport(run, db.Dir().File("config"));
  // Stops here after a crash, as the exit code and the tables would then say nothing about the
  // file's rules.
  ASSERT_FALSE(r.Crashed) << r.StdErr;
  EXPECT_EQ(r.ExitCode, c.ExitCode) << r.StdErr.substr(0, 2000);

  std::vector<std::string> errors;
  for (const std::string& l : ReadLines(run.ErrorFile())) errors.push_back(StripTimeStamp(l));
  // Compares the full list, so an unexpected message fails too. The garbage row is left out
  // because its many lines are checked by pattern in its own Check.
  if (c.ExitCode == 0 && c.Name != "BinaryGarbage") {
    EXPECT_EQ(errors, c.Errors);
  } else if (c.ExitCode == 2) {
    std::string text;
    for (const std::string& l : errors) text += l + "\n";
    // The search moves forward only, which enforces the order of the parts. It resumes at the
    // start of the last match, not behind it, so parts may overlap.
    size_t at = 0;
    if (!c.MakeSource) {
      at = text.find("Fehler im Block ab Zeile 5");
      ASSERT_NE(at, std::string::npos) << text.substr(0, 2000);
    }
    for (const std::string& part : c.Errors) {
      at = text.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << " not in:\n" << text.substr(0, 2000);
    }
    // The person who started the run sees it as well.
    EXPECT_NE(r.StdErr.find(QString::fromLatin1(c.Errors.back()).toStdString()), std::string::npos)
        << r.StdErr.substr(0, 2000);
  }
  // 1 g of ZE is 1000 mg. The good block must be stored in full even when the block after it ended
  // the run.
  if (!c.Whole) {
    EXPECT_EQ(Nutrients(db, "OK1"), (std::vector<std::string>{"GCAL=4.0603802427", "GJ=17.0",
                                                              "ZE=1000.0", "ZW=99000.0"}));
  }
  // Relies on the failing rows naming their food Z1; with another code these counts would be 0
  // whatever happened.
  if (c.ExitCode == 2 && !c.MakeSource) {
    // The food that failed is not left half-written.
    EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel where lebensmittelcd = 'Z1'"), "0");
    EXPECT_EQ(db.Scalar("select count(*) from tblnaehrwert where lebensmittelcd = 'Z1'"), "0");
  }
  if (c.Check) c.Check(db);
  // Asked after every outcome, since a run that ended early must leave a sound database too.
  EXPECT_EQ(reliability::IntegrityCheck(db), "ok");
  EXPECT_EQ(reliability::KeyProblems(db), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
