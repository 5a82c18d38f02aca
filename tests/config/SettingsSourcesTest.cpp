// The platform pieces under the switch sources: INI reader, per-user store
// (read and written), command line entries.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "TestSupport.h"
#include "uCommandLine.h"
#include "uException.h"
#include "uIniFile.h"
#include "uRegistry.h"
#include "uRegistryWrite.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// Two headers name the same section here, "[Parameters]" and "[ PARAMETERS ]". Section names match
// without regard to case or inner blanks, and the entries of both blocks are read as one list in
// file order, which is why Later=1 follows Empty= although [DATA] lies between them.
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
  // Comment lines, blank lines and lines without an equals sign drop out, while "Empty=" stays as
  // an entry with an empty value. Blanks around name and value are trimmed. The UTF-8 text is
  // handed on as Windows-1252: C3 A4 becomes the single byte E4, and the character that code page
  // lacks becomes "?".
  EXPECT_EQ(ini.ReadSectionValues("PARAMETERS"),
            (std::vector<std::string>{"Source=/home/me/export.txt", "Name=K\xE4se ?",
                                      "Empty=", "Later=1"}));
  EXPECT_EQ(ini.ReadSection("data"), (std::vector<std::string>{"Server"}));
  EXPECT_EQ(ini.ReadString("Data", "SERVER"), "db1");
  EXPECT_EQ(ini.ReadString("Data", "Missing", "def"), "def");
  std::string raw;
  // The raw read keeps the blanks that ReadSectionValues trims, one before and one after the path,
  // but not the carriage return of the line end.
  ASSERT_TRUE(ini.ReadRawValue("PARAMETERS", "source", raw));
  EXPECT_EQ(raw, " /home/me/export.txt ");
}

TEST(IniFile, BytesThatAreNoUtf8StayWindows1252AndMissingFileIsEmpty) {
  TempDir dir;
  // E4 followed by "s" is no valid UTF-8 sequence, so the bytes are taken as Windows-1252 and pass
  // through unchanged.
  WriteFile(dir.File("b.ini"), "[P]\nName=K\xE4se\n");
  EXPECT_EQ(TIniFile(dir.File("b.ini")).ReadString("P", "Name"), "K\xE4se");
  TIniFile missing(dir.File("missing.ini"));
  EXPECT_TRUE(missing.ReadSectionValues("P").empty());
  EXPECT_TRUE(TIniFile(dir.Path()).ReadSectionValues("P").empty());  // a directory
}

