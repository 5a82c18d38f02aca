// The administrator's commands through the real program, as a process:
// "--create-db FILE" and "--check-connection".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "NutritionDb.h"
#include "TestSupport.h"
#include "uCryptDecrypt.h"

using testsupport::NutritionDb;
using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The program with a scratch per-user store, so no one's settings take part.
ProcessResult Program(const TempDir& dir, const std::vector<std::string>& args) {
  // An empty LC_ALL counts as unset, so LC_NUMERIC decides and numbers follow German rules with a
  // decimal comma. Both XDG folders lie inside dir; a test that wants stored settings must write
  // them under its config folder before the call.
  return testsupport::RunProcess(testsupport::ProgramPath(), args,
                                 {{"LC_ALL", ""},
                                  {"LC_NUMERIC", "de_DE.UTF-8"},
                                  {"XDG_CONFIG_HOME", dir.File("config")},
                                  {"XDG_STATE_HOME", dir.File("state")}});
}

// Asks the sqlite3 command-line tool, so the answer does not pass through the program's own
// database code. Just standard output comes back: the exit code is dropped, and the text ends with
// the tool's newline, which is why the expected values read "65\n" or "delete\n".
std::string Sqlite(const std::string& db, const std::string& sql) {
  return testsupport::RunProcess("sqlite3", {db, sql}).StdOut;
}

// Creates a database, compares it with the one the test fixture builds, then imports the sample
// into it. The import is the stronger proof, since it needs the tables and nutrients to be usable
// and not merely present.
TEST(ConnectionCommands, CreateDbMakesADatabaseTheSampleImportsInto) {
  TempDir dir;
  const std::string db = dir.File("importdgepc/naehrwerte.db");  // its folder is missing
  ProcessResult r = Program(dir, {"--create-db", db});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(r.StdOut, "Datenbank angelegt: " + db + "\n");
  EXPECT_EQ(r.StdErr, "");
  // The new folder may hold the database and nothing else, so a journal or temporary file left
  // beside it fails here.
  EXPECT_EQ(testsupport::TreeEntries(dir.File("importdgepc")),
            std::vector<std::string>{"naehrwerte.db"});

  // The schema and nutrient list of data/, as the tests' own databases have them.
  NutritionDb fixture;
  // Both databases answer the same query and the raw output is compared. The order by name keeps
  // the first listing independent of the order in which tables were created, and hex() compares
  // dimensioncd by its bytes.
  for (const char* sql : {"select type, name, tbl_name from sqlite_master order by name",
                          "select naehrwertcd, bezeichnung, hex(dimensioncd) from katnaehrwert"})
    EXPECT_EQ(Sqlite(db, sql), Sqlite(fixture.Path(), sql)) << sql;
  // A fixed count, so that two empty answers cannot pass as equal nutrient lists.
  EXPECT_EQ(Sqlite(db, "select count(*) from katnaehrwert"), "65\n");

  // The name of an entry ends at its first equals sign: "/[DATA].Provider=Provider=SQLite" sets
  // Provider to "Provider=SQLite", which is itself an item of the connection string. SourceDir()
  // has to end with a slash, because the file name is appended directly.
  r = Program(dir,
              {"/AutoStart=Y", "/Source=" + testsupport::SourceDir() + "data/sample-export.txt",
               "/Destination=DEMO", "/[DATA].Provider=Provider=SQLite",
               "/[DATA].Server=Data Source=" + db, "/ReportFile=" + dir.File("run.rep")});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(Sqlite(db, "select count(*) from tbllebensmittel where herkunftcd='DEMO'"), "27\n");
  EXPECT_EQ(Sqlite(db, "select count(*) from tblrezept"), "6\n");
}

