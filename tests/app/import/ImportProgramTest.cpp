// The import through the real program, as a process, on real database files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>

#include "NutritionDb.h"
#include "TestSupport.h"

using testsupport::NutritionDb;
using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::ReadLines;
using testsupport::StripTimeStamp;
using testsupport::WriteFile;

namespace {

// Windows-1252 text with CR LF line ends, "," as decimal separator.
std::string Export(const std::vector<std::string>& lines) {
  // The last line gets its CR LF too, so every exported text ends with a complete line. The bytes
  // pass through unchanged, which means a character outside ASCII must already be given in the
  // encoding the test wants.
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// The foods stand before the recipe, so its ingredients can find them in the same run. Each
// ingredient takes another path: A100 comes from this export, C300 is already in the database,
// B2009 is no food but starts with the code B200, and 0815 matches nothing. VD is given in g to
// provoke a missing conversion.
const std::vector<std::string> kFixture = {"RG 1",
                                           "rg Suppen",
                                           "@",
                                           "ER A100",
                                           "na Apfel_roh 125",
                                           "nw ZE 0,5_g",
                                           "nw ZF 1_g",
                                           "nw ZK 12,25_g",
                                           "nw VC 12_mg",
                                           "nw VB1 0,04_mg",
                                           "nw VD 2_g",
                                           "@",
                                           "ER B200",
                                           "na Brot",
                                           "nw ZW 35000_mg",
                                           "nw GJ 1000_kJ",
                                           "@",
                                           "RR R1",
                                           "bz 4 Apfel_Brot",
                                           "an Teig_kneten",
                                           "an ruhen_lassen",
                                           "zt A100 150",
                                           "zt C300 20,5",
                                           "zt B2009 10",
                                           "zt 0815 5",
                                           "@"};

// Each test gets its own database and directory, and the program's files stand beside each other
// there: run.txt (report), run.err (errors) and run.mis (codes not found). Several runs within one
// test share all of these, so a later run sees what an earlier one left behind.
class ImportProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // C300 stands under an origin other than the destination, which shows that a recipe may use a
    // food of another origin. This row is also why a count of 1 in tbllebensmittel means that
    // nothing was imported.
    Db.Exec(
        "insert into tbllebensmittel (herkunftcd, lebensmittelcd, bezeichnung) "
        "values ('ALT', 'C300', 'Alt')");
    Source = Db.Dir().File("export.txt");
    WriteFile(Source, Export(kFixture));
  }

  // The first entry of a switch counts, so extra entries win over the defaults here.
  ProcessResult Run(std::vector<std::string> extra, const std::string& destination = "T1",
                    const std::string& numericLocale = "de_DE.UTF-8") {
    // These three stand before the extra entries, so an extra entry can't replace them. A test
    // changes the destination through the parameter and the source by writing another text to the
    // same path.
    std::vector<std::string> args = {"/AutoStart=Y", "/Source=" + Source,
                                     "/Destination=" + destination};
    args.insert(args.end(), extra.begin(), extra.end());
    // These stand after the extra entries and serve as defaults: a test that passes its own
    // "/[DATA].Server=" works on that database instead of Db.
    args.insert(args.end(),
                {"/[DATA].Provider=Provider=SQLite", "/[DATA].Server=Data Source=" + Db.Path(),
                 "/ReportFile=" + Db.Dir().File("run.txt"), "/LOGLEVEL=A"});
    // A non-empty LC_ALL would override LC_NUMERIC, so it is emptied to let the numeric locale
    // asked for take effect. The configuration directory is moved into the test's own one to keep
    // the settings of the user running the tests out of the result.
    return testsupport::RunProcess(testsupport::ProgramPath(), args,
                                   {{"LC_ALL", ""},
                                    {"LANG", ""},
                                    {"LC_NUMERIC", numericLocale},
                                    {"XDG_CONFIG_HOME", Db.Dir().File("config")}});
  }
  // The time stamps differ from run to run and are cut off before comparing. Lines of earlier runs
  // can still be in the file, so a test with several runs looks at the last line or empties the
  // file in between.
  std::vector<std::string> ErrorLines() {
    std::vector<std::string> r;
    for (const auto& l : ReadLines(Db.Dir().File("run.err"))) r.push_back(StripTimeStamp(l));
    return r;
  }
  std::string Missing() { return ReadFile(Db.Dir().File("run.mis")); }
  // The query doesn't name the origin, so it fits only a food code that has its values under a
  // single origin. A result that is no number makes std::stod throw, which fails the test.
  double Value(const std::string& food, const std::string& code) {
    return std::stod(Db.Scalar("select wert from tblnaehrwert where lebensmittelcd='" + food +
                               "' and naehrwertcd='" + code + "'"));
  }

