#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uException.h"
#include "uFiles.h"
#include "uStringList.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(StringList, SplitsAtEveryLineEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"lf", "a\nb", {"a", "b"}},
      {"cr", "a\rb\r", {"a", "b"}},
      {"mixed empty lines", "a\r\n\r\nb\n\nc", {"a", "", "b", "", "c"}},
      {"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
      {"nul ends text", std::string("a\nb\0c\nd", 7), {"a", "b"}},
      {"empty", "", {}},
      {"blanks kept", " @ \r\n@", {" @ ", "@"}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(l.Items(), c.lines) << c.name;
  }
}

TEST(StringList, NameValueAccessIgnoresCase) {
  TStringList l;
  l.Add("nothing");
  l.Add("B123=B12");
  l.Add("b123=other");
  l.Add("X=");
  EXPECT_EQ(l.IndexOfName("b123"), 1);
  EXPECT_EQ(l.Values("B123"), "B12");
  EXPECT_EQ(l.IndexOfName("nothing"), -1);
  EXPECT_EQ(l.IndexOfName("X"), 3);
  EXPECT_EQ(l.Values("X"), "");
  l.SetValue("b123", "X99 <<-- unbekannte Ersetzung");
  EXPECT_EQ(l[1], "b123=X99 <<-- unbekannte Ersetzung");
  l.SetValue("NEW", "1");
  EXPECT_EQ(l[4], "NEW=1");
  EXPECT_EQ(l.Text(),
            "nothing\r\nb123=X99 <<-- unbekannte Ersetzung\r\nb123=other\r\nX=\r\nNEW=1\r\n");
}

TEST(StringList, FilesRoundTripAndMissingFileRaises) {
  TempDir dir;
  TStringList l;
  l.Add("A=\xB5g");
  l.SaveToFile(dir.File("x.mis"));
  TStringList r;
  r.LoadFromFile(dir.File("x.mis"));
  EXPECT_EQ(r.Items(), l.Items());
  EXPECT_THROW(r.LoadFromFile(dir.File("missing.txt")), EFOpenError);
  EXPECT_THROW(r.LoadFromFile(dir.Path()), EFOpenError);
}

TEST(Files, PathParts) {
  struct Case {
    const char* path;
    const char* ext;
    const char* changed;
  };
  const Case cases[] = {
      {"/opt/tools/import", "", "/opt/tools/import.err"},
      {"/opt/tools/import.exe", ".exe", "/opt/tools/import.err"},
      {"/logs/run.txt", ".txt", "/logs/run.err"},
      {"/a.b/run", "", "/a.b/run.err"},
      {"run.x.y", ".y", "run.x.err"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(ChangeFileExt(c.path, ".err"), c.changed) << c.path;
  }
  EXPECT_EQ(ExtractFilePath("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(ExtractFilePath("c.txt"), "");
}

TEST(Files, AppendCreatesAndAppends) {
  TempDir dir;
  std::string f = dir.File("M\xFCller.log");  // non-ASCII name crosses as UTF-8
  EXPECT_TRUE(AppendToFile(f, "a\r\n"));
  EXPECT_TRUE(AppendToFile(f, "b\r\n"));
  EXPECT_EQ(testsupport::ReadFile(dir.File("M\xC3\xBCller.log")), "a\r\nb\r\n");
  EXPECT_FALSE(AppendToFile(dir.File("no/such/dir/x"), "a"));
}

// A packaged program's report files go to the user's state directory, also
// for root, who could write beside it; a program in a folder of its own keeps
// them beside it.
TEST(Files, SideFilesOfAnInstalledProgramGoToTheStateDirectory) {
  TempDir state, own;
  testsupport::ScopedEnv xdg("XDG_STATE_HOME", state.Path());
  const std::string oldExe = Application().ExeName();
  const std::string oldTitle = Application().Title();
  struct Case {
    std::string exe;
    std::string sideDir;
  };
  const Case cases[] = {
      {"/usr/bin/importdgepc", state.File("importdgepc/")},
      {"/opt/velk/bin/importdgepc", state.File("importdgepc/")},
      {own.File("importdgepc"), own.Path()},
  };
  for (const Case& c : cases) {
    Application().SetExeName(c.exe);
    EXPECT_EQ(SideFileDirectory(), c.sideDir) << c.exe;
  }
  Application().SetExeName(oldExe);
  Application().SetTitle(oldTitle);
  EXPECT_FALSE(IsSystemDirectory("/usrlocal/bin/"));
  EXPECT_FALSE(IsSystemDirectory("/home/me/build/usr/bin/"));
}

TEST(Application, DefaultTitleFromProgramName) {
  EXPECT_EQ(TApplication::DefaultTitle("/usr/bin/importdgepc"), "Importdgepc");
  EXPECT_EQ(TApplication::DefaultTitle("/x/IMPORT.tool.exe"), "Import");
}