// Each refusal must give exit code 2, a message on standard error, nothing on standard output and
// an unchanged folder. The cases share one folder, so a file made by one of them would show in its
// own round.
TEST(ConnectionCommands, CreateDbRefusesWithoutTouchingAnything) {
  TempDir dir;
  const std::string existing = dir.File("da.db");
  WriteFile(existing, "nicht anfassen");
  // A plain file in the role of a folder: "datei/sub/x.db" cannot be created, because no folder
  // can be made below it.
  WriteFile(dir.File("datei"), "");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;  // standard error, up to the reason
  };
  // Both spellings of the argument are covered, as two words and joined by an equals sign.
  // dir.Path() ends with a slash; the last case cuts it off, yet the message is expected to show
  // the folder with its slash again.
  const Case cases[] = {
      {"existing file",
       {"--create-db", existing},
       "Die Datei " + existing + " existiert bereits.\n"},
      {"existing file, one argument",
       {"--create-db=" + existing},
       "Die Datei " + existing + " existiert bereits.\n"},
      {"a file where a folder belongs",
       {"--create-db", dir.File("datei/sub/x.db")},
       "Die Datenbank " + dir.File("datei/sub/x.db") + " konnte nicht angelegt werden: "},
      {"no file", {"--create-db"}, "Nach --create-db fehlt der Name der neuen Datenbankdatei."},
      {"empty file", {"--create-db="}, "Nach --create-db fehlt der Name der neuen Datenbankdatei."},
      {"folder",
       {"--create-db", dir.Path()},
       dir.Path() +
           " ist ein Ordner; --create-db braucht den Namen der neuen Datenbankdatei, z. B. " +
           dir.Path() + "naehrwerte.db.\n"},
      {"folder without final slash",
       {"--create-db=" + dir.Path().substr(0, dir.Path().size() - 1)},
       dir.Path() + " ist ein Ordner; --create-db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult r = Program(dir, c.args);
    EXPECT_EQ(r.ExitCode, 2);
    // rfind with position 0 can match just at the start, so this is a prefix test: the system's
    // own reason may follow the expected text without being compared.
    EXPECT_EQ(r.StdErr.rfind(c.error, 0), 0u) << r.StdErr;
    EXPECT_EQ(r.StdOut, "");
    EXPECT_EQ(ReadFile(existing), "nicht anfassen");
    EXPECT_EQ(testsupport::TreeEntries(dir.Path()), (std::vector<std::string>{"da.db", "datei"}));
  }
}

// A check opens the database read-only: a database in rollback-journal mode
// keeps its mode and every byte.
TEST(ConnectionCommands, CheckConnectionLeavesTheDatabaseAsItWas) {
  NutritionDb db;
  db.Exec("insert into tblherkunft (herkunftcd, bezeichnung) values ('A', 'A')");
  // Leaving write-ahead mode folds the log back into the main file. After that, reading this one
  // file covers the whole database.
  Sqlite(db.Path(), "PRAGMA journal_mode=DELETE");
  // SQLite answers with the mode really in force and keeps the old one when it cannot switch, so
  // the change is confirmed before the bytes are taken.
  ASSERT_EQ(Sqlite(db.Path(), "PRAGMA journal_mode"), "delete\n");
  const std::string before = ReadFile(db.Path());
  TempDir dir;
  const ProcessResult r = Program(dir, {"--check-connection", "/[DATA].Provider=Provider=SQLite",
                                        "/[DATA].Server=Data Source=" + db.Path()});
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
  // One origin gives the singular "Herkunft"; the next test expects the plural for two.
  EXPECT_EQ(r.StdOut, "Verbindung erfolgreich (1 Herkunft)\n");
  EXPECT_EQ(ReadFile(db.Path()), before);
  EXPECT_EQ(Sqlite(db.Path(), "PRAGMA journal_mode"), "delete\n");
}