  NutritionDb Db;
  std::string Source;
};

}  // namespace

TEST_F(ImportProgram, WritesExactlyTheRowsOfTheExport) {
  ProcessResult r = Run({});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;

  // "Kundendaten" is the root and gets its id first; the category of the RG block becomes its
  // child. The literal is split after \x9C because "b" and "e" are hexadecimal digits and would
  // otherwise be read as part of the escape.
  EXPECT_EQ(Db.Rows("select rezkategorieid, bezeichnung, notiz, parent from katrezkategorie "
                    "order by rezkategorieid"),
            (std::vector<std::string>{"1|Kundendaten|\xC3\x9C"
                                      "bernahme aus DGE PC|<null>",
                                      "2|Suppen|\xC3\x9C"
                                      "bernahme aus DGE PC|1"}));
  // T1 is not in the table beforehand: an unknown destination is created with its text as both
  // code and name. ALT gets no row here although a food uses it.
  EXPECT_EQ(Db.Rows("select herkunftcd, bezeichnung, nichtaendern, standardgruppe, serial "
                    "from tblherkunft"),
            std::vector<std::string>{"T1|T1|N|N|1"});
  // The recipe is stored as a food as well, under its own code R1, and the underscores of the
  // names have become blanks. The row of C300 stays as it was.
  EXPECT_EQ(Db.Rows("select herkunftcd, lebensmittelcd, bezeichnung from tbllebensmittel "
                    "order by lebensmittelcd"),
            (std::vector<std::string>{"T1|A100|Apfel roh", "T1|B200|Brot", "ALT|C300|Alt",
                                      "T1|R1|Apfel Brot"}));

  // Units converted into those of katnaehrwert; GP from the name line.
  const std::pair<const char*, double> apple[] = {
      {"GP", 125},
      {"ZE", 500},
      {"ZF", 1000},
      {"ZK", 12250},
      {"VC", 12},
      {"VB1", 40},
      {"VD", 2},  // g --> µg has no conversion: stored unchanged
      {"ZW", 100000 - 500 - 1000 - 12250},
      {"GJ", (17 * 500 + 37 * 1000 + 17 * 12250) / 1000.0},
      {"GCAL", (17 * 500 + 37 * 1000 + 17 * 12250) / 1000.0 / 4.1868}};
  // Ten rows are the GP value, the six nutrient lines and the three derived values. Worked out, ZW
  // is 86250, GJ is (8500 + 37000 + 208250) / 1000 = 253.75 and GCAL is about 60.607. The count
  // catches surplus rows, which the loop over the expected values would not notice.
  EXPECT_EQ(Db.Scalar("select count(*) from tblnaehrwert where lebensmittelcd='A100'"), "10");
  for (const auto& [code, value] : apple) EXPECT_NEAR(Value("A100", code), value, 1e-9) << code;
  // GJ given, GCAL derived from it; no GP without a blank in the name line.
  EXPECT_EQ(Db.Scalar("select count(*) from tblnaehrwert where lebensmittelcd='B200'"), "3");
  // The three rows are ZW and GJ as given and GCAL = 1000 / 4.1868, about 238.846. ZW was in the
  // export, so no second row is derived for it.
  EXPECT_NEAR(Value("B200", "GCAL"), 1000 / 4.1868, 1e-9);
  EXPECT_EQ(Db.Scalar("select count(*) from tblnaehrwert where herkunftcd<>'T1'"), "0");

  // Each "an" line is appended with a blank before it, so the instructions also begin with one.
  // The 4 of the "bz" line becomes the number of portions.
  EXPECT_EQ(Db.Rows("select rezeptid, bezeichnung, anleitung, herkunftcd, lebensmittelcd, "
                    "portionen from tblrezept"),
            std::vector<std::string>{"1|Apfel Brot| Teig kneten ruhen lassen|T1|R1|4"});
  // The found food's origin; B2009 resolved by the prefix search; 0815 takes no number.
  EXPECT_EQ(
      Db.Rows("select lfdnr, herkunftcd, lebensmittelcd, grammmenge, rezeptid from "
              "tblrezeptzutat order by lfdnr"),
      (std::vector<std::string>{"10|T1|A100|150|1", "20|ALT|C300|20.5|1", "30|T1|B200|10|1"}));
  // The recipe belongs to the category of the RG block before it, here id 2, and not to the root
  // category as well.
  EXPECT_EQ(Db.Rows("select rezeptid, rezkategorieid from rezhatkat"),
            std::vector<std::string>{"1|2"});
  // A counter holds the last id given out: two categories, one recipe, one run. Later ids continue
  // from here, even when the rows that used the earlier ones are gone.
  EXPECT_EQ(Db.Rows("select COUNTER, VALUE from TSYCOUNTER order by COUNTER"),
            (std::vector<std::string>{"KATREZKATEGORIE.REZKATEGORIEID|2", "TBLREZEPT.REZEPTID|1",
                                      "TSYIMPORTRUN.RUNID|1"}));

  // The error file is Windows-1252, hence the single byte \xB5. B2009 causes no error line because
  // the prefix search found a food for it; it appears in the missing list only.
  EXPECT_EQ(ErrorLines(),
            (std::vector<std::string>{"Fehlende Umrechnung: g --> \xB5g", "Nicht gefunden: 0815"}));
  // An entry reads code=replacement. B2009 was resolved to B200, while the empty right side of
  // 0815 leaves room for a replacement entered by hand.
  EXPECT_EQ(Missing(), "B2009=B200\r\n0815=\r\n");
  // Status lines in their final form on standard output.
  EXPECT_NE(r.StdOut.find("Lebensmittel: A100 Apfel roh... ok\n"), std::string::npos);
  // A recipe with an ingredient that was not found keeps its line without "ok", and the message
  // follows on a line of its own.
  EXPECT_NE(r.StdOut.find("Rezept: R1 Apfel Brot...\nNicht gefunden: 0815\n"), std::string::npos);
  // The food's line must not appear in its intermediate form as well: it is written once, when the
  // result is known.
  EXPECT_EQ(r.StdOut.find("Lebensmittel: A100 Apfel roh...\n"), std::string::npos);
  auto report = ReadLines(Db.Dir().File("run.txt"));
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(StripTimeStamp(report.front()), "Import DGE/PC 1.0 gestartet");
  EXPECT_EQ(StripTimeStamp(report.back()), "Import DGE/PC 1.0 beendet");
}

