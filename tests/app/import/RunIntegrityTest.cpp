// What a run promises, held on every path: a transaction that the engine ends
// ends the run with nothing of its block kept (and a dry run keeps nothing at
// all); switch values that cannot be misread; no part of the file dropped
// without a word; a literal prefix search; a summary that equals what the
// tables got. The real program, unattended, on a database that holds rows of
// its own (tests/support/ProgramRunSupport.h).
#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <regex>

#include "NutritionDb.h"
#include "ProgramRunSupport.h"
#include "TestSupport.h"

using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using programrun::kExport;

class RunIntegrity : public ::testing::Test, public programrun::ProgramRun {
 protected:
  long long Count(const std::string& sql) { return std::stoll(Db.Scalar(sql)); }
  // What no run may leave behind, whatever ended it: a food of the export
  // without its GP row or its derived rows, an ingredient or a category link
  // whose recipe is missing, a recipe without its food row.
  std::vector<std::string> HalfBlocks() {
    return Db.Rows(
        "select 'food without GP: ' || lebensmittelcd from tbllebensmittel f where "
        "lebensmittelcd = 'A100' and not exists (select 1 from tblnaehrwert n where "
        "n.herkunftcd = f.herkunftcd and n.lebensmittelcd = f.lebensmittelcd and "
        "n.naehrwertcd = 'GP') "
        "union all select 'food without ' || c.code || ': ' || f.lebensmittelcd from "
        "tbllebensmittel f, (select 'ZW' code union select 'GJ' union select 'GCAL') c where "
        "f.herkunftcd = 'T1' and not exists (select 1 from tblrezept r where r.herkunftcd = "
        "f.herkunftcd and r.lebensmittelcd = f.lebensmittelcd) and not exists (select 1 from "
        "tblnaehrwert n where n.herkunftcd = f.herkunftcd and n.lebensmittelcd = "
        "f.lebensmittelcd and n.naehrwertcd = c.code) "
        "union all select 'ingredient without recipe: ' || rezeptid from tblrezeptzutat z "
        "where not exists (select 1 from tblrezept r where r.rezeptid = z.rezeptid) "
        "union all select 'link without recipe: ' || rezeptid from rezhatkat k where not "
        "exists (select 1 from tblrezept r where r.rezeptid = k.rezeptid) "
        "union all select 'recipe without food row: ' || lebensmittelcd from tblrezept r where "
        "not exists (select 1 from tbllebensmittel f where f.herkunftcd = r.herkunftcd and "
        "f.lebensmittelcd = r.lebensmittelcd)");
  }
  // The nutrition tables' rows, sorted (undo brings back rows, not row numbers).
  std::vector<std::string> Nutrition() {
    return testsupport::SortedLines(Db.Dump(testsupport::kNutritionTables));
  }
  // The summary numbers of the run's standard output.
  static std::string SummaryOf(const std::string& stdOut) {
    std::smatch m;
    if (!std::regex_search(stdOut, m, std::regex(R"(Zusammenfassung: [^\n]*)"))) return {};
    return m[0];
  }
};

// ---------------------------------------------------------------- ended transactions

// An engine that ends the whole transaction inside a statement the run goes
// on past: SQLite does so for a RAISE(ROLLBACK) trigger as for a full disk.
struct TEndedCase {
  const char* Name;
  const char* Trigger;
  const char* Reason;
  // Must hold after a real run: the block that met the trigger is gone whole.
  const char* Kept;
};

class TransactionEnded : public RunIntegrity,
                         public ::testing::WithParamInterface<std::tuple<TEndedCase, bool>> {};