// The INI file names a good database, and the cases override it from the command line. This shows
// both where the settings come from and which message each kind of failure gives.
TEST(ConnectionCommands, CheckConnectionReadsTheOriginsOfTheConfiguredDatabase) {
  NutritionDb good;
  good.Exec("insert into tblherkunft (herkunftcd, bezeichnung) values ('A', 'A'), ('B', 'B')");
  TempDir dir;
  const std::string empty = dir.File("leer.db");
  // A file of zero bytes is a valid, empty database to SQLite. Opening it succeeds, and the
  // failure comes with the first read of tblherkunft, hence a different message from that for a
  // missing file.
  WriteFile(empty, "");
  // The configuration in an INI file of its own, credentials encrypted as
  // the dialog stores them (the embedded engine does not need them).
  WriteFile(dir.File("importdgepc.ini"),
            "[DATA]\nProvider=Provider=SQLite\nServer=Data Source=" + good.Path() +
                "\nUserCrypt=" + TCryptDecrypt().Encrypt("User ID=geheimer-nutzer") +
                "\nPasswordCrypt=" + TCryptDecrypt().Encrypt("Password=Kennwort-123") + "\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out, error;  // standard error up to the reason
  };
  // Each case adds its arguments to the common ones. An empty list leaves the INI file's database
  // in force, a Server entry replaces just that item, and "/INIOFF+" takes the INI file away, so
  // that no provider is left.
  const Case cases[] = {
      {"good database", {}, 0, "Verbindung erfolgreich (2 Herk\xC3\xBCnfte)\n", ""},
      {"missing database",
       {"/[DATA].Server=Data Source=" + dir.File("fehlt.db")},
       2,
       "",
       "Die Verbindung mit der Datenbank konnte nicht aufgebaut werden: Cannot open the SQLite "
       "database \"" +
           dir.File("fehlt.db") + "\": the file does not exist\n"},
      {"no nutrition database",
       {"/[DATA].Server=Data Source=" + empty},
       2,
       "",
       "Die Datenbank enth\xC3\xA4lt die N\xC3\xA4hrwerttabellen nicht (tblherkunft ist nicht "
       "lesbar): "},
      {"nothing configured",
       {"/INIOFF+"},
       2,
       "",
       "Die Verbindung mit der Datenbank konnte nicht aufgebaut werden: Cannot open the database: "
       "the connection string names no provider"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--check-connection", "/INIPATH=" + dir.Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = Program(dir, args);
    EXPECT_EQ(r.ExitCode, c.exitCode) << r.StdErr;
    EXPECT_EQ(r.StdOut, c.out);
    EXPECT_EQ(r.StdErr.rfind(c.error, 0), 0u) << r.StdErr;
    // The credentials are in the configuration the program reads, so both streams are searched for
    // them, in the failing cases too, where an error text might quote the connection string.
    for (const char* secret : {"geheimer-nutzer", "Kennwort-123"})
      EXPECT_EQ((r.StdOut + r.StdErr).find(secret), std::string::npos) << secret;
  }
  // Checked after all cases: the missing database was not created by trying to open it.
  EXPECT_EQ(testsupport::TreeEntries(dir.Path()),
            (std::vector<std::string>{"importdgepc.ini", "leer.db"}));
  // Read-only: the empty file did not become a database.
  EXPECT_EQ(ReadFile(empty), "");
}

// Looks for the command lines inside the help text, so the wording around them can change freely.
TEST(ConnectionCommands, HelpNamesBothCommands) {
  TempDir dir;
  ProcessResult r = Program(dir, {"--help"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_NE(r.StdOut.find("importdgepc --create-db DATEI"), std::string::npos);
  EXPECT_NE(r.StdOut.find("importdgepc --check-connection"), std::string::npos);
  EXPECT_NE(r.StdOut.find("importdgepc --store-password"), std::string::npos);
}

// A SQL Server connection in the per-user settings, as the dialog stores it
// without a keyring; its port is closed, so a connect fails at once.
std::string WriteServerSettings(const TempDir& dir) {
  // The path follows from XDG_CONFIG_HOME, which Program and StorePassword both set to dir's
  // config folder. Every value repeats its connection-string key, and the encrypted ones hold the
  // complete item, such as "User ID=importer", not the bare name.
  const std::string file = dir.File("config/VELK/Importdgepc.conf");
  std::filesystem::create_directories(dir.File("config/VELK"));
  WriteFile(file,
            "[DATA]\nProvider=Provider=SQLOLEDB.1\nServer=Data Source=127.0.0.1,1\n"
            "Database=Initial Catalog=nw\nUserCrypt=" +
                TCryptDecrypt().Encrypt("User ID=importer") + "\nPasswordCrypt=" +
                TCryptDecrypt().Encrypt("Password=alt") + "\nAdditionalInfo1=Driver=FreeTDS\n");
  return file;
}

// The password goes in through standard input, which keeps it out of the process's argument list.
// The settings folders are the same as in Program, so a later run there reads what this one
// stored.
ProcessResult StorePassword(const TempDir& dir, const std::string& input) {
  return testsupport::RunProcess(
      testsupport::ProgramPath(), {"--store-password"},
      {{"XDG_CONFIG_HOME", dir.File("config")}, {"XDG_STATE_HOME", dir.File("state")}}, 120000,
      input);
}

// Follows a password from standard input into the keyring and back into a connection attempt. The
// settings file must keep just the note that the keyring holds it, and the old encrypted entry has
// to go.
TEST(ConnectionCommands, StorePasswordKeyringKeepsItThereAndEveryRunReadsIt) {
  if (!testsupport::InKeyringSession()) GTEST_SKIP() << "runs under with_keyring.sh";
  TempDir dir;
  const std::string settings = WriteServerSettings(dir);
  // The umlaut tests the encoding and the semicolon tests the quoting, since it would otherwise
  // end a connection-string item. The final newline ends the input and is not part of the
  // password, as the lookup below shows.
  ProcessResult r = StorePassword(dir, "K\xC3\xA4se;1\n");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(r.StdOut,
            "Das Kennwort ist im Schl\xC3\xBCsselbund gespeichert (Dienst importdgepc; Server "
            "127.0.0.1,1, Datenbank nw, Benutzer importer).\n");
  const std::string stored = ReadFile(settings);
  EXPECT_NE(stored.find("PasswordStore=keyring\n"), std::string::npos) << stored;
  // "PasswordStore=" does not contain "Password=", so this search finds a plain password entry and
  // not the line expected above.
  EXPECT_EQ(stored.find("Password="), std::string::npos) << stored;
  EXPECT_EQ(stored.find("PasswordCrypt"), std::string::npos) << stored;
  EXPECT_EQ(testsupport::KeyringLookup("127.0.0.1,1", "nw", "importer"), "K\xC3\xA4se;1");

  // The run finds it (and fails only at the closed port); for another
  // database there is none, and the run says where it looked.
  r = Program(dir, {"--check-connection"});
  EXPECT_EQ(r.ExitCode, 2);
  // An error about the password lookup would name the keyring. With the word absent, the exit code
  // comes from the connection itself.
  EXPECT_EQ(r.StdErr.find("Schl\xC3\xBCsselbund"), std::string::npos) << r.StdErr;
  // Server, database and user together form the lookup key. Changing the database alone is
  // therefore enough to miss the entry.
  r = Program(dir, {"--check-connection", "/[DATA].Database=Initial Catalog=andere"});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.StdErr.find("Im Schl\xC3\xBCsselbund ist kein Kennwort f\xC3\xBCr Server "
                          "127.0.0.1,1, Datenbank andere, Benutzer importer gespeichert"),
            std::string::npos)
      << r.StdErr;
  EXPECT_EQ((r.StdOut + r.StdErr).find("K\xC3\xA4se"), std::string::npos);
}

// Without a keyring the password goes into the settings file in encrypted form, and the user is
// told so. Empty input is tried first and must be refused with its own message.
TEST(ConnectionCommands, StorePasswordWithoutSecretServiceObfuscatesItAndSaysSo) {
  TempDir dir;
  const std::string settings = WriteServerSettings(dir);
  ProcessResult r = StorePassword(dir, "");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.StdErr, "Kein Kennwort auf der Standardeingabe.\n");

  r = StorePassword(dir, "neu;\"1\n");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(r.StdOut,
            "Kein Schl\xC3\xBCsselbund verf\xC3\xBCgbar: das Kennwort wird nur verschleiert in "
            "~/.config/VELK/Importdgepc.conf gespeichert.\n");
  const std::string stored = ReadFile(settings);
  EXPECT_EQ(stored.find("PasswordStore"), std::string::npos) << stored;
  const size_t at = stored.find("PasswordCrypt=");
  ASSERT_NE(at, std::string::npos) << stored;
  // "PasswordCrypt=" is 14 characters long, so the value starts at at + 14 and runs up to the
  // line's end.
  const std::string crypt = stored.substr(at + 14, stored.find('\n', at) - at - 14);
  // The semicolon and the quote force the value into quotes, with the inner quote doubled: neu;"1
  // becomes "neu;""1".
  EXPECT_EQ(TCryptDecrypt().Decrypt(crypt), "Password=\"neu;\"\"1\"");
  struct stat st {};
  ASSERT_EQ(stat(settings.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. 0600 means that the owner alone
  // can read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