// Every term of the derived values with a coefficient of its own, worked by hand:
// ZW = 100000 - ZE - ZF - ZK - ZM - ZA = 100000 - 2500 - 3100 - 5000 - 1100 - 700,
// GJ = (17 ZE + 37 ZF + 17 ZK - 7 KA + 13 ZO + 29 ZA) / 1000
//    = (42500 + 114700 + 85000 - 9100 + 11700 + 20300) / 1000 = 265.1,
// GCAL = GJ / 4.1868 = 63.31804719594...
// With standard output and standard error on one pipe (a log of the run),
// each line stands where it happened: a problem echoed to standard error
// after the status lines before it, before the food's own final line.
TEST_F(ImportProgram, OneLogOfBothStreamsKeepsTheOrderOfEvents) {
  // The shell takes the argument after the script as $0, here the program, and the rest as "$@".
  // With exec the program replaces the shell, so the exit code checked below is its own, and 2>&1
  // puts both streams on the pipe that is captured as StdOut.
  std::vector<std::string> args = {"-c",
                                   "exec \"$0\" \"$@\" 2>&1",
                                   testsupport::ProgramPath(),
                                   "/AutoStart=Y",
                                   "/Source=" + Source,
                                   "/Destination=T1",
                                   "/[DATA].Provider=Provider=SQLite",
                                   "/[DATA].Server=Data Source=" + Db.Path(),
                                   "/ReportFile=" + Db.Dir().File("run.txt")};
  ProcessResult r = testsupport::RunProcess("/bin/sh", args,
                                            {{"LC_ALL", ""},
                                             {"LANG", ""},
                                             {"LC_NUMERIC", "de_DE.UTF-8"},
                                             {"XDG_CONFIG_HOME", Db.Dir().File("config")}});
  ASSERT_EQ(r.ExitCode, 0) << r.StdOut;
  const size_t category = r.StdOut.find("Kategorie: Suppen\n");
  // On the output streams the micro sign is UTF-8 and takes two bytes, unlike in the error file.
  const size_t problem = r.StdOut.find("Fehlende Umrechnung: g --> \xC2\xB5g\n");
  const size_t food = r.StdOut.find("Lebensmittel: A100 Apfel roh... ok\n");
  // The positions must be checked for npos before they are compared: npos is the largest size_t,
  // so a missing food line would otherwise pass as standing after the problem.
  ASSERT_NE(category, std::string::npos) << r.StdOut;
  ASSERT_NE(problem, std::string::npos) << r.StdOut;
  ASSERT_NE(food, std::string::npos) << r.StdOut;
  EXPECT_LT(category, problem) << r.StdOut;
  EXPECT_LT(problem, food) << r.StdOut;
}

