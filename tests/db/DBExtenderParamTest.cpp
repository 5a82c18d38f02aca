// The wrapper that builds its connection string from the switches of a
// section: from an INI file, from the command line, encrypted or plain.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "DbTestSupport.h"
#include "NutritionDb.h"
#include "TestSupport.h"
#include "uApplication.h"
#include "uCommandLine.h"
#include "uCryptDecrypt.h"
#include "uDBExtenderParam.h"
#include "uException.h"
#include "uProgramSwitch.h"

using dbtest::LogCapture;
using testsupport::NutritionDb;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// A program in a scratch directory with its INI file and command line, and
// the switch unit started over them.
class DBExtenderParamTest : public ::testing::Test {
 protected:
  // Start sets FStarted as its last step, so a test that never gets through it stops no unit here.
  // The entries are emptied in either case, because they are global and would reach the next test.
  void TearDown() override {
    if (FStarted) DoneProgramSwitchUnit();
    SetCommandLineEntries({});
  }
  // Puts the INI file, the command line and the program's path in place first and starts the
  // switch unit last, over all three. An empty ini writes no file, so such a test runs on its
  // arguments alone.
  void Start(const std::string& ini, const std::vector<std::string>& args = {}) {
    if (!ini.empty()) testsupport::WriteFile(FProgramDir.File("importdgepc.ini"), ini);
    std::vector<std::string> argv = {"/usr/bin/importdgepc"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The pointers lead into the strings of argv, so they are taken only once argv is complete. A
    // later push_back could move the strings and leave the pointers dangling.
    std::vector<char*> ptrs;
    for (auto& a : argv) ptrs.push_back(a.data());
    SetCommandLineArguments(static_cast<int>(ptrs.size()), ptrs.data());
    Application().SetExeName(FProgramDir.File("importdgepc"));
    InitProgramSwitchUnit();
    FStarted = true;
  }
  static std::string Encrypt(const std::string& plain, const char* key = kDefaultCryptKey) {
    return TCryptDecrypt(key).Encrypt(plain);
  }

  TempDir FProgramDir;
  TempDir FConfigHome;
  // Reads FConfigHome, so it must be declared after it. Members are destroyed in reverse order, so
  // this one also ends before the directory does.
  ScopedEnv FXdg{"XDG_CONFIG_HOME", FConfigHome.Path()};
  bool FStarted = false;
  NutritionDb FDb;
  TADOConnection FConnection;
};

// Each INI value is itself a whole "Key=Value" item: the switch name ends at the first "=", and
// the rest is pasted. User and Password stand beside their Crypt forms with the value "nicht",
// which shows that the encrypted form wins.
TEST_F(DBExtenderParamTest, OpensFromTheDataSectionOfTheIniFile) {
  Start(
      "[DATA]\n"
      "Provider=Provider=SQLite\n"
      "UserCrypt=" +
      Encrypt("User ID=sa") +
      "\n"
      "User=User ID=nicht\n"
      "PasswordCrypt=" +
      Encrypt("Password=geheim") +
      "\n"
      "Password=Password=nicht\n"
      "Server=Data Source=" +
      FDb.Path() +
      "\n"
      "Database=Initial Catalog=Naehrwerte\n");
  LogCapture log;
  TDBExtenderParam extender(&FConnection, "DATA");
  const std::string expected =
      "Provider=SQLite;User ID=sa;Password=geheim;Data Source=" + FDb.Path() +
      ";Initial Catalog=Naehrwerte";
  EXPECT_EQ(FConnection.ConnectionString(), expected);
  // Building the string again must give the same text as the one the constructor opened with.
  EXPECT_EQ(extender.BuildConnectionString("DATA"), expected);
  EXPECT_TRUE(FConnection.Connected());
  EXPECT_EQ(extender.QueryFactory()->RecordCount("katnaehrwert", ""), 65);
  EXPECT_EQ(log.Lines().at(0),
            "TDBExtender.create|Provider=SQLite;User ID=***;Password=***;"
            "Data Source=" +
                FDb.Path() + ";Initial Catalog=Naehrwerte");
  // The line checked above is only the first one; this looks for the password in everything that
  // was logged.
  EXPECT_EQ(log.Text().find("geheim"), std::string::npos);
}

TEST_F(DBExtenderParamTest, CredentialsWithoutKeywordNeverReachTheLog) {
  // A stored value that is not a "Key=Value" item is pasted as it is.
  Start("[DATA]\nProvider=Provider=SQLite\nPasswordCrypt=" + Encrypt("geheim") +
            "\nUser=admin01\nServer=Data Source=" + FDb.Path() + "\n",
        {});
  LogCapture log;
  TDBExtenderParam extender(&FConnection, "DATA");
  // Both values lie bare between semicolons, the user before the password although the INI file
  // lists them the other way round. Masking that looks for "Password=" would miss them.
  EXPECT_NE(FConnection.ConnectionString().find(";admin01;geheim;"), std::string::npos);
  EXPECT_EQ(log.Text().find("geheim"), std::string::npos) << log.Text();
  EXPECT_EQ(log.Text().find("admin01"), std::string::npos) << log.Text();
}

// An empty UserCrypt counts as not given, so the plain User is used. The password keeps its
// semicolon and gets no quotes, unlike one from the keyring.
TEST_F(DBExtenderParamTest, OpensFromCommandLineEntriesWithPlainValues) {
  Start("",
        {"/[DATA].Provider=Provider=SQLite", "/[DATA].Server=Data Source=" + FDb.Path(),
         "/[DATA].UserCrypt=", "/[DATA].User=User ID=plain", "/[DATA].Password=Password=pl;ain"});
  TDBExtenderParam extender(&FConnection, "DATA");
  EXPECT_EQ(FConnection.ConnectionString(),
            "Provider=SQLite;User ID=plain;Password=pl;ain;Data Source=" + FDb.Path());
  EXPECT_TRUE(FConnection.Connected());
}

TEST_F(DBExtenderParamTest, TheCommandLineWinsOverTheIniFile) {
  NutritionDb other;
  Start("[DATA]\nProvider=Provider=SQLite\nServer=Data Source=" + other.Path() + "\n",
        {"/[DATA].Server=Data Source=" + FDb.Path()});
  TDBExtenderParam extender(&FConnection, "DATA");
  // Only Server is on the command line and Provider still comes from the INI file, so the command
  // line wins switch by switch, not for the section as a whole.
  EXPECT_EQ(FConnection.ConnectionString(), "Provider=SQLite;Data Source=" + FDb.Path());
}

TEST_F(DBExtenderParamTest, ConnectionStringHasOnlyTheGivenParts) {
  Start(
      "[ONLYSERVER]\nServer=S\nDatabase=D\n"
      "[INFOS]\nProvider=P\nAdditionalInfo1=I1\nAdditionalInfo3=I3\n"
      "[MACROS]\nDBFILE=" +
      FDb.Path() +
      "\n"
      "[DATA]\nProvider=Provider=SQLite\nServer=Data Source=%DBFILE%\n"
      "AdditionalInfo2=Mode=ReadWrite\n");
  TDBExtenderParam extender(&FConnection, "DATA");
  EXPECT_EQ(FConnection.ConnectionString(),
            "Provider=SQLite;Data Source=" + FDb.Path() + ";Mode=ReadWrite");
  // Each part after the provider brings its own leading semicolon. Without a provider the text
  // therefore starts with one, while the missing AdditionalInfo2 of INFOS leaves no gap.
  EXPECT_EQ(extender.BuildConnectionString("ONLYSERVER"), ";S;D");
  EXPECT_EQ(extender.BuildConnectionString("INFOS"), "P;I1;I3");
  EXPECT_EQ(extender.BuildConnectionString("EMPTY"), "");
}

TEST_F(DBExtenderParamTest, CryptKeySwitchChoosesTheKey) {
  const char* key = "0123456789ABCDEF0123456789ABCDEF";
  Start("[DATA]\nProvider=Provider=SQLite\nServer=Data Source=" + FDb.Path() + "\nCryptKey=" + key +
        "\nUserCrypt=" + Encrypt("User ID=sa", key) + "\n");
  TDBExtenderParam extender(&FConnection, "DATA");
  // The INI file names Server before UserCrypt, yet the user comes first here: the order of the
  // parts is fixed and does not follow the file.
  EXPECT_EQ(FConnection.ConnectionString(), "Provider=SQLite;User ID=sa;Data Source=" + FDb.Path());
}

// "4142" has no separator between its pairs, so decrypting raises while the string is still being
// built, before the connection is touched.
TEST_F(DBExtenderParamTest, DecryptErrorPassesAndLeavesTheConnectionAlone) {
  NutritionDb other;
  Start("[DATA]\nProvider=Provider=SQLite\nServer=Data Source=" + other.Path() +
        "\nPasswordCrypt=4142\n");
  // The connection is already open on FDb while the switches name the other database, so closing
  // or redirecting it would show in the checks below.
  FConnection.SetConnectionString(FDb.ConnectionString());
  FConnection.Open();
  try {
    TDBExtenderParam extender(&FConnection, "DATA");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "The word does not contain separator!");
  }
  EXPECT_TRUE(FConnection.Connected());
  EXPECT_EQ(FConnection.ConnectionString(), FDb.ConnectionString());
}

}  // namespace

