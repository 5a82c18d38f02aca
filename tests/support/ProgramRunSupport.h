#pragma once
// The real program, unattended, on a nutrition database that holds rows of
// its own: an origin ALT with a food the export repeats (C300), an origin T1
// with a recipe R1 the export replaces (key 50, two ingredients, a category
// link), a locked origin LOCK and a category Suppen.

#include <cstdio>
#include <string>
#include <vector>

#include "NutritionDb.h"
#include "TestSupport.h"

namespace programrun {

// Two categories (Suppen exists), a new food, a food that exists, a block of
// an unknown type, a recipe that replaces R1 with one ingredient found and two
// not, and a new recipe.
inline const char* const kExport =
    "RG 1\r\nrg Suppen\r\n@\r\n"
    "RG 2\r\nrg Neu\r\n@\r\n"
    "ER A100\r\nna Apfel_roh 125\r\nnw ZE 0,5_g\r\nnw VC 12_mg\r\n@\r\n"
    "ER C300\r\nna Alt\r\n@\r\n"
    "XX 1\r\nxx egal\r\n@\r\n"
    "RR R1\r\nbz 4 Eintopf\r\nzt A100 150\r\nzt XYZ9 10\r\nzt 0815 5\r\n@\r\n"
    "RR R2\r\nbz 2 Brot\r\nzt C300 20\r\n@\r\n";

class ProgramRun {
 public:
  ProgramRun() {
    Db.Exec(
        "insert into tblherkunft (herkunftcd, bezeichnung, nichtaendern) values "
        "('ALT', 'Alt', 'N'), ('T1', 'Ziel', 'N'), ('LOCK', 'Gesperrt', 'J')");
    Db.Exec("insert into katrezkategorie (rezkategorieid, bezeichnung) values (100, 'Suppen')");
    Db.Exec(
        "insert into tbllebensmittel (herkunftcd, lebensmittelcd, bezeichnung) values "
        "('ALT', 'C300', 'Alt'), ('T1', 'R1', 'Alter Eintopf')");
    Db.Exec(
        "insert into tblrezept (rezeptid, bezeichnung, anleitung, herkunftcd, lebensmittelcd, "
        "portionen) values (50, 'Alter Eintopf', ' kochen', 'T1', 'R1', 2)");
    Db.Exec(
        "insert into tblrezeptzutat (lfdnr, herkunftcd, lebensmittelcd, grammmenge, rezeptid) "
        "values (10, 'ALT', 'C300', 100, 50), (20, 'ALT', 'C300', 5.25, 50)");
    Db.Exec("insert into rezhatkat (rezeptid, rezkategorieid) values (50, 100)");
    Source = Db.Dir().File("export.txt");
    testsupport::WriteFile(Source, kExport);
  }

  // The program with the connection switches and a fresh report and error
  // file (run.txt, run.err); extra switches follow.
  testsupport::ProcessResult RunProgram(std::vector<std::string> args) {
    args.insert(args.begin(), {"/AutoStart=Y", "/[DATA].Provider=Provider=SQLite",
                               "/[DATA].Server=Data Source=" + Db.Path(),
                               "/ReportFile=" + Db.Dir().File("run.txt"), "/LOGLEVEL=A"});
    std::remove(Db.Dir().File("run.txt").c_str());
    std::remove(Db.Dir().File("run.err").c_str());
    return testsupport::RunProcess(testsupport::ProgramPath(), args,
                                   {{"LC_ALL", ""},
                                    {"LC_NUMERIC", "de_DE.UTF-8"},
                                    {"XDG_CONFIG_HOME", Db.Dir().File("config")}});
  }
  // An import of Source into destination.
  testsupport::ProcessResult Import(const std::string& destination,
                                    std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), {"/Source=" + Source, "/Destination=" + destination});
    return RunProgram(extra);
  }
  // The lines of a file the run wrote, without their time stamps.
  std::vector<std::string> FileLines(const std::string& name) const {
    std::vector<std::string> lines;
    for (const std::string& l : testsupport::ReadLines(Db.Dir().File(name)))
      lines.push_back(testsupport::StripTimeStamp(l));
    return lines;
  }

  testsupport::NutritionDb Db;
  std::string Source;
};

}  // namespace programrun