TEST_F(ImportProgram, DerivedWaterAndEnergyUseEveryTerm) {
  // All the terms have different amounts, so a swapped or dropped coefficient changes a result. ZO
  // and KA enter the energy but not the water, and KA is subtracted. The block has no closing "@":
  // the end of the file ends it.
  WriteFile(Source, Export({"ER F1", "na Alle_Terme", "nw ZE 2,5_g", "nw ZF 3,1_g", "nw ZK 5_g",
                            "nw ZA 0,7_g", "nw ZM 1,1_g", "nw ZO 0,9_g", "nw KA 1,3_g"}));
  ProcessResult r = Run({});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  // SQLite rounds the values to ten decimals in the query, so they can be compared as text without
  // a tolerance.
  EXPECT_EQ(
      Db.Rows("select naehrwertcd, printf('%.10f', wert) from tblnaehrwert where "
              "naehrwertcd in ('ZW', 'GJ', 'GCAL') order by naehrwertcd"),
      (std::vector<std::string>{"GCAL|63.3180471959", "GJ|265.1000000000", "ZW|87600.0000000000"}));
}

// A category is found by its name under whatever parent; a row with the id 0
// counts as missing; a recipe before the first RG block goes to "Kundendaten".
TEST_F(ImportProgram, CategoriesAreFoundByNameUnderAnyParent) {
  // "Suppen" hangs under the id 77, which no row has, and must still be found. "Kuchen" exists
  // only with the id 0 and must therefore be created anew beside the old row.
  Db.Exec(
      "insert into katrezkategorie (rezkategorieid, bezeichnung, notiz, parent) values "
      "(5, 'Suppen', 'fremd', 77), (0, 'Kuchen', 'fremd', 5)");
  // R0 stands before the first RG block and thus forces the root category into being first. It
  // gets the id 6, one above the highest present, "Suppen" keeps 5, and the new "Kuchen" gets 7
  // with 6 as its parent.
  WriteFile(Source, Export({"RR R0", "bz 1 Vorweg", "@", "RG 1", "rg Suppen", "@", "RR R1",
                            "bz 1 Bruehe", "@", "RG 2", "rg Kuchen", "@", "RR R2", "bz 1 Torte"}));
  ProcessResult r = Run({});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  // The left join keeps categories whose parent is null or doesn't exist, such as "Suppen"; an
  // inner join would drop them from the result.
  EXPECT_EQ(Db.Rows("select k.rezkategorieid, k.bezeichnung, k.notiz, p.bezeichnung from "
                    "katrezkategorie k left join katrezkategorie p on p.rezkategorieid = "
                    "k.parent order by k.rezkategorieid"),
            (std::vector<std::string>{"0|Kuchen|fremd|Suppen", "5|Suppen|fremd|<null>",
                                      "6|Kundendaten|\xC3\x9C"
                                      "bernahme aus DGE PC|<null>",
                                      "7|Kuchen|\xC3\x9C"
                                      "bernahme aus DGE PC|Kundendaten"}));
  EXPECT_EQ(Db.Rows("select r.lebensmittelcd, h.rezkategorieid from rezhatkat h join tblrezept r "
                    "on r.rezeptid = h.rezeptid order by r.lebensmittelcd"),
            (std::vector<std::string>{"R0|6", "R1|5", "R2|7"}));
  EXPECT_NE(r.StdOut.find("Kategorie: Kundendaten\nRezept: R0 Vorweg... ok\nKategorie: "
                          "Suppen\nRezept: R1 Bruehe... ok\nKategorie: Kuchen\n"),
            std::string::npos)
      << r.StdOut;
}