TEST_P(TransactionEnded, EndsTheRunAtOnceAndKeepsNoHalfBlock) {
  const auto& [c, dry] = GetParam();
  Db.Exec(c.Trigger);
  const std::string before = Db.Dump();
  const ProcessResult r = dry ? Import("T1", {"/DryRun+"}) : Import("T1");
  EXPECT_FALSE(r.Crashed);
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  // The engine's reason opens the error, before the block it ended.
  const std::string first = "Die Datenbank hat den Lauf abgebrochen: " + std::string(c.Reason);
  EXPECT_NE(r.StdErr.find(first + "\n  Fehler im Block ab Zeile "), std::string::npos) << r.StdErr;
  EXPECT_EQ(r.StdErr.find("no such"), std::string::npos) << r.StdErr;
  const std::vector<std::string> errors = FileLines("run.err");
  const auto opening = std::find(errors.begin(), errors.end(), first);
  ASSERT_NE(opening, errors.end());
  ASSERT_NE(opening + 1, errors.end());
  EXPECT_EQ(opening[1].rfind("  Fehler im Block ab Zeile ", 0), 0u) << opening[1];
  // The summary follows the error and counts it.
  const std::vector<std::string> report = FileLines("run.txt");
  const auto error = std::find(report.begin(), report.end(), first);
  const auto summary = std::find_if(report.begin(), report.end(), [](const std::string& l) {
    return l.find("Zusammenfassung: ") != std::string::npos;
  });
  ASSERT_NE(summary, report.end());
  EXPECT_LT(error, summary);
  EXPECT_NE(summary->find("Probleme "), std::string::npos);
  EXPECT_EQ(HalfBlocks(), std::vector<std::string>{});
  if (dry) {
    EXPECT_TRUE(Db.Dump() == before) << "a dry run changed the database";
  } else {
    EXPECT_EQ(Db.Scalar(c.Kept), "1") << c.Kept;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, TransactionEnded,
    ::testing::Combine(
        ::testing::Values(
            TEndedCase{"Ingredient",
                       "create trigger stop before insert on tblrezeptzutat begin select "
                       "raise(rollback, 'Zutat abgelehnt'); end",
                       "Zutat abgelehnt",
                       // The old R1 stays whole: its replacement was rolled back.
                       "select count(*) = 2 from tblrezeptzutat where rezeptid = 50"},
            TEndedCase{"GPRow",
                       "create trigger stop before insert on tblnaehrwert when new.naehrwertcd = "
                       "'GP' begin select raise(rollback, 'GP abgelehnt'); end",
                       "GP abgelehnt",
                       "select count(*) = 0 from tbllebensmittel where "
                       "lebensmittelcd = 'A100'"},
            TEndedCase{"DerivedRow",
                       "create trigger stop before insert on tblnaehrwert when new.naehrwertcd = "
                       "'GCAL' begin select raise(rollback, 'Energie abgelehnt'); end",
                       "Energie abgelehnt", "select count(*) = 0 from tblnaehrwert"},
            TEndedCase{"CategoryLink",
                       "create trigger stop before insert on rezhatkat begin select "
                       "raise(rollback, 'Kategorie abgelehnt'); end",
                       "Kategorie abgelehnt",
                       "select count(*) = 1 from rezhatkat where rezeptid = 50"},
            TEndedCase{"RecipeFoodRow",
                       "create trigger stop before insert on tbllebensmittel when "
                       "new.lebensmittelcd = 'R2' begin select raise(rollback, 'Rezept "
                       "abgelehnt'); end",
                       "Rezept abgelehnt",
                       // R1 before it was replaced and committed; R2 is not there.
                       "select count(*) = 1 from tblrezept where lebensmittelcd in ('R1', "
                       "'R2')"}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).Name) +
             (std::get<1>(info.param) ? "DryRun" : "RealRun");
    });