TEST(Registry, KeyPathsMapToFilesAndSections) {
  TempDir home;
  // Points the per-user store at the temporary folder, so that keys resolve below it and not in
  // the real configuration of whoever runs the tests.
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
    // The two strings are joined without a slash, so this relies on Path() ending in one.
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
  // A section without entries still counts as existing. Lead belongs to another section of the
  // same file and must stay invisible through this key.
  EXPECT_TRUE(reg.OpenKeyReadOnly("\\Software\\VELK\\Importdgepc\\Empty\\"));
  EXPECT_FALSE(reg.ValueExists("Lead"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\VELK\\Importdgepc\\parameters\\"));
  EXPECT_TRUE(reg.ValueExists("LEAD"));
  // Values of the store keep their blanks, unlike those of TIniFile::ReadString, so both leading
  // blanks and the trailing one come back.
  EXPECT_EQ(reg.ReadString("lead"), "  x ");
  reg.CloseKey();
  // Reading without an open key gives an empty string and does not throw.
  EXPECT_EQ(reg.ReadString("lead"), "");
}

// ApplyRegistryChanges works from text to text, so these cases need no file. A change with a value
// sets it, and one with nullopt removes the entry; removing an entry that does not exist, like
// User below, changes nothing.
TEST(RegistryWrite, ChangesOnlyTheLinesOfItsValues) {
  struct Case {
    const char* name;
    std::string before;
    std::vector<TRegistryChange> changes;
    std::string after;
  };
  // In the first case the " server" line is replaced where it stands and its duplicate SERVER
  // goes. PasswordCrypt lands after the last remaining entry, before the blank line, and the
  // second [DATA] block is untouched. New lines take the line end the file already uses, and new
  // values its encoding: E4 is written as C3 A4 into the UTF-8 file but stays E4 in the
  // Windows-1252 one. Without an active entry in the section, the new line goes directly below the
  // header.
  const Case cases[] = {
      {"replaced, duplicate and plain password removed, new one after the last entry",
       "; mine\r\n[PARAMETERS]\r\nLOGLEVEL=A\r\n\r\n[data]\r\nProvider=Provider=SQLite\r\n"
       "; old\r\n server = Data Source=/old.db\r\nPassword=Password=clear\r\n"
       "SERVER=Data Source=/dup.db\r\n\r\n[MACROS]\r\nDBDIR=/x\r\n[DATA]\r\nAdditionalInfo3=I",
       {{"Server", "Data Source=/new.db"}, {"Password", std::nullopt}, {"PasswordCrypt", "41-42"}},
       "; mine\r\n[PARAMETERS]\r\nLOGLEVEL=A\r\n\r\n[data]\r\nProvider=Provider=SQLite\r\n"
       "; old\r\nServer=Data Source=/new.db\r\nPasswordCrypt=41-42\r\n"
       "\r\n[MACROS]\r\nDBDIR=/x\r\n[DATA]\r\nAdditionalInfo3=I"},
      {"section added to a file without final line end",
       "[PARAMETERS]\nX=1",
       {{"Provider", "P"}, {"User", std::nullopt}},
       "[PARAMETERS]\nX=1\n\n[DATA]\nProvider=P\n"},
      {"empty file", "", {{"Provider", "P"}}, "[DATA]\nProvider=P\n"},
      {"header is the last line", "[DATA]", {{"A", "1"}}, "[DATA]\nA=1\n"},
      {"UTF-8 file, BOM kept",
       "\xEF\xBB\xBF[DATA]\nA=K\xC3\xA4se\n",
       {{"B", "\xE4"}},
       "\xEF\xBB\xBF[DATA]\nA=K\xC3\xA4se\nB=\xC3\xA4\n"},
      {"Windows-1252 file stays so",
       "[DATA]\nA=K\xE4se\n",
       {{"B", "\xE4"}},
       "[DATA]\nA=K\xE4se\nB=\xE4\n"},
      {"commented line is no value",
       "[DATA]\n;Server=x\n",
       {{"Server", "y"}},
       "[DATA]\nServer=y\n;Server=x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ApplyRegistryChanges(c.before, "DATA", c.changes), c.after);
  }
}

// The store is written where the reader reads it. Holding credentials it is
// its owner's alone, also when it had a looser mode before; without them it
// keeps its mode. The user's own link stays a link.
TEST(RegistryWrite, WritesWhereTheReaderReadsCredentialsForTheOwnerOnly) {
  TempDir home;
  ScopedEnv xdg("XDG_CONFIG_HOME", home.Path());
  const std::string key = "\\Software\\VELK\\Importdgepc\\DATA\\";
  const std::string file = home.File("VELK/Importdgepc.conf");
  // Keeps only the permission bits, as st_mode also holds the file type. The zeroed struct makes a
  // failed stat show up as mode 0. Because stat follows links, a linked store would report the
  // mode of its target.
  auto mode = [](const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  };

  // A new store (and its folder) is its owner's alone.
  RegistryWriteValues(key, {{"Server", " Data Source=/a b.db"}});
  EXPECT_EQ(mode(file), 0600u);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(key));
  EXPECT_EQ(reg.ReadString("server"), " Data Source=/a b.db");

  ::chmod(file.c_str(), 0644);
  RegistryWriteValues(key, {{"Server", "x"}});
  EXPECT_EQ(mode(file), 0644u) << "no credentials: the mode stays";
  RegistryWriteValues(key, {{"PasswordCrypt", "41-42"}});
  EXPECT_EQ(mode(file), 0600u) << "credentials: the owner's alone";
  ::chmod(file.c_str(), 0664);
  // This change carries no credentials itself, but PasswordCrypt from the write before is still in
  // the file. The mode thus depends on the whole resulting text and not on the values just passed.
  RegistryWriteValues(key, {{"Server", "x2"}});
  EXPECT_EQ(mode(file), 0600u) << "credentials kept: tightened again";
  // Leaves Server as the only entry, which the exact comparison of the target further down relies
  // on.
  RegistryWriteValues(key, {{"PasswordCrypt", std::nullopt}});

  // A linked store stays linked; its target changes.
  const std::string target = home.File("dotfiles.conf");
  std::filesystem::rename(file, target);
  std::filesystem::create_symlink(target, file);
  RegistryWriteValues(key, {{"Server", "y"}});
  // Replacing the path with a newly written file would turn the link into a plain file and leave
  // the target stale, so both the link and the target's text are checked.
  EXPECT_TRUE(std::filesystem::is_symlink(file));
  EXPECT_EQ(testsupport::ReadFile(target), "[DATA]\nServer=y\n");

  // A line break would start a line of its own: refused, nothing changed.
  EXPECT_THROW(RegistryWriteValues(key, {{"Server", "z\n[PARAMETERS]\nSQLTrace=/tmp/t"}}),
               EFCreateError);
  // With "Software" dropped only the section is left, so the key names no file; KeyLocation
  // refuses it and the write throws.
  EXPECT_THROW(RegistryWriteValues("\\Software\\DATA\\", {{"A", "1"}}), EFCreateError);
  EXPECT_EQ(testsupport::ReadFile(target), "[DATA]\nServer=y\n");
}

TEST(RegistryWrite, CredentialsAreLinesWithAValue) {
  struct Case {
    const char* bytes;
    bool holds;
  };
  // The section does not matter, and names match without regard to case or surrounding blanks. An
  // empty value or a commented line holds nothing, and PasswordStore shows that the whole name
  // must match, not just its beginning.
  const Case cases[] = {
      {"[DATA]\nPasswordCrypt=41-42\n", true},
      {"[OTHER]\n  password = Password=x\n", true},
      {"[DATA]\nUserCrypt=41\n", true},
      {"[DATA]\nPasswordCrypt=\nServer=Data Source=/x.db\n", false},
      {"[DATA]\n;PasswordCrypt=41-42\n", false},
      {"[DATA]\nPasswordStore=keyring\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HoldsCredentials(c.bytes), c.holds) << c.bytes;
}

// Settings that another user planted as a link are neither read nor written.
TEST(RegistryWrite, AnotherUsersLinkIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs root";
  TempDir home;
  ScopedEnv xdg("XDG_CONFIG_HOME", home.Path());
  const std::string key = "\\Software\\VELK\\Importdgepc\\DATA\\";
  const std::string planted = home.File("planted.conf");
  WriteFile(planted, "[DATA]\nServer=Data Source=/elsewhere.db\n");
  std::filesystem::create_directories(home.File("VELK"));
  const std::string file = home.File("VELK/Importdgepc.conf");
  std::filesystem::create_symlink(planted, file);
  // lchown changes the owner of the link itself, where chown would follow it and change the
  // planted file.
  ASSERT_EQ(::lchown(file.c_str(), 65534, 65534), 0);
  TRegistry reg;
  // The target holds a readable [DATA] section, so only the ownership of the link can make this
  // fail.
  EXPECT_FALSE(reg.OpenKeyReadOnly(key));
  EXPECT_THROW(RegistryWriteValues(key, {{"PasswordCrypt", "41-42"}}), EFCreateError);
  EXPECT_EQ(testsupport::ReadFile(planted), "[DATA]\nServer=Data Source=/elsewhere.db\n");
}

// Two writers at once: each read-modify-write happens under the lock, so
// every value of both arrives.
TEST(RegistryWrite, TwoWritersAtOnceLoseNothing) {
  TempDir home;
  ScopedEnv xdg("XDG_CONFIG_HOME", home.Path());
  const std::string key = "\\Software\\VELK\\Importdgepc\\DATA\\";
  constexpr int kValues = 40;
  // Every call is a complete read-modify-write of the same file. The prefix keeps the names of the
  // two threads apart, so neither overwrites the other's values on purpose and a lost update shows
  // up as a missing name.
  auto writer = [&key](const std::string& prefix) {
    for (int i = 0; i < kValues; ++i)
      RegistryWriteValues(key, {{prefix + std::to_string(i), std::to_string(i)}});
  };
  std::thread a(writer, "A");
  std::thread b(writer, "B");
  // Both threads must have ended before the store is opened for checking; they also use key by
  // reference.
  a.join();
  b.join();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(key));
  // An absent value reads as an empty string, which never equals a number, so lost and wrong
  // values are both counted.
  int missing = 0;
  for (const char* prefix : {"A", "B"})
    for (int i = 0; i < kValues; ++i)
      if (reg.ReadString(prefix + std::to_string(i)) != std::to_string(i)) ++missing;
  EXPECT_EQ(missing, 0);
}

TEST(CommandLine, ArgumentsBecomeEntries) {
  // The first argument is the program path and is skipped. "stray" has no switch before it to
  // belong to and is dropped, whereas "Origin" follows /Destination=My and is joined to it with a
  // blank, as happens when a value with blanks is not quoted.
  std::vector<std::string> args = {"/usr/bin/importdgepc",
                                   "stray",
                                   "/Source=/home/me/export.txt",
                                   "--AutoStart=Y",
                                   "/Destination=My",
                                   "Origin",
                                   "--help",
                                   "/?",
                                   "/[DATA].Server=K\xC3\xA4se"};
  // The pointers lead into the strings of args, so args must not change while argv is in use.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  SetCommandLineArguments(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(CommandLineEntries(), (std::vector<std::string>{"Source=/home/me/export.txt",
                                                            "AutoStart=Y", "Destination=My Origin",
                                                            "help", "?", "[DATA].Server=K\xE4se"}));
  // The text is rebuilt from the entries, each with a "/" in front, so --AutoStart=Y comes back as
  // /AutoStart=Y.
  EXPECT_EQ(CommandLineText(),
            "/Source=/home/me/export.txt/AutoStart=Y/Destination=My Origin/help/?"
            "/[DATA].Server=K\xE4se");
  // The entries are state of the whole process; clearing them keeps them out of later tests.
  SetCommandLineEntries({});
  EXPECT_TRUE(CommandLineEntries().empty());
}
