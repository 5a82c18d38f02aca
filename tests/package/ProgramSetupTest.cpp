// What a user does to set the program up, through the real program:
// encrypting credentials with --encrypt, switching the framework's
// diagnostics on with GlobalLogFile, and reading --help beside the README.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "NutritionDb.h"
#include "TestSupport.h"
#include "uCryptDecrypt.h"

using testsupport::NutritionDb;
using testsupport::ProcessResult;
using testsupport::ReadFile;
using testsupport::RunProcess;
using testsupport::TempDir;

namespace {

// The extra switches follow --encrypt, and args is a copy, so the caller's list stays as it was.
// The input is passed on unchanged: each case supplies its own line end or leaves it out on
// purpose.
ProcessResult Encrypt(const std::string& input, std::vector<std::string> args = {}) {
  args.insert(args.begin(), "--encrypt");
  return RunProcess(testsupport::ProgramPath(), args, {}, 120000, input);
}

// Without a line feed, find gives npos and substr returns the whole string, so unterminated output
// still comes back in full.
std::string FirstLine(const std::string& s) {
  return s.substr(0, s.find('\n'));
}

TEST(Encrypt, OutputDecryptsToTheInput) {
  struct Case {
    const char* name;
    std::string input;     // UTF-8, as typed
    std::string expected;  // the stored item, Windows-1252
  };
  // The umlaut case pins the conversion: the two UTF-8 bytes C3 A4 must come back as the single
  // byte E4. Blanks around the value belong to it, while a CR before the line feed belongs to the
  // line end and is dropped.
  const Case cases[] = {
      {"user item", "User ID=importer\n", "User ID=importer"},
      {"blanks kept", "Password= two words \n", "Password= two words "},
      {"CR LF line end", "Password=geheim\r\n", "Password=geheim"},
      {"no line end", "Password=x", "Password=x"},
      {"umlaut from UTF-8", "Password=K\xC3\xA4se\n", "Password=K\xE4se"},
      {"only the first line", "Password=eins\nPassword=zwei\n", "Password=eins"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Encrypt(c.input);
    ASSERT_EQ(r.ExitCode, 0) << c.name << r.StdErr;
    const std::string hex = FirstLine(r.StdOut);
    // Standard output must hold the hex line and nothing else, not even a prompt, so that it can
    // be piped or pasted as it is.
    EXPECT_EQ(r.StdOut, hex + "\n") << c.name;
    EXPECT_TRUE(std::regex_match(hex, std::regex("[0-9A-F]{2}(-[0-9A-F]{2})*"))) << c.name << hex;
    EXPECT_EQ(TCryptDecrypt().Decrypt(hex), c.expected) << c.name;
    EXPECT_EQ(r.StdErr, "") << c.name;
  }
}

// On a terminal the typed text is not echoed.
TEST(Encrypt, TerminalInputIsNotEchoed) {
  // forkpty makes the new terminal the child's standard input, output and error, so what is read
  // from this end mixes the program's two output streams with any echo.
  int terminal = -1;
  const std::string program = testsupport::ProgramPath();
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // execl returns only when it fails. _exit then ends the child without running the exit
    // handlers or flushing the buffers it shares by copy with the test process, and 127 fails the
    // status check below.
    execl(program.c_str(), "importdgepc", "--encrypt", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string output;
  // The time limit applies to each wait, not to the whole call: reading goes on until the terminal
  // has been silent for ms, or until read reports end or error, as it does on Linux once the child
  // has gone.
  auto readFor = [&](int ms) {
    pollfd p{terminal, POLLIN, 0};
    char buf[512];
    while (poll(&p, 1, ms) > 0) {
      const ssize_t n = read(terminal, buf, sizeof buf);
      if (n <= 0) break;
      output.append(buf, static_cast<size_t>(n));
    }
  };
  // Typing has to wait for this: text written before the program has switched the echo off would
  // be echoed by the terminal itself and fail the test.
  readFor(2000);  // the prompt
  const std::string typed = "Password=Sichtbar\n";
  ASSERT_EQ(write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  readFor(5000);
  int status = 0;
  // The terminal is closed only after the child has been reaped. Closing it earlier would hang up
  // the child's terminal, and the SIGHUP could end it before it returns its own status.
  waitpid(pid, &status, 0);
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("Eintrag"), std::string::npos) << output;
  EXPECT_EQ(output.find("Sichtbar"), std::string::npos) << output;
  std::smatch hex;
  // At least two hyphenated pairs are required here, because the search runs over the prompt as
  // well and a lone pair of capitals or digits could match there.
  ASSERT_TRUE(std::regex_search(output, hex, std::regex("[0-9A-F]{2}(-[0-9A-F]{2})+"))) << output;
  EXPECT_EQ(TCryptDecrypt().Decrypt(hex.str()), "Password=Sichtbar");
}

// The hex must decrypt with the given key and also differ from the output of a run without the
// switch, so a key that is read but ignored would fail.
TEST(Encrypt, UsesTheCryptKeyOfSectionData) {
  const std::string key = "0123456789";
  ProcessResult r = Encrypt("Password=geheim\n", {"/[DATA].CryptKey=" + key});
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  const std::string hex = FirstLine(r.StdOut);
  EXPECT_EQ(TCryptDecrypt(key).Decrypt(hex), "Password=geheim");
  EXPECT_NE(hex, FirstLine(Encrypt("Password=geheim\n").StdOut));
}

// Both inputs leave an empty first line. Exit code 2 with nothing on standard output keeps a
// calling script from storing an empty result as a credential.
TEST(Encrypt, EmptyInputIsRefusedAndABareValueIsHinted) {
  for (const char* input : {"", "\n"}) {
    ProcessResult r = Encrypt(input);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.StdOut, "");
    EXPECT_NE(r.StdErr.find("Kein Text"), std::string::npos) << r.StdErr;
  }
  // A password without its keyword is encrypted, with a hint on standard error.
  ProcessResult r = Encrypt("geheim\n");
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(TCryptDecrypt().Decrypt(FirstLine(r.StdOut)), "geheim");
  EXPECT_NE(r.StdErr.find("Password=geheim"), std::string::npos) << r.StdErr;
}

TEST(Encrypt, TouchesNoDatabaseAndNoFile) {
  TempDir dir;
  const std::string db = dir.File("none.db");
  // These are the switches of a full import at the most talkative log level, yet --encrypt must
  // take precedence over them. SQLite normally creates a missing database file on opening, so the
  // absence of none.db also tells that no connection was opened.
  ProcessResult r = Encrypt(
      "Password=geheim\n",
      {"/AutoStart=Y", "/Source=" + dir.File("export.txt"), "/Destination=X",
       "/ReportFile=" + dir.File("run.rep"), "/GlobalLogFile=" + dir.File("global.log"),
       "/LOGLEVEL=D", "/[DATA].Provider=Provider=SQLite", "/[DATA].Server=Data Source=" + db});
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
  for (const char* file : {"none.db", "run.rep", "run.err", "run.mis", "global.log"})
    EXPECT_FALSE(testsupport::Exists(dir.File(file))) << file;
}

// ---------------------------------------------------------------------------
// GlobalLogFile

class GlobalLogFile : public ::testing::Test {
 protected:
  ProcessResult Run(const std::string& logLevel) {
    // In the User and Password switches the name ends at the first equals sign and the rest is the
    // value, keyword included: the entry Password becomes "Password=Streng-Geheim", a complete
    // item of the connection string.
    std::vector<std::string> args = {
        "/AutoStart=Y",
        "/Source=" + testsupport::SourceDir() + "data/sample-export.txt",
        "/Destination=DEMO",
        "/ReportFile=" + Db.Dir().File("run.rep"),
        "/GlobalLogFile=" + Db.Dir().File("global.log"),
        "/[DATA].Provider=Provider=SQLite",
        "/[DATA].Server=Data Source=" + Db.Path(),
        "/[DATA].User=User ID=importer",
        "/[DATA].Password=Password=Streng-Geheim"};
    // An empty level leaves the switch out, so that the program's own default is tested.
    if (!logLevel.empty()) args.push_back("/LOGLEVEL=" + logLevel);
    // A non-empty LC_ALL would override LC_NUMERIC, so it is blanked for the German number format
    // to apply. The config directory inside the test's own directory keeps the settings of the
    // account running the tests out of the result.
    return RunProcess(testsupport::ProgramPath(), args,
                      {{"LC_ALL", ""},
                       {"LC_NUMERIC", "de_DE.UTF-8"},
                       {"XDG_CONFIG_HOME", Db.Dir().File("config")}});
  }
  NutritionDb Db;
};

TEST_F(GlobalLogFile, LevelDShowsTheWrapperWithCredentialsMasked) {
  ProcessResult r = Run("D");
  ASSERT_EQ(r.ExitCode, 0) << r.StdErr;
  const std::string log = ReadFile(Db.Dir().File("global.log"));
  const std::string connection =
      "Provider=SQLite;User ID=***;Password=***;Data Source=" + Db.Path();
  EXPECT_NE(log.find(": " + connection + " (Method: TDBExtender.create)\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" Opened (Method: TDBExtender.OpenConnection)\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" SQL: select "), std::string::npos);
  // The whole log is searched, not just the connection line, so a credential showing up in any
  // other message fails too.
  EXPECT_EQ(log.find("Streng-Geheim"), std::string::npos);
  EXPECT_EQ(log.find("importer"), std::string::npos);
}

TEST_F(GlobalLogFile, FollowsLogLevel) {
  // N (the default) and A write nothing of the framework's level 1 lines.
  for (const char* level : {"", "N", "A"}) {
    // The log of the previous level must go first, or its lines would be taken for this run's. On
    // the first pass there is nothing to delete and the failure is ignored. The database is kept,
    // so the later runs repeat the import on top of the first and must still succeed.
    std::remove(Db.Dir().File("global.log").c_str());
    ProcessResult r = Run(level);
    ASSERT_EQ(r.ExitCode, 0) << level << r.StdErr;
    EXPECT_EQ(ReadFile(Db.Dir().File("global.log")).find("TDBExtender"), std::string::npos)
        << level;
  }
}

// ---------------------------------------------------------------------------
// Help and user's guide

TEST(Help, EverySwitchOfTheHelpIsInTheReadme) {
  ProcessResult r = RunProcess(testsupport::ProgramPath(), {"--help"});
  ASSERT_EQ(r.ExitCode, 0);
  const std::string readme = ReadFile(testsupport::SourceDir() + "README.md");
  ASSERT_FALSE(readme.empty());
  std::set<std::string> names;
  // Matches an indented switch such as "  /Source=" and captures "Source". Switches of the form
  // /[SECTION].Name are passed over, since a bracket is not a letter.
  const std::regex option(R"(^  /([A-Za-z]+)[=+ ])");
  std::stringstream lines(r.StdOut);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, option)) names.insert(m[1]);
  }
  // These known names guard the loop below: if the layout of the help changed and the pattern
  // matched nothing, an empty set would pass unnoticed.
  for (const char* expected : {"Source", "Destination", "AutoStart", "ReportFile", "LOGLEVEL",
                               "MissingList", "GlobalLogFile"})
    EXPECT_EQ(names.count(expected), 1u) << expected << "\n" << r.StdOut;
  for (const std::string& name : names)
    EXPECT_NE(readme.find(name), std::string::npos) << name << " is not in README.md";
  // The pattern above cannot pick these up, being double-dash options, INI entries and file names,
  // so they are listed by hand.
  for (const char* text :
       {"--encrypt", "--create-db", "--check-connection", "CryptKey", "UserCrypt", "PasswordCrypt",
        "INIPATH", "Importdgepc.conf", "COMMONS.ini", ".local/state/importdgepc"})
    EXPECT_NE(readme.find(text), std::string::npos) << text;
}

}  // namespace