// LOGLEVEL absent or "N": the report file is not even created, while the
// error file gets the run's errors.
TEST_F(ImportProgram, WithoutLogLevelOnlyTheErrorFileIsWritten) {
  // The cast gives both entries the same type; with a plain nullptr beside "N" the element type of
  // the list could not be deduced.
  for (const char* level : {static_cast<const char*>(nullptr), "N"}) {
    SCOPED_TRACE(level ? level : "absent");
    // A new database for each pass: otherwise the second pass would find the foods already known,
    // and the first pass's errors would still be in run.err.
    NutritionDb db;
    // Without this food the ingredient C300 would be reported as not found too, and the list of
    // two errors below would not match.
    db.Exec(
        "insert into tbllebensmittel (herkunftcd, lebensmittelcd, bezeichnung) "
        "values ('ALT', 'C300', 'Alt')");
    // The arguments are built here because Run adds "/LOGLEVEL=A" by itself, so the case of an
    // absent switch can't be tested through it.
    std::vector<std::string> args = {"/AutoStart=Y",
                                     "/Source=" + Source,
                                     "/Destination=T1",
                                     "/[DATA].Provider=Provider=SQLite",
                                     "/[DATA].Server=Data Source=" + db.Path(),
                                     "/ReportFile=" + db.Dir().File("run.txt")};
    if (level) args.push_back(std::string("/LOGLEVEL=") + level);
    ProcessResult r = testsupport::RunProcess(testsupport::ProgramPath(), args,
                                              {{"LC_ALL", ""},
                                               {"LC_NUMERIC", "de_DE.UTF-8"},
                                               {"XDG_CONFIG_HOME", db.Dir().File("config")}});
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    EXPECT_FALSE(testsupport::Exists(db.Dir().File("run.txt")));
    std::vector<std::string> errors;
    for (const auto& l : ReadLines(db.Dir().File("run.err"))) errors.push_back(StripTimeStamp(l));
    EXPECT_EQ(errors, (std::vector<std::string>{"Fehlende Umrechnung: g --> \xB5g",
                                                "Nicht gefunden: 0815"}));
  }
}

TEST_F(ImportProgram, SecondImportReplacesRecipesAndSkipsKnownFoods) {
  ASSERT_EQ(Run({}).ExitCode, 0);
  ProcessResult r = Run({});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  // The four foods are A100, B200, the recipe's R1 and the C300 of SetUp; the 13 values are ten of
  // A100 and three of B200. Neither number grows with the second run.
  EXPECT_EQ(Db.Scalar("select count(*) from tbllebensmittel"), "4");
  EXPECT_EQ(Db.Scalar("select count(*) from tblnaehrwert"), "13");
  // The recipe is written anew under the next id instead of being updated, while its food R1
  // stays.
  EXPECT_EQ(Db.Rows("select rezeptid, lebensmittelcd from tblrezept"),
            std::vector<std::string>{"2|R1"});
  EXPECT_EQ(Db.Scalar("select count(*) from tblrezeptzutat where rezeptid=2"), "3");
  // Both counts must be 3: the first shows that the new recipe has its ingredients, this one that
  // none of the old recipe's are left without a recipe.
  EXPECT_EQ(Db.Scalar("select count(*) from tblrezeptzutat"), "3");
  EXPECT_EQ(Db.Rows("select rezeptid, rezkategorieid from rezhatkat"),
            std::vector<std::string>{"2|2"});
  EXPECT_EQ(Db.Scalar("select count(*) from katrezkategorie"), "2");
  // The entries of the first run steer the second: no second entry for 0815.
  EXPECT_EQ(Missing(), "B2009=B200\r\n0815=\r\n");
  // A food that is already known gets no status line at all.
  EXPECT_EQ(r.StdOut.find("Lebensmittel:"), std::string::npos);
}