namespace {

// ComposeConnectionString over a fixed set of items of a SQL Server connection.
std::string Compose(std::map<std::string, std::string> items, std::vector<std::string>* secrets) {
  // emplace adds an item only if its key is absent, so what a test passes in, such as "User
  // ID=gast", stays and the rest is filled up.
  items.emplace("Provider", "Provider=SQLOLEDB.1");
  items.emplace("Server", "Data Source=db1,1433");
  items.emplace("Database", "Initial Catalog=nw");
  items.emplace("User", "User ID=importer");
  TCryptDecrypt crypt;
  // A key missing from the map reads as empty text, which counts as not given. No switches and no
  // connection are needed for this call.
  return TDBExtenderParam::ComposeConnectionString(
      [&items](const std::string& key) { return items.count(key) ? items.at(key) : ""; }, crypt,
      secrets);
}

std::string ComposeError(const std::map<std::string, std::string>& items) {
  try {
    Compose(items, nullptr);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace

TEST(PasswordStore, KeyringGivesThePasswordAndAGivenPasswordWins) {
  if (!testsupport::InKeyringSession()) GTEST_SKIP() << "runs under with_keyring.sh";
  // The password is stored under the bare values, without "Data Source=" and the other keywords
  // that the connection items carry.
  SecretStorePassword({"db1,1433", "nw", "importer"}, "ge;heim");
  std::vector<std::string> secrets;
  // The semicolon in the password would end the item early, so the stored password is put in
  // double quotes.
  EXPECT_EQ(Compose({{"PasswordStore", "keyring"}}, &secrets),
            "Provider=SQLOLEDB.1;User ID=importer;Password=\"ge;heim\";Data Source=db1,1433;"
            "Initial Catalog=nw");
  // Masked in logs like any other password.
  EXPECT_NE(std::find(secrets.begin(), secrets.end(), "Password=\"ge;heim\""), secrets.end());
  // A Password item beside the switch replaces the stored password and is pasted as given. The
  // list of secrets may be null.
  EXPECT_EQ(Compose({{"PasswordStore", "Keyring"}, {"Password", "Password=anders"}}, nullptr),
            "Provider=SQLOLEDB.1;User ID=importer;Password=anders;Data Source=db1,1433;"
            "Initial Catalog=nw");
  // Another user of the same server has none.
  EXPECT_EQ(ComposeError({{"PasswordStore", "keyring"}, {"User", "User ID=gast"}}),
            "Im Schl\xFCsselbund ist kein Kennwort f\xFCr Server db1,1433, Datenbank nw, "
            "Benutzer gast gespeichert (PasswordStore=keyring); \"importdgepc --store-password\" "
            "speichert es.");
}

TEST(PasswordStore, WithoutSecretServiceOrWithAnUnknownValueTheConnectionIsNotTried) {
  // Only the start of the message is compared; what follows the colon is left open.
  EXPECT_NE(ComposeError({{"PasswordStore", "keyring"}})
                .find("Der Schl\xFCsselbund konnte nicht "
                      "gelesen werden: "),
            std::string::npos);
  // An unknown value raises an error instead of being ignored, which would connect without a
  // password. \xFC is a single-byte "ü"; the escape ends there only because the next letter is no
  // hex digit.
  EXPECT_EQ(ComposeError({{"PasswordStore", "wallet"}}),
            "Ung\xFCltiger Wert f\xFCr PasswordStore: \"wallet\" (erlaubt ist keyring)");
  // Without PasswordStore nothing asks the keyring.
  EXPECT_EQ(Compose({}, nullptr),
            "Provider=SQLOLEDB.1;User ID=importer;Data Source=db1,1433;Initial Catalog=nw");
}
