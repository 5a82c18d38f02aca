/*
 * Runs the switch unit over real files in scratch directories and checks which source supplies a
 * value. The sources rank in rising order as per-user store, COMMONS.ini, application INI and
 * command line, and an empty entry does not displace a value from a lower one. Tests that need
 * files write them before Start or Restart, then read through Value or the unit's own accessors.
 * The command line, the program name and the unit itself are process-wide, so the fixture clears
 * the command line and shuts the unit down after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "uApplication.h"
#include "uCommandLine.h"
#include "uException.h"
#include "uFiles.h"
#include "uProgramSwitch.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A program in a scratch directory, a per-user store under a scratch
// XDG_CONFIG_HOME, and the switch unit started over them.
class ProgramSwitchTest : public ::testing::Test {
 protected:
  // Stop tolerates a unit that was never started or is already stopped, so a test may end in
  // either state. The scratch directories are members and are still there while the unit shuts
  // down.
  void TearDown() override { Stop(); }

  // The command line and the program name must be set before the unit starts, as it takes its
  // switches from the one and finds its INI files through the other. The program file itself is
  // not created; only its directory and name matter. Use Restart when a unit is already running.
  void Start(std::vector<std::string> entries = {}) {
    SetCommandLineEntries(std::move(entries));
    Application().SetExeName(FProgramDir.File("importdgepc"));
    InitProgramSwitchUnit();
    FStarted = true;
  }
  // Can be called repeatedly. The entries are cleared even when no unit runs, because they are
  // global and would otherwise reach the next test.
  void Stop() {
    if (FStarted) DoneProgramSwitchUnit();
    FStarted = false;
    SetCommandLineEntries({});
  }
  // Also works as the first start, which lets the table-driven loops call it on every pass.
  void Restart(std::vector<std::string> entries = {}) {
    Stop();
    Start(std::move(entries));
  }

  // The store of an application is the file VELK/<app>.conf below XDG_CONFIG_HOME. Its default
  // name has a capital first letter, unlike the program file, and this matters on a case-sensitive
  // file system.
  void WriteStore(const std::string& text, const std::string& app = "Importdgepc") {
    std::filesystem::create_directories(FConfigHome.File("VELK"));
    WriteFile(FConfigHome.File("VELK/" + app + ".conf"), text);
  }
  void WriteCommonIni(const std::string& text) { WriteFile(FProgramDir.File("COMMONS.ini"), text); }
  void WriteAppIni(const std::string& text) {
    WriteFile(FProgramDir.File("importdgepc.ini"), text);
  }

  // An empty section stands for PARAMETERS. The default comes back only when no source yields a
  // usable value.
  static std::string Value(const std::string& name, const std::string& section = {},
                           const std::string& def = {}) {
    return ProgramSwitch()->GetParameter(name, section, def)->AsString();
  }

  TempDir FProgramDir;
  TempDir FConfigHome;
  // Must stay below FConfigHome: members are initialised in the order of declaration, and this one
  // needs the directory's path.
  ScopedEnv FXdg{"XDG_CONFIG_HOME", FConfigHome.Path()};
  bool FStarted = false;
};

}  // namespace

// Each key is missing or empty in one source more than the one before. "Three" is not on the
// command line, so the application INI supplies "app"; "EmptyLater" is empty in all three later
// sources and stays "reg".
TEST_F(ProgramSwitchTest, LaterSourcesWinAndEmptyNeverErases) {
  WriteStore(
      "[PARAMETERS]\nAll=reg\nThree=reg\nTwo=reg\nOnlyReg=reg\nEmptyLater=reg\n"
      "[DATA]\nServer=regsrv\n");
  WriteCommonIni("[PARAMETERS]\nAll=common\nThree=common\nTwo=common\nEmptyLater=\n");
  WriteAppIni("[PARAMETERS]\nAll=app\nThree=app\nEmptyLater=\n[DATA]\nServer=appsrv\n");
  Start({"All=cmd", "EmptyLater=", "[DATA].Server=cmdsrv"});

  EXPECT_EQ(Value("All"), "cmd");
  EXPECT_EQ(Value("all", "parameters"), "cmd");
  EXPECT_EQ(Value("Three"), "app");
  EXPECT_EQ(Value("Two"), "common");
  EXPECT_EQ(Value("OnlyReg"), "reg");
  EXPECT_EQ(Value("EmptyLater"), "reg");
  EXPECT_EQ(Value("Server", "DATA"), "cmdsrv");
  // Server exists only in DATA, and a look-up without a section does not fall through to it.
  EXPECT_EQ(Value("Server"), "");
  EXPECT_EQ(ProgramSwitch()->GetRawValue("Server", "Data"), "cmdsrv");

  // Nothing anywhere: the shared null holder, or the default unchanged.
  TBasisParameter* none = ProgramSwitch()->GetParameter("Missing", "", "");
  EXPECT_EQ(none, ProgramSwitch()->GetParameter("AlsoMissing", "DATA", ""));
  EXPECT_EQ(none->AsString(), "");
  EXPECT_EQ(none->AsInteger(), 0);
  EXPECT_EQ(none->AsFloat(), 0.0);
  EXPECT_FALSE(none->AsBoolean());
  // The default is not macro-expanded: "%x%" would otherwise be taken for an undefined macro.
  EXPECT_EQ(Value("Missing", "", "50%x%"), "50%x%");

  // Holders of different sections live side by side.
  TBasisParameter* inData = ProgramSwitch()->GetParameter("Server", "DATA", "");
  // Fetched before inData is read, so the checks below would notice a second look-up overwriting
  // the first holder.
  TBasisParameter* inParams = ProgramSwitch()->GetParameter("Server", "", "d");
  EXPECT_NE(inData, inParams);
  EXPECT_EQ(inData->AsString(), "cmdsrv");
  EXPECT_EQ(inParams->AsString(), "d");
}

// Every source carries a key of its own (FromReg, FromCommon, FromApp, FromCmd), so each case
// checks both the reported flag and whether the source is really left out of look-ups.
TEST_F(ProgramSwitchTest, SourceSwitchesTurnSourcesOff) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    const char* appIniExtra;
    const char* storeExtra;
    bool reg, common, app, cmd;
  };
  // Only the value "+" turns a source off; the bare name does not. "REGOFF==+" splits at the first
  // "=", which leaves the value "=+" and keeps the store on. CMDOFF+ is honoured although it
  // arrives through the very source it turns off.
  const Case cases[] = {
      {"none", {}, "", "", true, true, true, true},
      {"REGOFF+", {"REGOFF+"}, "", "", false, true, true, true},
      {"REGOFF=+", {"REGOFF=+"}, "", "", false, true, true, true},
      {"REGOFF alone", {"REGOFF"}, "", "", true, true, true, true},
      {"REGOFF-", {"REGOFF-"}, "", "", true, true, true, true},
      {"INIOFF+", {"INIOFF+"}, "", "", true, true, false, true},
      {"COMMONINIOFF+", {"COMMONINIOFF+"}, "", "", true, false, true, true},
      {"CMDOFF+", {"CMDOFF+"}, "", "", true, true, true, false},
      {"REGOFF in the INI file", {}, "REGOFF=+\n", "", false, true, true, true},
      {"REGOFF in the store", {}, "", "REGOFF=+\n", false, true, true, true},
      {"store value =+ is not on", {}, "", "REGOFF==+\n", true, true, true, true},
      {"INIOFF from a macro", {"INIOFF=%Off%", "[MACROS].Off=+"}, "", "", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteStore(std::string("[PARAMETERS]\nFromReg=1\n") + c.storeExtra);
    WriteCommonIni("[PARAMETERS]\nFromCommon=1\n");
    // The extra line lands in [PARAMETERS], the section still open at the end of the text.
    WriteAppIni(std::string("[PARAMETERS]\nFromApp=1\n") + c.appIniExtra);
    std::vector<std::string> entries = c.entries;
    entries.push_back("FromCmd=1");
    Restart(entries);

    sofProgramSwitch* ps = ProgramSwitch();
    EXPECT_EQ(ps->UseRegistry(), c.reg);
    EXPECT_EQ(ps->UseCommonIni(), c.common);
    EXPECT_EQ(ps->UseIni(), c.app);
    EXPECT_EQ(ps->UseCommandLine(), c.cmd);
    EXPECT_EQ(Value("FromReg"), c.reg ? "1" : "");
    EXPECT_EQ(Value("FromCommon"), c.common ? "1" : "");
    EXPECT_EQ(Value("FromApp"), c.app ? "1" : "");
    EXPECT_EQ(Value("FromCmd"), c.cmd ? "1" : "");
  }
}

// CommonOnly is set only in the other directory's COMMONS.ini, so reading "c" proves that this
// file moved along with the application INI.
TEST_F(ProgramSwitchTest, IniPathMovesBothIniFiles) {
  TempDir other;
  WriteCommonIni("[PARAMETERS]\nWhere=program common\n");
  WriteAppIni("[PARAMETERS]\nWhere=program app\n");
  WriteFile(other.File("COMMONS.ini"), "[PARAMETERS]\nWhere=other common\nCommonOnly=c\n");
  WriteFile(other.File("importdgepc.ini"), "[PARAMETERS]\nWhere=other app\n");
  std::string dir = other.Path();
  dir.pop_back();  // given without the final "/"

  Start({"INIPATH=" + dir});
  EXPECT_EQ(ProgramSwitch()->IniSource().IniPath(), other.Path());
  EXPECT_EQ(ProgramSwitch()->CommonIniSource().IniPath(), other.Path());
  EXPECT_EQ(Value("Where", "", ""), "other app");
  EXPECT_EQ(Value("CommonOnly"), "c");

  // The same from the application INI beside the program.
  WriteAppIni("[PARAMETERS]\nINIPATH=" + dir + "\n");
  // The INI beside the program has to be read first to learn the new directory; after that, Where
  // comes from the INI found there.
  Restart();
  EXPECT_EQ(ProgramSwitch()->IniSource().FileName(), other.File("importdgepc.ini"));
  EXPECT_EQ(Value("Where"), "other app");

  // A relative directory is made absolute.
  WriteAppIni("");
  Restart({"INIPATH=conf"});
  // The test creates no such directory: only the resulting path is compared, including the "/"
  // added at the end.
  EXPECT_EQ(ProgramSwitch()->IniSource().IniPath(), ExpandFileName("conf/"));
  EXPECT_EQ(ProgramSwitch()->CommonIniSource().IniPath(), ExpandFileName("conf/"));
}

// ".ini" is appended unless the name already contains it anywhere, so "my.ini.cfg" stays as it is.
TEST_F(ProgramSwitchTest, IniFileNamesTheApplicationIni) {
  struct Case {
    const char* value;
    const char* file;
  };
  const Case cases[] = {
      {"other", "other.ini"},
      {"other.ini", "other.ini"},
      {"my.ini.cfg", "my.ini.cfg"},
      {"Other.INI", "Other.INI.ini"},  // the ".ini" search is case-sensitive
  };
  WriteCommonIni("[PARAMETERS]\nWhere=common\n");
  WriteAppIni("[PARAMETERS]\nWhere=default app\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The file holds its own name as the value, so a look-up tells which file was read. Had the
    // named file been missed, "common" or "default app" would show up instead.
    WriteFile(FProgramDir.File(c.file), "[PARAMETERS]\nWhere=" + std::string(c.file) + "\n");
    Restart({std::string("INIFILE=") + c.value});
    EXPECT_EQ(ProgramSwitch()->IniSource().IniFile(), c.file);
    EXPECT_EQ(ProgramSwitch()->CommonIniSource().IniFile(), "COMMONS.ini");
    EXPECT_EQ(Value("Where"), c.file);
  }
}

// The last part of the key selects the store file, here VELK/Other.conf, and the root key is
// reported with a closing backslash.
TEST_F(ProgramSwitchTest, RegPathMovesTheStoreKey) {
  WriteStore("[PARAMETERS]\nWhere=default\n");
  WriteStore("[PARAMETERS]\nWhere=other\n", "Other");
  Start({"REGPATH=\\Software\\VELK\\Other"});
  EXPECT_EQ(ProgramSwitch()->RegistrySource().RootKey(), "\\Software\\VELK\\Other\\");
  EXPECT_EQ(Value("Where"), "other");
}

// Chain goes from "%A%x" over "%B%x" to "1x". One unresolvable macro voids the whole value, so
// Undefined gives the default and not "y". A single "%" is plain text, but two enclose a name: in
// "10% und 20%" that name is " und 20", which is undefined. Path shows that a macro may come from
// a different source than the value using it.
TEST_F(ProgramSwitchTest, MacrosExpandFromSectionMacros) {
  WriteAppIni(
      "[MACROS]\nA=%B%\nB=1\nSelf=%Self%\n"
      "[PARAMETERS]\nChain=%A%x\nLoop=%Self%\nUndefined=%Nope%y\nSingle=50%\n"
      "Percentages=10% und 20%\nPath=%Base%/export.txt\n");
  WriteStore("[MACROS]\nBase=/data\n");
  Start();
  EXPECT_EQ(Value("Chain", "", "d"), "1x");
  EXPECT_EQ(Value("Loop", "", "d"), "d");
  EXPECT_EQ(Value("Undefined", "", "d"), "d");
  EXPECT_EQ(Value("Undefined"), "");
  EXPECT_EQ(Value("Single", "", "d"), "50%");
  EXPECT_EQ(Value("Percentages", "", "d"), "d");
  EXPECT_EQ(Value("Path"), "/data/export.txt");

  // A macro given on the command line wins like any other switch.
  Restart({"[MACROS].B=2"});
  EXPECT_EQ(Value("Chain"), "2x");
}

// A macro that refers to itself several times grew fourfold in each of the
// ten passes, and every reference read every source again: one typo made the
// start take half a minute. It still ends empty, and each macro of a look-up
// is asked once (4 sources: store, COMMONS.ini, application INI, command line).
TEST_F(ProgramSwitchTest, SelfReferringMacrosEndEmptyAfterBoundedWork) {
  WriteAppIni(
      "[MACROS]\nA=%A%%A%%A%%A%\nB=%A%x\nC=%C%%C%\nD=1\n"
      "[PARAMETERS]\nFourfold=%A%\nViaB=%B%\nTwofold=%C%\nRepeated=%D%%D%%D%\n");
  WriteStore("[MACROS]\nUnused=1\n");
  Start();
  const struct {
    const char* Name;
    const char* Value;
    int Macros;  // distinct macros the value reaches
  } cases[] = {{"Fourfold", "d", 1}, {"ViaB", "d", 2}, {"Twofold", "d", 1}, {"Repeated", "111", 1}};
  for (const auto& c : cases) {
    const long long before = ProgramSwitch()->SourceReads();
    EXPECT_EQ(Value(c.Name, "", "d"), c.Value) << c.Name;
    // One round over the 4 sources for the value itself and one per distinct macro. ViaB reaches B
    // and A, so 4 * (1 + 2) = 12 reads; Repeated names D three times but asks once, so 4 * (1 + 1)
    // = 8.
    EXPECT_EQ(ProgramSwitch()->SourceReads() - before, 4 * (1 + c.Macros)) << c.Name;
  }
}

// Start is bypassed because it sets ready-made entries, while this test needs the raw argument
// vector to be parsed. Only the leading "/" of an argument is dropped.
TEST_F(ProgramSwitchTest, CommandLineArgumentsKeepSlashesInValues) {
  std::vector<std::string> args = {"/usr/bin/importdgepc", "/Source=/home/me/my export.txt",
                                   "/AutoStart=Y", "/?"};
  std::vector<char*> argv;
  // The pointers refer into the strings of args, which must not be changed or resized while argv
  // is in use.
  for (auto& a : args) argv.push_back(a.data());
  SetCommandLineArguments(static_cast<int>(argv.size()), argv.data());
  Application().SetExeName(FProgramDir.File("importdgepc"));
  InitProgramSwitchUnit();
  // Set by hand, since otherwise TearDown would leave the unit running.
  FStarted = true;
  EXPECT_EQ(Value("Source"), "/home/me/my export.txt");
  EXPECT_EQ(Value("autostart"), "Y");
  EXPECT_TRUE(ProgramSwitch()->GetParameter("?")->AsBoolean());
}

TEST_F(ProgramSwitchTest, BuiltInSwitchesAndOverview) {
  Start();
  const std::string program = FProgramDir.File("importdgepc");
  const auto switches = ProgramSwitch()->RegisteredSwitches();
  // Must abort on a mismatch, because the loop below indexes names by the size of the list. A new
  // built-in switch changes this count and those in the two tests that follow.
  ASSERT_EQ(switches.size(), 12u);
  const char* names[] = {"REGOFF",   "INIOFF",     "COMMONINIOFF", "CMDOFF",
                         "REGPATH",  "INIPATH",    "INIFILE",      "WRITEINI",
                         "WRITEREG", "SHOWHIDDEN", "SystemPath",   "PrivatePath"};
  for (size_t i = 0; i < switches.size(); ++i) EXPECT_EQ(switches[i].Name, names[i]);

  EXPECT_EQ(switches[0].AllowedValues, "+, -");
  EXPECT_EQ(switches[0].Default, "-");
  EXPECT_EQ(switches[2].Description,
            "Dieser Schalter schaltet das Auslesen aus der Common INI Datei ein oder aus. Die "
            "Werte aus der Common INI Datei werden nur ausgelesen. Schreiben ist nicht "
            "m\xF6glich.");
  EXPECT_EQ(switches[4].AllowedValues, "\\Software\\VELK");
  EXPECT_EQ(switches[4].Default, "\\Software\\VELK\\Importdgepc\\");
  EXPECT_EQ(switches[5].AllowedValues, "c:\\win");
  EXPECT_EQ(switches[5].Default, FProgramDir.Path());
  EXPECT_EQ(switches[6].Default, "Importdgepc.ini");
  EXPECT_EQ(switches[7].AllowedValues, "all, [Parameters], [Resources], ...");
  EXPECT_EQ(switches[7].Default, "kein");
  EXPECT_EQ(switches[9].Default, "off");
  // SystemPath is cut where the title occurs first, here in the scratch directory's name.
  const std::string systemPath = program.substr(0, program.find("importdgepc"));
  EXPECT_EQ(switches[10].Default, systemPath);
  EXPECT_EQ(switches[11].Default, systemPath);
  EXPECT_EQ(switches[11].Description, "Dieser Schalter dient um den Privatpfad zu setzen.");

  const std::string overview = ProgramSwitch()->SwitchOverview();
  EXPECT_EQ(overview.rfind("Liste der registrierten Schalter\n", 0), 0u);
  // The literal is split after \xDC because a hex escape takes in every hex digit that follows,
  // and the "b" is one.
  EXPECT_NE(overview.find("/?\n     Beschreibung: Dieser Schalter gibt die \xDC"
                          "bersicht aller registrierten Schalter. Danach terminiert sofort die "
                          "Applikation.\n"),
            std::string::npos);
  EXPECT_NE(overview.find("/REGOFF\n     Opt: +, -\n     Default: -\n     Beschreibung: Dieser "
                          "Schalter schaltet das Auslesen aus der Registry ein oder aus.\n"),
            std::string::npos);
}

// Names are compared without regard to case, and the message repeats the name as the caller wrote
// it.
TEST_F(ProgramSwitchTest, DuplicateRegistrationIsRefused) {
  Start();
  sofProgramSwitch* ps = ProgramSwitch();
  try {
    ps->RegisterSwitch("regoff", "", "", "");
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Mehrfache Registrierung des Schalters: regoff ist nicht m\xF6glich!");
  }
  ps->RegisterSwitch("MySwitch", "a", "b", "c");
  EXPECT_THROW(ps->RegisterSwitch("MYSWITCH", "", "", ""), Exception);
  // The 12 built-in switches plus MySwitch: the refused registrations left no entry behind.
  EXPECT_EQ(ps->RegisteredSwitches().size(), 13u);
}

// The switch "Extra" and the value "first" must both be gone after the restart. The instance count
// drops to 0 in between, which shows that the old object was destroyed and not reused.
TEST_F(ProgramSwitchTest, RestartBuildsAFreshRegistry) {
  Start({"Value=first"});
  ProgramSwitch()->RegisterSwitch("Extra", "", "", "");
  EXPECT_EQ(Value("Value"), "first");
  EXPECT_EQ(TSingleton::InstanceCount(), 1);

  Stop();
  EXPECT_EQ(TSingleton::InstanceCount(), 0);

  Start({"Value=second"});
  EXPECT_EQ(ProgramSwitch()->RegisteredSwitches().size(), 12u);
  EXPECT_EQ(Value("Value"), "second");
  EXPECT_EQ(ProgramSwitch()->RefCount(), 1);
}
