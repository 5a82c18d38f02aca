// The platform pieces under the switch sources: INI reader, per-user store,
// command line entries.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "uCommandLine.h"
#include "uIniFile.h"
#include "uRegistry.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(IniFile, ReadsKeyValueLinesOfASectionInFileOrder) {
  TempDir dir;
  const std::string file = dir.File("a.ini");
  WriteFile(file,
            "\xEF\xBB\xBF; comment\r\n"
            "[Parameters]\r\n"
            "Source = /home/me/export.txt \r\n"
            "# another comment\r\n"
            "\r\n"
            "   ;indented comment\r\n"
            "no equals sign\r\n"
            "Name=K\xC3\xA4se \xE4\xB8\xAD\r\n"
            "Empty=\r\n"
            "[DATA]\r\n"
            "Server=db1\r\n"
            "[ PARAMETERS ]\r\n"
            "Later=1\r\n");
  TIniFile ini(file);
  EXPECT_TRUE(ini.SectionExists("parameters"));
  EXPECT_FALSE(ini.SectionExists("MACROS"));
  EXPECT_EQ(ini.ReadSectionValues("PARAMETERS"),
            (std::vector<std::string>{"Source=/home/me/export.txt", "Name=K\xE4se ?",
                                      "Empty=", "Later=1"}));
  EXPECT_EQ(ini.ReadSection("data"), (std::vector<std::string>{"Server"}));
  EXPECT_EQ(ini.ReadString("Data", "SERVER"), "db1");
  EXPECT_EQ(ini.ReadString("Data", "Missing", "def"), "def");
  std::string raw;
  ASSERT_TRUE(ini.ReadRawValue("PARAMETERS", "source", raw));
  EXPECT_EQ(raw, " /home/me/export.txt ");
}

TEST(IniFile, BytesThatAreNoUtf8StayWindows1252AndMissingFileIsEmpty) {
  TempDir dir;
  WriteFile(dir.File("b.ini"), "[P]\nName=K\xE4se\n");
  EXPECT_EQ(TIniFile(dir.File("b.ini")).ReadString("P", "Name"), "K\xE4se");
  TIniFile missing(dir.File("missing.ini"));
  EXPECT_TRUE(missing.ReadSectionValues("P").empty());
  EXPECT_TRUE(TIniFile(dir.Path()).ReadSectionValues("P").empty());  // a directory
}

TEST(Registry, KeyPathsMapToFilesAndSections) {
  TempDir home;
  ScopedEnv xdg("XDG_CONFIG_HOME", home.Path());
  struct Case {
    const char* key;
    bool ok;
    const char* file;
    const char* section;
  };
  const Case cases[] = {
      {"\\Software\\VELK\\Importdgepc\\PARAMETERS\\", true, "VELK/Importdgepc.conf", "PARAMETERS"},
      {"\\Software\\VELK\\Other\\\\DATA\\", true, "VELK/Other.conf", "DATA"},
      {"\\software\\VELK\\A\\B\\MACROS", true, "VELK/A/B.conf", "MACROS"},
      {"\\Firm\\App\\S\\", true, "Firm/App.conf", "S"},
      {"\\Software\\PARAMETERS\\", false, "", ""},
      {"\\Software\\..\\x\\S\\", false, "", ""},
      {"\\Software\\VELK\\a/b\\S\\", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string file, section;
    ASSERT_EQ(TRegistry::KeyLocation(c.key, file, section), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(file, home.Path() + c.file);
    EXPECT_EQ(section, c.section);
  }
}

TEST(Registry, OpensExistingSectionsOnly) {
  TempDir home;
  ScopedEnv xdg("XDG_CONFIG_HOME", home.Path());
  std::filesystem::create_directories(home.File("VELK"));
  WriteFile(home.File("VELK/Importdgepc.conf"), "[PARAMETERS]\r\nLead=  x \r\n[Empty]\r\n");
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\VELK\\Importdgepc\\DATA\\"));
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\VELK\\Missing\\PARAMETERS\\"));
  EXPECT_TRUE(reg.OpenKeyReadOnly("\\Software\\VELK\\Importdgepc\\Empty\\"));
  EXPECT_FALSE(reg.ValueExists("Lead"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\VELK\\Importdgepc\\parameters\\"));
  EXPECT_TRUE(reg.ValueExists("LEAD"));
  EXPECT_EQ(reg.ReadString("lead"), "  x ");
  reg.CloseKey();
  EXPECT_EQ(reg.ReadString("lead"), "");
}

TEST(CommandLine, ArgumentsBecomeEntries) {
  std::vector<std::string> args = {"/usr/bin/importdgepc",
                                   "stray",
                                   "/Source=/home/me/export.txt",
                                   "--AutoStart=Y",
                                   "/Destination=My",
                                   "Origin",
                                   "--help",
                                   "/?",
                                   "/[DATA].Server=K\xC3\xA4se"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  SetCommandLineArguments(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(CommandLineEntries(), (std::vector<std::string>{"Source=/home/me/export.txt",
                                                            "AutoStart=Y", "Destination=My Origin",
                                                            "help", "?", "[DATA].Server=K\xE4se"}));
  EXPECT_EQ(CommandLineText(),
            "/Source=/home/me/export.txt/AutoStart=Y/Destination=My Origin/help/?"
            "/[DATA].Server=K\xE4se");
  SetCommandLineEntries({});
  EXPECT_TRUE(CommandLineEntries().empty());
}