TEST_F(ImportProgram, MissingListReplacementsAcrossRuns) {
  // This is an entry as a user would complete it, but X99 is no food either.
  WriteFile(Db.Dir().File("run.mis"), "0815=X99\r\n");
  ProcessResult r = Run({});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(ErrorLines().back(), "Nicht gefunden Ersatz: X99 f\xFCr 0815");
  // The entry is marked in place and the new one is added after it, so the order of the list is
  // kept. The mark is what makes the next run skip the ingredient without another message.
  EXPECT_EQ(Missing(), "0815=X99 <<-- unbekannte Ersetzung\r\nB2009=B200\r\n");
  // The run after that skips the ingredient silently.
  testsupport::WriteFile(Db.Dir().File("run.err"), "");
  r = Run({});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  // The missing conversion isn't reported again either, since the foods are known by now and their
  // values are not read into the database again.
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_EQ(r.StdOut.find("Nicht gefunden"), std::string::npos);
  // The line still lacks "ok": the message is dropped, but the recipe remains incomplete.
  EXPECT_NE(r.StdOut.find("Rezept: R1 Apfel Brot...\n"), std::string::npos);
  // A replacement that exists is used.
  WriteFile(Db.Dir().File("run.mis"), "0815=B200\r\n");
  r = Run({});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  // The fourth ingredient is B200 in place of 0815. B200 now stands in the recipe twice, since
  // B2009 leads to it as well; the two are not merged.
  EXPECT_EQ(Db.Scalar("select count(*) from tblrezeptzutat"), "4");
  EXPECT_NE(r.StdOut.find("Rezept: R1 Apfel Brot... ok\n"), std::string::npos);
}

TEST_F(ImportProgram, OriginFromDestination) {
  // The two origins differ in nichtaendern: "N" may receive an import, "J" is locked.
  Db.Exec(
      "insert into tblherkunft (herkunftcd, bezeichnung, nichtaendern) values "
      "('BLS', 'Bundeslebensmittelschl\xC3\xBCssel', 'N')");
  Db.Exec(
      "insert into tblherkunft (herkunftcd, bezeichnung, nichtaendern) values "
      "('FIX', 'Gesperrt', 'J')");
  // By name of an offered origin.
  ASSERT_EQ(Run({}, "Bundeslebensmittelschl\xC3\xBCssel").ExitCode, 0);
  // The name was translated into its code; had it been taken as a new origin, the values would
  // carry the long name here.
  EXPECT_EQ(Db.Scalar("select distinct herkunftcd from tblnaehrwert"), "BLS");
  // An origin the window would not offer is refused.
  ProcessResult r = Run({}, "FIX");
  // A locked origin ends the run with an error instead of being used.
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.StdErr.find("FIX"), std::string::npos);
  // A new name creates the origin, quotes doubled in the statement.
  ASSERT_EQ(Run({}, "D'Amico").ExitCode, 0);
  EXPECT_EQ(Db.Scalar("select bezeichnung from tblherkunft where herkunftcd='D''Amico'"),
            "D'Amico");
}