// The blocks of a run share a transaction; when the engine gives it up in a
// later block, the earlier ones are written again alone: kept once, reported
// once, journaled so that undo brings back the database of before.
TEST_F(RunIntegrity, ABatchTheEngineGivesUpIsWrittenAgainBlockByBlock) {
  Db.Exec(
      "create trigger stop before insert on tbllebensmittel when new.lebensmittelcd = 'R2' "
      "begin select raise(rollback, 'Rezept abgelehnt'); end");
  const std::vector<std::string> before = Nutrition();
  const ProcessResult r = Import("T1");
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  const std::vector<std::string> report = FileLines("run.txt");
  for (const char* line : {"Nicht gefunden: XYZ9", "Unbekannter Typ: XX"})
    EXPECT_EQ(std::count(report.begin(), report.end(), line), 1) << line;
  const std::vector<std::string> out = testsupport::SortedLines(r.StdOut);
  for (const char* line : {"Kategorie: Suppen", "Nicht gefunden: XYZ9"})
    EXPECT_EQ(std::count(out.begin(), out.end(), line), 1) << line << "\n" << r.StdOut;
  // A100 new, C300 there, R1 replaced: as if R2 had failed in a run of its own.
  EXPECT_NE(SummaryOf(r.StdOut).find("Lebensmittel neu 1, vorhanden 1, Rezepte neu 0, ersetzt 1"),
            std::string::npos)
      << r.StdOut;
  EXPECT_EQ(Db.Scalar("select count(*) from tbllebensmittel where lebensmittelcd = 'A100'"), "1");
  EXPECT_EQ(Db.Scalar("select count(*) from tblrezept where lebensmittelcd = 'R1'"), "1");
  // The entries the engine rolled back left no gap in the journal.
  EXPECT_EQ(Db.Scalar("select max(seq) = count(*) from TSYIMPORTJOURNAL"), "1");
  Db.Exec("drop trigger stop");
  const ProcessResult undo = RunProgram({"/Undo=LAST"});
  EXPECT_EQ(undo.ExitCode, 0) << undo.StdErr;
  EXPECT_TRUE(Nutrition() == before) << "undo did not bring back the rows of before";
}

// Batches already committed stay as they are; only the one the engine gave up
// is written again (more blocks than a batch takes, the last one refused).
TEST_F(RunIntegrity, OnlyTheBatchTheEngineGaveUpIsWrittenAgain) {
  std::string text;
  for (int i = 1; i <= 450; ++i)
    text += "ER F" + std::to_string(1000 + i) + "\r\nna Essen_" + std::to_string(i) +
            "\r\nnw ZE 1_g\r\n@\r\n";
  WriteFile(Source, text);
  Db.Exec(
      "create trigger stop before insert on tbllebensmittel when new.lebensmittelcd = 'F1450' "
      "begin select raise(rollback, 'Essen abgelehnt'); end");
  const ProcessResult r = Import("T1");
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  EXPECT_EQ(Db.Scalar("select count(*) from tbllebensmittel where herkunftcd = 'T1' and "
                      "lebensmittelcd like 'F%'"),
            "449");
  const std::vector<std::string> out = testsupport::SortedLines(r.StdOut);
  for (const char* line :
       {"Lebensmittel: F1001 Essen 1... ok", "Lebensmittel: F1449 Essen 449... ok"})
    EXPECT_EQ(std::count(out.begin(), out.end(), line), 1) << line;
  EXPECT_NE(SummaryOf(r.StdOut).find("Lebensmittel neu 449,"), std::string::npos) << r.StdOut;
  EXPECT_EQ(Db.Scalar("select max(seq) = count(*) from TSYIMPORTJOURNAL"), "1");
}

// ---------------------------------------------------------------- one row refused

// The rows of a food or of a recipe's ingredients go in together; a row the
// database refuses (the transaction goes on) costs what it cost when each row
// went alone: GP or a derived value only itself, a nutrient line its food, an
// ingredient itself ("Nicht gefunden").
struct TRefusedCase {
  const char* Name;
  const char* Trigger;
  std::vector<const char*> Hold;  // each must give 1 after the run
  const char* Reported;           // a line of the report, "" for none
};

