/*
 * Runs the real program as a child process and turns the database it leaves behind into plain
 * strings and numbers that tests can compare. A run to the end and one started for killing share
 * the same arguments and environment, so their results are comparable. The checks then read the
 * database file through SQL: one set asks whether it is sound and its keys consistent, another
 * extracts content that two databases filled separately can share. Bad rows come back as values
 * for the test to report, while a program or generator that cannot do its work throws.
 */
#include "ReliabilitySupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <stdexcept>

namespace reliability {

using testsupport::NutritionDb;

// Each switch is one list element and needs no quoting for blanks in a path. Extra comes last,
// after the fixed switches.
std::vector<std::string> TImportRun::Args() const {
  std::vector<std::string> args = {"/AutoStart=Y",
                                   "/Source=" + Source,
                                   "/Destination=" + Origin,
                                   "/[DATA].Provider=Provider=SQLite",
                                   "/[DATA].Server=Data Source=" + DbPath,
                                   "/ReportFile=" + ReportBase + ".txt"};
  args.insert(args.end(), Extra.begin(), Extra.end());
  return args;
}

std::map<std::string, std::string> ImportEnv(const std::string& configHome) {
  // A non-empty LC_ALL would override LC_NUMERIC; an empty one counts as unset, so the German
  // number format takes effect whatever the caller's locale.
  return {{"LC_ALL", ""}, {"LC_NUMERIC", "de_DE.UTF-8"}, {"XDG_CONFIG_HOME", configHome}};
}

testsupport::ProcessResult RunImport(const TImportRun& run, const std::string& configHome) {
  return testsupport::RunProcess(testsupport::ProgramPath(), run.Args(), ImportEnv(configHome),
                                 300000);
}

std::unique_ptr<QProcess> StartImport(const TImportRun& run, const std::string& configHome) {
  auto p = std::make_unique<QProcess>();
  // setProcessEnvironment replaces the whole environment, so the inherited one is the base and the
  // import's variables overwrite their entries in it.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto& [k, v] : ImportEnv(configHome))
    env.insert(QString::fromStdString(k), QString::fromStdString(v));
  p->setProcessEnvironment(env);
  QStringList args;
  for (const std::string& a : run.Args()) args << QString::fromStdString(a);
  p->start(QString::fromStdString(testsupport::ProgramPath()), args);
  // Waits up to 30 seconds for the start, so a caller that finds the process not running knows
  // that it has ended, not that it has yet to begin.
  if (!p->waitForStarted(30000)) throw std::runtime_error("cannot start the program");
  return p;
}

void GenerateExport(const std::string& path, int foods, int recipes, int seed,
                    const std::string& prefix) {
  // The generator's name is appended directly, so the directory must end in a separator. An empty
  // prefix is still passed, as the fifth argument.
  testsupport::ProcessResult r = testsupport::RunProcess(
      testsupport::TestBinaryDir() + "gen_export",
      {path, std::to_string(foods), std::to_string(recipes), std::to_string(seed), prefix});
  if (r.ExitCode != 0) throw std::runtime_error("gen_export failed: " + r.StdErr);
}

std::string JournaledRuns(const NutritionDb& db) {
  // Selecting from a table that does not exist is an SQL error, so the schema is asked first.
  if (db.Scalar("select count(*) from sqlite_master where name = 'TSYIMPORTRUN'") == "0") return {};
  return db.Scalar("select group_concat(RUNID || ':' || STATE, ' ') from TSYIMPORTRUN");
}

std::string IntegrityCheck(const NutritionDb& db) {
  // SQLite answers with the single row "ok" or with one row per problem; the rows are joined by
  // line breaks, so a comparison with "ok" fails on any problem and shows them all.
  std::vector<std::string> rows = db.Rows("PRAGMA integrity_check");
  std::string text;
  for (const std::string& r : rows) text += (text.empty() ? "" : "\n") + r;
  return text;
}

namespace {

// SQL promises no row order without "order by"; sorting makes lists with equal rows compare equal.
std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The result starts with a blank because it is appended straight to a query: column "herkunftcd"
// and origin "T1" give " where herkunftcd = 'T1'". With first false it continues an existing
// condition with "and".
std::string OriginFilter(const std::string& column, const std::string& origin, bool first) {
  if (origin.empty()) return "";
  return std::string(first ? " where " : " and ") + column + " = '" + origin + "'";
}

}  // namespace

TContent Content(const NutritionDb& db, const std::string& origin) {
  TContent c;
  c["tblherkunft"] = Sorted(db.Rows(
      "select herkunftcd, bezeichnung, nichtaendern, standardgruppe, serial from tblherkunft" +
      OriginFilter("herkunftcd", origin, true)));
  c["tbllebensmittel"] =
      Sorted(db.Rows("select herkunftcd, lebensmittelcd, bezeichnung from tbllebensmittel" +
                     OriginFilter("herkunftcd", origin, true)));
  c["tblnaehrwert"] =
      Sorted(db.Rows("select herkunftcd, lebensmittelcd, naehrwertcd, wert from tblnaehrwert" +
                     OriginFilter("herkunftcd", origin, true)));
  c["tblrezept"] =
      Sorted(db.Rows("select herkunftcd, lebensmittelcd, bezeichnung, anleitung, portionen from "
                     "tblrezept" +
                     OriginFilter("herkunftcd", origin, true)));
  // The join replaces the generated rezeptid by the recipe's origin and code. The filter looks at
  // the recipe's origin, so ingredients taken from another origin stay in the list.
  c["tblrezeptzutat"] = Sorted(
      db.Rows("select r.herkunftcd, r.lebensmittelcd, z.lfdnr, z.herkunftcd, z.lebensmittelcd, "
              "z.grammmenge from tblrezeptzutat z join tblrezept r on r.rezeptid = z.rezeptid" +
              OriginFilter("r.herkunftcd", origin, true)));
  // The left join keeps a link whose category is missing, with an empty name, so it shows up as a
  // difference. A link without a recipe drops out here; KeyProblems counts those.
  c["rezhatkat"] = Sorted(db.Rows(
      "select r.herkunftcd, r.lebensmittelcd, k.bezeichnung from rezhatkat h join tblrezept r "
      "on r.rezeptid = h.rezeptid left join katrezkategorie k on k.rezkategorieid = "
      "h.rezkategorieid" +
      OriginFilter("r.herkunftcd", origin, true)));
  // What the counter store creates for itself: its table, index and version row.
  c["schema"] =
      Sorted(db.Rows("select type, name from sqlite_master where name not like "
                     "'sqlite_%'"));
  c["TSYDBCHANGELOG"] =
      Sorted(db.Rows("select MODULE, DBVERSION, DBVERSIONSUB, INFO from TSYDBCHANGELOG"));
  // The left join keeps categories without a parent. Like the schema and version rows above,
  // categories are listed whole whatever the origin.
  c["katrezkategorie"] = Sorted(
      db.Rows("select k.bezeichnung, k.notiz, p.bezeichnung from katrezkategorie k left join "
              "katrezkategorie p on p.rezkategorieid = k.parent"));
  return c;
}

std::map<std::string, long long> Counts(const NutritionDb& db, const std::string& origin) {
  auto count = [&](const std::string& sql) { return std::stoll(db.Scalar(sql)); };
  const std::string o = "'" + origin + "'";
  // A recipe also has a row in tbllebensmittel, so foods leaves out codes that are recipes of the
  // same origin: 250 rows of which 50 belong to recipes count as 200 foods.
  return {
      {"foods", count("select count(*) from tbllebensmittel where herkunftcd = " + o +
                      " and lebensmittelcd not in (select lebensmittelcd from tblrezept where "
                      "herkunftcd = " +
                      o + ")")},
      {"nutrient rows", count("select count(*) from tblnaehrwert where herkunftcd = " + o)},
      {"recipes", count("select count(*) from tblrezept where herkunftcd = " + o)},
      {"ingredients", count("select count(*) from tblrezeptzutat z join tblrezept r on "
                            "r.rezeptid = z.rezeptid where r.herkunftcd = " +
                            o)},
      {"category links", count("select count(*) from rezhatkat h join tblrezept r on "
                               "r.rezeptid = h.rezeptid where r.herkunftcd = " +
                               o)},
  };
}

std::vector<std::string> KeyProblems(const NutritionDb& db) {
  std::vector<std::string> problems;
  // Adds an entry such as "category names twice: 2" and goes on, so one call reports all the
  // broken rules it meets.
  auto expectZero = [&](const std::string& what, const std::string& sql) {
    const std::string n = db.Scalar(sql);
    if (n != "0") problems.push_back(what + ": " + n);
  };
  // Ids 1, 2, 2 give 3 - 2 = 1. A NULL id is reported too, since count(distinct) skips it.
  expectZero("recipe ids handed out twice",
             "select count(*) - count(distinct rezeptid) from tblrezept");
  expectZero("category ids handed out twice",
             "select count(*) - count(distinct rezkategorieid) from katrezkategorie");
  expectZero("category names twice",
             "select count(*) - count(distinct bezeichnung) from katrezkategorie");
  expectZero("ingredients without recipe",
             "select count(*) from tblrezeptzutat where rezeptid not in (select rezeptid from "
             "tblrezept)");
  expectZero("category links without recipe",
             "select count(*) from rezhatkat where rezeptid not in (select rezeptid from "
             "tblrezept)");
  expectZero("recipes without food row",
             "select count(*) from tblrezept r where not exists (select 1 from tbllebensmittel "
             "f where f.herkunftcd = r.herkunftcd and f.lebensmittelcd = r.lebensmittelcd)");
  // Decides which checks can run: those on the counters would fail as SQL without their table.
  const bool counterTable =
      db.Scalar("select count(*) from sqlite_master where name = 'TSYCOUNTER'") != "0";
  if (!counterTable) {
    // Without the table no key can have been handed out.
    expectZero("recipes without counter table", "select count(*) from tblrezept");
    expectZero("categories without counter table", "select count(*) from katrezkategorie");
    return problems;
  }
  // A counter is identified by name, prefix and postfix together; the same name with another
  // prefix is no duplicate.
  expectZero("counters stored twice",
             "select count(*) - count(distinct COUNTER || '|' || PREFIX || '|' || POSTFIX) "
             "from TSYCOUNTER");
  // An id equal to the counter is fine: at VALUE 50, id 50 passes and 51 is reported. Without a
  // counter row coalesce gives 0, so every positive id is reported.
  expectZero("recipe id ahead of its counter",
             "select count(*) from tblrezept where rezeptid > coalesce((select VALUE from "
             "TSYCOUNTER where COUNTER = 'TBLREZEPT.REZEPTID'), 0)");
  expectZero("category id ahead of its counter",
             "select count(*) from katrezkategorie where rezkategorieid > coalesce((select "
             "VALUE from TSYCOUNTER where COUNTER = 'KATREZKATEGORIE.REZKATEGORIEID'), 0)");
  return problems;
}

}  // namespace reliability