TEST_F(ImportProgram, MissingSourceOrDestinationEndsWithExitCode1) {
  const std::string report = Db.Dir().File("run.txt");
  ProcessResult r = testsupport::RunProcess(
      testsupport::ProgramPath(),
      {"/AutoStart=Y", "/LOGLEVEL=A", "/ReportFile=" + report, "/[DATA].Provider=Provider=SQLite",
       "/[DATA].Server=Data Source=" + Db.Path()});
  // Exit code 1 stands for a missing required switch, 2 for a run that failed. The destination is
  // missing here too, but only the source is reported, as it is checked first.
  EXPECT_EQ(r.ExitCode, 1);
  auto lines = ReadLines(report);
  ASSERT_EQ(lines.size(), 3u) << r.StdErr;
  EXPECT_EQ(StripTimeStamp(lines[0]), "Import DGE/PC 1.0 gestartet");
  EXPECT_EQ(StripTimeStamp(lines[1]),
            "Quelle (Source) muss angegeben sein, wenn AutoStart erw\xFCnscht ist!");
  EXPECT_EQ(StripTimeStamp(lines[2]), "Import DGE/PC 1.0 beendet");
  // The other comparisons cut the time stamp off, so its form is checked here on the raw line.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: .*)")));
  auto errors = ReadLines(Db.Dir().File("run.err"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(StripTimeStamp(errors[0]),
            "Quelle (Source) muss angegeben sein, wenn AutoStart erw\xFCnscht ist!");

  // An empty destination counts as none. The error file still holds the message of the run before,
  // so only its last line is compared.
  r = Run({}, "");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(ErrorLines().back(),
            "Ziel (Destination) muss angegeben sein, wenn AutoStart erw\xFCnscht ist!");
  EXPECT_EQ(Db.Scalar("select count(*) from tblherkunft"), "0");
}

// A run from cron has the C locale: the switch DecimalSeparator reads a German
// export there, for GP values, nutrient values and amounts alike.
TEST_F(ImportProgram, DecimalSeparatorSwitchWinsOverTheLocale) {
  const struct {
    const char* Label;
    const char* Locale;
    const char* Switch;  // nullptr: not given
    const char* Separator;
    int ExitCode;
  } cases[] = {
      // Without the switch the file's own separator counts, not the locale's.
      {"German export, C locale", "C", nullptr, ",", 0},
      {"German export, C locale, switch", "C", ",", ",", 0},
      {"point export, German locale, switch", "de_DE.UTF-8", ".", ".", 0},
      {"point export, German locale, empty switch", "de_DE.UTF-8", "", ".", 0},
      {"German export, C locale, point switch", "C", ".", ",", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    NutritionDb db;
    std::string text =
        "ER A1\r\nna Apfel 12,5\r\nnw ZE 0,5_g\r\n@\r\nRR R1\r\nbz 1 Mus\r\nzt A1 2,5\r\n";
    // Commas occur in this text as decimal separators only, so replacing them all gives the same
    // export with the other separator.
    for (char& ch : text)
      if (ch == ',') ch = c.Separator[0];
    WriteFile(Source, text);
    // The extra entry comes before the one Run adds for Db, so each case writes to its own
    // database. The report, error and missing files still go to the directory of Db.
    std::vector<std::string> extra = {"/[DATA].Server=Data Source=" + db.Path()};
    // A null pointer leaves the switch out, an empty text passes it without a value. In both cases
    // the separator found in the file is used.
    if (c.Switch) extra.push_back(std::string("/DecimalSeparator=") + c.Switch);
    ProcessResult r = Run(extra, "T1", c.Locale);
    ASSERT_EQ(r.ExitCode, c.ExitCode) << r.StdErr;
    // With the point switch a comma is no longer part of a number, so "0,5" is refused instead of
    // being read as some other value.
    if (c.ExitCode != 0) {
      EXPECT_NE(r.StdErr.find("'0" + std::string(c.Separator) + "5' ist kein g"), std::string::npos)
          << r.StdErr;
      continue;
    }
    // All three kinds of numbers are checked: 12.5 for GP, 0.5 g as 500 mg for ZE, and the amount
    // 2.5 below.
    EXPECT_EQ(db.Rows("select naehrwertcd, wert from tblnaehrwert where naehrwertcd in ('GP', "
                      "'ZE') order by naehrwertcd"),
              (std::vector<std::string>{"GP|12.5", "ZE|500"}));
    EXPECT_EQ(db.Scalar("select grammmenge from tblrezeptzutat"), "2.5");
  }
}

TEST_F(ImportProgram, UnknownDecimalSeparatorEndsTheRunBeforeAnythingIsWritten) {
  ProcessResult r = Run({"/DecimalSeparator=;"});
  EXPECT_EQ(r.ExitCode, 2);
  const std::string message =
      "Der Schalter DecimalSeparator erlaubt nur \",\" oder \".\" (leer: das "
      "Dezimaltrennzeichen der Regionaleinstellungen), nicht \";\".";
  EXPECT_NE(r.StdErr.find(message), std::string::npos) << r.StdErr;
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{message});
  EXPECT_EQ(Db.Scalar("select count(*) from tblherkunft"), "0");
  // The one food is the C300 of SetUp. Together with the missing run.mis and the absent start line
  // this shows that the switch is checked before the import begins.
  EXPECT_EQ(Db.Scalar("select count(*) from tbllebensmittel"), "1");
  EXPECT_FALSE(testsupport::Exists(Db.Dir().File("run.mis")));
  EXPECT_EQ(r.StdOut.find("Start ..."), std::string::npos);
}

TEST_F(ImportProgram, HelpListsTheSwitches) {
  ProcessResult r = testsupport::RunProcess(testsupport::ProgramPath(), {"/?"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_NE(r.StdOut.find("Liste der registrierten Schalter"), std::string::npos);
  EXPECT_NE(r.StdOut.find("REGOFF"), std::string::npos);
  EXPECT_NE(r.StdOut.find("/Destination="), std::string::npos);
  EXPECT_NE(r.StdOut.find("/Encoding=auto|cp1252|utf-8"), std::string::npos);
  // Both spellings must give the same text. Help needs neither a source nor a database.
  EXPECT_EQ(testsupport::RunProcess(testsupport::ProgramPath(), {"--help"}).StdOut, r.StdOut);
}

// Bad input ends the run with a clear message; earlier blocks stay written.
TEST_F(ImportProgram, BadInputEndsTheRunWithAClearMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> block;
    const char* expected;  // part of the error file
  };
  const Case cases[] = {
      {"nutrient line without _", {"ER Z1", "na Z", "nw ZE 5g"}, "Code Wert_Einheit"},
      {"value that is no number", {"ER Z1", "na Z", "nw ZE fuenf_g"}, "'fuenf'"},
      {"unknown nutrient code", {"ER Z1", "na Z", "nw QQ 5_g"}, "QQ"},
      {"category block with one line", {"RG 9"}, "Kategorie-Block"},
  };
  for (const auto& c : cases) {
    NutritionDb db;
    std::vector<std::string> lines = {"ER OK1", "na Gut", "nw ZE 1_g", "@"};
    lines.insert(lines.end(), c.block.begin(), c.block.end());
    WriteFile(Source, Export(lines));
    std::vector<std::string> args = {"/AutoStart=Y",
                                     "/Source=" + Source,
                                     "/Destination=T1",
                                     "/[DATA].Provider=Provider=SQLite",
                                     "/[DATA].Server=Data Source=" + db.Path(),
                                     "/ReportFile=" + db.Dir().File("run.txt")};
    ProcessResult r = testsupport::RunProcess(testsupport::ProgramPath(), args,
                                              {{"LC_ALL", ""}, {"LC_NUMERIC", "de_DE.UTF-8"}});
    EXPECT_EQ(r.ExitCode, 2) << c.name;
    std::string err = ReadFile(db.Dir().File("run.err"));
    EXPECT_NE(err.find("Fehler im Block ab Zeile 5"), std::string::npos) << c.name << err;
    EXPECT_NE(err.find(c.expected), std::string::npos) << c.name << err;
    EXPECT_NE(r.StdErr.find(c.expected), std::string::npos) << c.name << r.StdErr;
    // The good food was finished before the error and stays; the failed run doesn't take back what
    // earlier blocks wrote.
    EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel where lebensmittelcd='OK1'"), "1")
        << c.name;
    // A food that fails is not left half-written.
    EXPECT_EQ(db.Scalar("select count(*) from tbllebensmittel where lebensmittelcd='Z1'"), "0")
        << c.name;
    // The category case has no food Z1 in its input, so these two checks say something only for
    // the three nutrient cases.
    EXPECT_EQ(db.Scalar("select count(*) from tblnaehrwert where lebensmittelcd='Z1'"), "0")
        << c.name;
  }
}

TEST_F(ImportProgram, UnreadableFileAndFailedConnectionEndTheRun) {
  std::remove(Source.c_str());
  ProcessResult r = Run({});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(ReadFile(Db.Dir().File("run.err")).find(Source), std::string::npos);
  EXPECT_EQ(Db.Scalar("select count(*) from tbllebensmittel"), "1");

  // The report gets another name, and the error file follows it as run2.err, so the errors of the
  // first run don't mix with these.
  const std::string noDb = Db.Dir().File("missing.db");
  r = testsupport::RunProcess(
      testsupport::ProgramPath(),
      {"/AutoStart=Y", "/Source=" + Source, "/Destination=T1", "/[DATA].Provider=Provider=SQLite",
       "/[DATA].Server=Data Source=" + noDb, "/ReportFile=" + Db.Dir().File("run2.txt")});
  EXPECT_EQ(r.ExitCode, 2);
  auto errors = ReadLines(Db.Dir().File("run2.err"));
  // The first line carries the reason with the path, the second is the closing message. The source
  // file is still gone, yet only the connection is reported: it is tried before the source is
  // read.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(StripTimeStamp(errors[0]).rfind(
                "Die Verbindung mit der Datenbank konnte nicht aufgebaut werden: ", 0),
            0u);
  EXPECT_NE(errors[0].find(noDb), std::string::npos);
  EXPECT_NE(r.StdErr.find(noDb), std::string::npos) << "the reason also reaches standard error";
  EXPECT_EQ(StripTimeStamp(errors[1]),
            "Die Verbindung mit der Datenbank konnte nicht aufgebaut werden!");
  // SQLite by default creates a missing file on opening. A mistyped path must give an error, not
  // an empty database.
  EXPECT_FALSE(testsupport::Exists(noDb));
}