class RowRefused : public RunIntegrity, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(RowRefused, CostsOnlyWhatItCostAlone) {
  const TRefusedCase& c = GetParam();
  WriteFile(Source,
            std::string(kExport) + "RR R3\r\nbz 1 Brei\r\nzt A100 10\r\nzt C300 20\r\n@\r\n");
  Db.Exec(c.Trigger);
  const ProcessResult r = Import("T1");
  EXPECT_FALSE(r.Crashed);
  for (const char* hold : c.Hold) EXPECT_EQ(Db.Scalar(hold), "1") << hold;
  if (*c.Reported) {
    const std::vector<std::string> report = FileLines("run.txt");
    EXPECT_NE(std::find(report.begin(), report.end(), c.Reported), report.end())
        << ReadFile(Db.Dir().File("run.txt"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowRefused,
    ::testing::Values(
        TRefusedCase{"GP",
                     "create trigger no before insert on tblnaehrwert when new.naehrwertcd = 'GP' "
                     "begin select raise(abort, 'nein'); end",
                     {"select group_concat(naehrwertcd, ',') = 'ZE,VC,ZW,GJ,GCAL' from (select "
                      "naehrwertcd from tblnaehrwert where lebensmittelcd = 'A100' order by "
                      "rowid)"},
                     ""},
        TRefusedCase{"Derived",
                     "create trigger no before insert on tblnaehrwert when new.naehrwertcd = 'GJ' "
                     "begin select raise(abort, 'nein'); end",
                     {"select group_concat(naehrwertcd, ',') = 'GP,ZE,VC,ZW,GCAL' from (select "
                      "naehrwertcd from tblnaehrwert where lebensmittelcd = 'A100' order by "
                      "rowid)",
                      "select count(*) = 1 from tbllebensmittel where lebensmittelcd = 'A100'"},
                     ""},
        TRefusedCase{"NutrientLine",
                     "create trigger no before insert on tblnaehrwert when new.naehrwertcd = 'VC' "
                     "begin select raise(abort, 'nein'); end",
                     {"select count(*) = 0 from tbllebensmittel where lebensmittelcd = 'A100'",
                      "select count(*) = 0 from tblnaehrwert where lebensmittelcd = 'A100'"},
                     ""},
        TRefusedCase{
            "Ingredient",
            "create trigger no before insert on tblrezeptzutat when new.lebensmittelcd "
            "= 'C300' and new.grammmenge = 20 begin select raise(abort, 'nein'); end",
            {"select count(*) = 1 from tblrezeptzutat z join tblrezept r on r.rezeptid = "
             "z.rezeptid where r.lebensmittelcd = 'R3'",
             "select z.lfdnr = 10 and z.lebensmittelcd = 'A100' from tblrezeptzutat z join "
             "tblrezept r on r.rezeptid = z.rezeptid where r.lebensmittelcd = 'R3'"},
            "Nicht gefunden: C300"}),
    [](const auto& info) { return std::string(info.param.Name); });

// More ingredients than one statement takes, the last one refused: each of
// the others is stored once, and only the refused one is reported.
TEST_F(RunIntegrity, ARecipeLongerThanAStatementLosesOnlyTheRefusedIngredient) {
  std::string text = std::string(kExport) + "RR R3\r\nbz 1 Riesenbrei\r\n";
  for (int i = 1; i <= 450; ++i) text += "zt A100 " + std::to_string(i) + "\r\n";
  text += "zt C300 21\r\n@\r\n";
  WriteFile(Source, text);
  Db.Exec(
      "create trigger no before insert on tblrezeptzutat when new.lebensmittelcd = 'C300' and "
      "new.grammmenge = 21 begin select raise(abort, 'nein'); end");
  const ProcessResult r = Import("T1");
  EXPECT_FALSE(r.Crashed);
  const std::string recipe =
      " from tblrezeptzutat z join tblrezept r on r.rezeptid = z.rezeptid where "
      "r.lebensmittelcd = 'R3'";
  EXPECT_EQ(Db.Scalar("select count(*)" + recipe), "450");
  EXPECT_EQ(Db.Scalar("select count(distinct lfdnr)" + recipe), "450");
  const std::vector<std::string> report = FileLines("run.txt");
  EXPECT_EQ(std::count(report.begin(), report.end(), "Nicht gefunden: C300"), 1);
}

// ---------------------------------------------------------------- switch values

struct TSwitchCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Message;  // UTF-8, as on standard error
};

class SwitchValue : public RunIntegrity, public ::testing::WithParamInterface<TSwitchCase> {};

TEST_P(SwitchValue, OtherThanPlusOrMinusEndsTheRunBeforeAnythingIsWritten) {
  const TSwitchCase& c = GetParam();
  const std::string before = Db.Dump();
  const ProcessResult r = Import("NEU", c.Args);
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  EXPECT_NE(r.StdErr.find(c.Message), std::string::npos) << r.StdErr;
  EXPECT_TRUE(Db.Dump() == before);
  EXPECT_EQ(r.StdOut.find("Start ..."), std::string::npos) << r.StdOut;
}

INSTANTIATE_TEST_SUITE_P(
    Values, SwitchValue,
    ::testing::Values(
        TSwitchCase{"Y", {"/DryRun=Y"}, "Ungültiger Wert für DryRun: \"Y\" (erlaubt sind + und -)"},
        TSwitchCase{
            "One", {"/DryRun=1"}, "Ungültiger Wert für DryRun: \"1\" (erlaubt sind + und -)"},
        TSwitchCase{
            "Ja", {"/DryRun=ja"}, "Ungültiger Wert für DryRun: \"ja\" (erlaubt sind + und -)"},
        TSwitchCase{"Bare", {"/DryRun"}, "Ungültiger Wert für DryRun: \"\" (erlaubt sind + und -)"},
        TSwitchCase{"BareLowerCase",
                    {"/dryrun="},
                    "Ungültiger Wert für DryRun: \"\" (erlaubt sind + und -)"},
        TSwitchCase{"JournalN",
                    {"/ImportJournal=N"},
                    "Ungültiger Wert für ImportJournal: \"N\" (erlaubt sind + und -)"},
        TSwitchCase{"PlannerOff",
                    {"/FoodPlanner=off"},
                    "Ungültiger Wert für FoodPlanner: \"off\" (erlaubt sind + und -)"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------- the file as given

TEST_F(RunIntegrity, ANulByteEndsTheRunBeforeAnythingIsWritten) {
  std::string s = kExport;
  s.insert(s.find("ER C300") + 4, std::string(1, '\0'));
  WriteFile(Source, s);
  const std::string before = Db.Dump();
  const ProcessResult r = Import("NEU");
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  const std::string message = "Die Datei enthält ein NUL-Zeichen in Zeile 12.";
  EXPECT_NE(r.StdErr.find(message), std::string::npos) << r.StdErr;
  EXPECT_NE(
      ReadFile(Db.Dir().File("run.err")).find("Die Datei enth\xE4lt ein NUL-Zeichen in Zeile 12."),
      std::string::npos);
  EXPECT_TRUE(Db.Dump() == before);
}

// Another writer holds the database for a few seconds: the run says that it
// waits, on stderr, and then imports everything.
TEST_F(RunIntegrity, WaitingForAnotherWriterIsSaidAndTheRunGoesOn) {
  QProcess holder;
  holder.start("sqlite3", {QString::fromStdString(Db.Path())});
  ASSERT_TRUE(holder.waitForStarted());
  holder.write("BEGIN IMMEDIATE;\nSELECT 'held';\n.shell sleep 4\nCOMMIT;\n");
  holder.closeWriteChannel();
  // The lock is held once the shell has answered the select.
  ASSERT_TRUE(holder.waitForReadyRead(10000));
  const ProcessResult r = Import("NEU");
  holder.waitForFinished();
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_NE(r.StdErr.find("Warte auf die Datenbank ...\n"), std::string::npos) << r.StdErr;
  EXPECT_GT(Count("select count(*) from tbllebensmittel where herkunftcd = 'NEU'"), 0);
  EXPECT_NE(r.StdOut.find("Ende ..."), std::string::npos) << r.StdOut;
  EXPECT_EQ(HalfBlocks(), std::vector<std::string>{});
}

// The export in Windows-1252 with letters and units beyond ASCII.
const char* const kUmlauts =
    "RG 1\r\nrg Gem\xFCse\r\n@\r\n"
    "ER H1\r\nna H\xFChnerei_gekocht 60\r\nnw ZE 12,5_g\r\nnw VB12 1,2_\xB5g\r\n@\r\n"
    "RR R9\r\nbz 2 K\xE4sesuppe\r\nan R\xFChren\r\nzt H1 60\r\n@\r\n";

TEST_F(RunIntegrity, AUtf8FileGivesTheRowsOfItsWindows1252Original) {
  WriteFile(Source, kUmlauts);
  ASSERT_EQ(Import("T1").ExitCode, 0);
  const std::vector<std::string> original =
      testsupport::SortedLines(Db.Dump(testsupport::kNutritionTables));
  EXPECT_EQ(Db.Scalar("select bezeichnung from tbllebensmittel where lebensmittelcd = 'H1'"),
            "Hühnerei gekocht");
  // Its letters are all Latin-1, whose code points are their bytes.
  std::string utf8;
  for (const unsigned char c : std::string(kUmlauts)) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  for (const std::string& text : {utf8, "\xEF\xBB\xBF" + utf8}) {
    programrun::ProgramRun other;
    WriteFile(other.Source, text);
    const ProcessResult r = other.Import("T1");
    ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
    EXPECT_EQ(r.StdErr, "");  // no "Fehlende Umrechnung: Âµg --> µg"
    EXPECT_TRUE(testsupport::SortedLines(other.Db.Dump(testsupport::kNutritionTables)) == original);
    const std::vector<std::string> report = other.FileLines("run.txt");
    EXPECT_NE(std::find(report.begin(), report.end(), "Zeichensatz: UTF-8"), report.end());
  }
  // Asked for, Windows-1252 reads the UTF-8 bytes as they are.
  programrun::ProgramRun forced;
  WriteFile(forced.Source, utf8);
  ASSERT_EQ(forced.Import("T1", {"/Encoding=cp1252"}).ExitCode, 0);
  EXPECT_EQ(forced.Db.Scalar("select bezeichnung from tbllebensmittel where lebensmittelcd = 'H1'"),
            "HÃ¼hnerei gekocht");
}

TEST_F(RunIntegrity, ACharacterWindows1252HasNotIsAProblemNamingItsLine) {
  WriteFile(Source, "ER K1\r\nna Kaffee_\xE2\x98\x95\r\n@\r\nER K2\r\nna Tee_\xC3\xA4\r\n@\r\n");
  const ProcessResult r = Import("T1");
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(FileLines("run.err"),
            std::vector<std::string>{"Zeile 2: Ein Zeichen hat keine Entsprechung in "
                                     "Windows-1252 und wird als \"?\" gespeichert."});
  EXPECT_NE(SummaryOf(r.StdOut).find("Probleme 1"), std::string::npos) << r.StdOut;
  EXPECT_EQ(Db.Scalar("select bezeichnung from tbllebensmittel where lebensmittelcd = 'K2'"),
            "Tee ä");
}

TEST_F(RunIntegrity, TheFileDecidesTheDecimalSeparatorWhenNoneIsSet) {
  for (const char* locale : {"C", "de_DE.UTF-8", "en_US.UTF-8"}) {
    // ZE is kept in mg.
    for (const char* export_ : {"ER D1\r\nna Dinkel 2,5\r\nnw ZE 0,5_g\r\n@\r\n",
                                "ER D1\r\nna Dinkel 2.5\r\nnw ZE 0.5_g\r\n@\r\n"}) {
      programrun::ProgramRun run;
      WriteFile(run.Source, export_);
      const ProcessResult r = testsupport::RunProcess(
          testsupport::ProgramPath(),
          {"/AutoStart=Y", "/[DATA].Provider=Provider=SQLite",
           "/[DATA].Server=Data Source=" + run.Db.Path(), "/Source=" + run.Source,
           "/Destination=T1", "/ReportFile=" + run.Db.Dir().File("run.txt")},
          {{"LC_ALL", ""},
           {"LANG", "C"},
           {"LC_NUMERIC", locale},
           {"XDG_CONFIG_HOME", run.Db.Dir().File("config")}});
      const std::string what = std::string(locale) + ", " + export_;
      EXPECT_EQ(r.ExitCode, 0) << what << r.StdErr;
      EXPECT_EQ(run.Db.Rows("select naehrwertcd || '=' || wert from tblnaehrwert where "
                            "naehrwertcd in ('GP', 'ZE') order by 1"),
                (std::vector<std::string>{"GP=2.5", "ZE=500.0"}))
          << what;
    }
  }
}

// ---------------------------------------------------------------- prefix search

struct TPrefixCase {
  const char* Name;
  std::string Code;
  std::string Found;  // the code written, empty when the ingredient is not found
};

class PrefixSearch : public RunIntegrity, public ::testing::WithParamInterface<TPrefixCase> {};

TEST_P(PrefixSearch, IsLiteralAndStartsAtTheLongestCodeTheColumnHolds) {
  const TPrefixCase& c = GetParam();
  Db.Exec(
      "insert into tbllebensmittel (herkunftcd, lebensmittelcd, bezeichnung) values "
      "('ALT', 'B200', 'Brot'), ('ALT', 'O''B', 'Obst')");
  WriteFile(Source, "RR R5\r\nbz 1 Test\r\nzt " + c.Code + " 10\r\n@\r\n");
  const ProcessResult r = Import("T1");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(Db.Rows("select lebensmittelcd from tblrezeptzutat where rezeptid <> 50"),
            c.Found.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Found});
  const std::string missing = ReadFile(Db.Dir().File("run.mis"));
  if (c.Found.empty())
    EXPECT_EQ(missing, c.Code + "=\r\n");
  else
    EXPECT_EQ(missing, c.Code + "=" + c.Found + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PrefixSearch,
    ::testing::Values(
        TPrefixCase{"Percent", "%", ""}, TPrefixCase{"PercentFirst", "%200", ""},
        TPrefixCase{"Underscore", "_200", ""}, TPrefixCase{"Bracket", "[B]200", ""},
        TPrefixCase{"PrefixThenPercent", "B2%", "B200"}, TPrefixCase{"Quote", "O'Brien", "O'B"},
        TPrefixCase{"OtherCase", "b200", "B200"}, TPrefixCase{"LastLetterZ", "B20Z", "B200"},
        TPrefixCase{"LongerThanTheColumn", "B200" + std::string(100000, 'X'), "B200"}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------- the summary

struct TSummaryCase {
  const char* Name;
  std::string Export;
  const char* Summary;
};

class SummaryTruth : public RunIntegrity, public ::testing::WithParamInterface<TSummaryCase> {};

// The counts equal what the tables got, in a real run and in a dry run.
TEST_P(SummaryTruth, CountsWhatTheDatabaseGot) {
  const TSummaryCase& c = GetParam();
  Db.Exec(
      "insert into tbllebensmittel (herkunftcd, lebensmittelcd, bezeichnung) values "
      "('T1', 'F1', 'Alt')");
  Db.Exec(
      "insert into tblnaehrwert (herkunftcd, lebensmittelcd, wert, naehrwertcd) values "
      "('T1', 'F1', 1, 'ZE')");
  WriteFile(Source, c.Export);
  const std::string before = Db.Dump();
  const ProcessResult dry = Import("T1", {"/DryRun+"});
  ASSERT_EQ(dry.ExitCode, 0) << dry.StdErr;
  EXPECT_EQ(dry.StdOut.rfind("Start ...", 0), 0u);
  EXPECT_NE(dry.StdOut.substr(0, dry.StdOut.find('\n')).find(" (Probelauf)"), std::string::npos)
      << dry.StdOut;
  EXPECT_EQ(SummaryOf(dry.StdOut), c.Summary);
  EXPECT_TRUE(Db.Dump() == before);

  const long long foods = Count("select count(*) from tbllebensmittel");
  const ProcessResult real = Import("T1");
  ASSERT_EQ(real.ExitCode, 0) << real.StdErr;
  EXPECT_EQ(real.StdOut.substr(0, real.StdOut.find('\n')).find("Probelauf"), std::string::npos);
  EXPECT_EQ(SummaryOf(real.StdOut), c.Summary);
  std::smatch m;
  const std::string summary = SummaryOf(real.StdOut);
  ASSERT_TRUE(std::regex_search(
      summary, m,
      std::regex(R"(Lebensmittel neu (\d+), vorhanden \d+, Rezepte neu (\d+), ersetzt (\d+), )"
                 R"(Zutaten (\d+))")));
  const long long foodsNew = std::stoll(m[1]), recipesNew = std::stoll(m[2]);
  EXPECT_EQ(foodsNew + recipesNew, Count("select count(*) from tbllebensmittel") - foods);
  // The fixture's one recipe (key 50) is R1; any other is this run's.
  EXPECT_EQ(recipesNew + std::stoll(m[3]),
            Count("select count(*) from tblrezept where rezeptid <> 50"));
  EXPECT_EQ(std::stoll(m[4]), Count("select count(*) from tblrezeptzutat where rezeptid <> 50"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SummaryTruth,
    ::testing::Values(
        TSummaryCase{"RecipeOverAFood", "RR F1\r\nbz 1 Neu\r\nzt C300 5\r\n@\r\n",
                     "Zusammenfassung: Kategorien neu 1, Lebensmittel neu 0, vorhanden 0, "
                     "Rezepte neu 0, ersetzt 1, Zutaten 1, nicht gefunden 0, Probleme 0"},
        TSummaryCase{"RecipeTwiceInTheFile",
                     "RR R7\r\nbz 1 Erst\r\nzt C300 5\r\nzt C300 6\r\n@\r\n"
                     "RR R7\r\nbz 1 Dann\r\nzt C300 7\r\n@\r\n",
                     "Zusammenfassung: Kategorien neu 1, Lebensmittel neu 0, vorhanden 0, "
                     "Rezepte neu 1, ersetzt 0, Zutaten 1, nicht gefunden 0, Probleme 0"},
        TSummaryCase{"ReplacedRecipeTwice",
                     "RR R1\r\nbz 1 Erst\r\nzt C300 5\r\n@\r\nRR R1\r\nbz 1 Dann\r\n@\r\n",
                     "Zusammenfassung: Kategorien neu 1, Lebensmittel neu 0, vorhanden 0, "
                     "Rezepte neu 0, ersetzt 1, Zutaten 0, nicht gefunden 0, Probleme 0"},
        TSummaryCase{"FoodThenRecipeOfItsCode",
                     "ER N1\r\nna Neu\r\n@\r\nRR N1\r\nbz 1 Neu\r\nzt C300 5\r\n@\r\n",
                     "Zusammenfassung: Kategorien neu 1, Lebensmittel neu 0, vorhanden 0, "
                     "Rezepte neu 1, ersetzt 0, Zutaten 1, nicht gefunden 0, Probleme 0"},
        // A zero value is derived again; the database refuses the second row,
        // which the run goes on past.
        TSummaryCase{"IgnoredStatementFails", "ER Z1\r\nna Null 10\r\nnw ZW 0_g\r\n@\r\n",
                     "Zusammenfassung: Kategorien neu 1, Lebensmittel neu 1, vorhanden 0, "
                     "Rezepte neu 0, ersetzt 0, Zutaten 0, nicht gefunden 0, Probleme 0"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(RunIntegrity, ALockedOriginNamedByItsDescriptionIsRefused) {
  const std::string before = Db.Dump();
  const ProcessResult r = Import("Gesperrt");
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  EXPECT_NE(r.StdErr.find("Die Herkunft Gesperrt ist schreibgeschützt"), std::string::npos)
      << r.StdErr;
  EXPECT_TRUE(Db.Dump() == before);
}

}  // namespace
