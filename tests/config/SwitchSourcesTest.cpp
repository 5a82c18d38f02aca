/*
 * Covers how settings are looked up in the command line, INI files and the per-user store, and how
 * the text found is converted. The sources are used alike: set a name and a section, then call
 * GetValue, which gives an empty string when nothing matches. The command line cases first check
 * how a single entry is split, since the lookup depends on the section and name found there.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "uException.h"
#include "uSwitchSources.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(EntryParser, ReadsSectionNameAndValue) {
  struct Case {
    const char* entry;
    const char* section;
    const char* name;
    const char* value;
  };
  // Section and name come out trimmed and in upper case, and an entry without a section belongs to
  // PARAMETERS. The first "=" separates name and value, so "A=b=c" gives "b=c". Without one, a
  // trailing "+" or "-" is the value: "REGOFF+" means the same as "REGOFF=+".
  const Case cases[] = {
      {"AutoStart=Y", "PARAMETERS", "AUTOSTART", "Y"},
      {"Source=C:\\data\\x.txt", "PARAMETERS", "SOURCE", "C:\\data\\x.txt"},
      {"  Source =  C:\\my data\\x.txt  ", "PARAMETERS", "SOURCE", "C:\\my data\\x.txt"},
      {"Source=/home/me/export.txt", "PARAMETERS", "SOURCE", "/home/me/export.txt"},
      {"A=b=c", "PARAMETERS", "A", "b=c"},
      {"my name = v", "PARAMETERS", "MY NAME", "v"},
      {"REGOFF+", "PARAMETERS", "REGOFF", "+"},
      {"REGOFF-", "PARAMETERS", "REGOFF", "-"},
      {"REGOFF=+", "PARAMETERS", "REGOFF", "+"},
      {"Flag +", "PARAMETERS", "FLAG", "+"},
      {"REGOFF", "PARAMETERS", "REGOFF", ""},
      {"Dir=-x", "PARAMETERS", "DIR", "-x"},
      {"[DATA].Server=srv", "DATA", "SERVER", "srv"},
      {"[ data ].Server=srv", "DATA", "SERVER", "srv"},
      {"[DATA]", "DATA", "", ""},
      // A "]" without a leading "[" names a section taken from the text after "[".
      {"x=[DATA]", "DATA", "X", "[DATA]"},
      {"Path=a]b", "", "PATH", "a]b"},
      // A leading "+", "-" or "=" is part of the name; the value starts after
      // as many characters as the name has.
      {"+x=1", "PARAMETERS", "+X", "1"},
      {"=x", "PARAMETERS", "=X", ""},
      {"?", "PARAMETERS", "?", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TParameterEntry e = TParameter::ParseEntry(c.entry);
    EXPECT_EQ(e.Section, c.section);
    EXPECT_EQ(e.Name, c.name);
    EXPECT_EQ(e.Value, c.value);
  }
}

TEST(EntryParser, FirstMatchInSectionWins) {
  TCommandParameter cmd;
  cmd.SetCommandLine({"AutoStart=Y", "Source=C:\\data\\x.txt", "source=second", "[DATA].Source=d",
                      "+Hidden=1", "Path=a]b"});
  auto ask = [&](const char* name, const char* section) {
    cmd.SetName(name);
    cmd.SetSection(section);
    return cmd.GetValue();
  };
  EXPECT_EQ(ask("autostart", "PARAMETERS"), "Y");
  EXPECT_EQ(ask("SOURCE", "parameters"), "C:\\data\\x.txt");
  EXPECT_EQ(ask("Source", "Data"), "d");
  EXPECT_EQ(ask("AutoStart", "DATA"), "");
  // The leading "+" is part of the stored name, so "Hidden" does not match it.
  EXPECT_EQ(ask("Hidden", "PARAMETERS"), "");
  // The "]" in its value gave this entry an empty section, so it is not found under PARAMETERS.
  EXPECT_EQ(ask("Path", "PARAMETERS"), "");
  EXPECT_EQ(ask("?", "PARAMETERS"), "");

  cmd.SetCommandLine({"?=no", "X=1"});
  // For "?" only its presence counts: the answer is "+" whatever value was given. The new list has
  // also replaced the earlier entries completely.
  EXPECT_EQ(ask("?", "PARAMETERS"), "+");
  EXPECT_EQ(ask("X", "PARAMETERS"), "1");
  EXPECT_EQ(cmd.GetParameterText(), "/?=no/X=1");
}

TEST(ValueHolders, Conversions) {
  // Only an exact "+" or an empty text is true. The text is not trimmed, so even " +" is false.
  for (const char* off : {"-", "yes", "on", "1", "Y", "++", " +"}) {
    SCOPED_TRACE(off);
    EXPECT_FALSE(TBasisParameter(off).AsBoolean());
  }
  EXPECT_TRUE(TBasisParameter("+").AsBoolean());
  EXPECT_TRUE(TBasisParameter("").AsBoolean());

  EXPECT_EQ(TBasisParameter("12").AsInteger(), 12);
  EXPECT_DOUBLE_EQ(TBasisParameter("1.5").AsFloat(), 1.5);
  const std::string prefix = "Format des Abschnittes und Parameters ist ung\xFCltig:";
  try {
    TBasisParameter("12a").AsInteger();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), prefix + "'12a' is not a valid integer value");
  }
  try {
    TBasisParameter("x").AsFloat();
    FAIL() << "no error";
  } catch (const Exception& e) {
    // rfind with position 0 can match only at the very start, so this checks the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message();
  }

  // This holder ignores the text it is given. Its AsBoolean is false, although an empty
  // TBasisParameter is true.
  TNULLParameter null("abc");
  EXPECT_EQ(null.AsString(), "");
  EXPECT_EQ(null.AsInteger(), 0);
  EXPECT_EQ(null.AsFloat(), 0.0);
  EXPECT_FALSE(null.AsBoolean());
}

TEST(IniSource, ReadsSectionByKeyAndResetsSection) {
  TempDir dir;
  TINIParameter app(dir.File("importdgepc"));
  EXPECT_EQ(app.IniPath(), dir.Path());
  EXPECT_EQ(app.IniFile(), "importdgepc.ini");
  // An existing extension is replaced by .ini; a name without one just gets it appended.
  EXPECT_EQ(TINIParameter("/opt/x/prog.exe").IniFile(), "prog.ini");
  EXPECT_EQ(TINIParameter("/opt/x/COMMONS").FileName(), "/opt/x/COMMONS.ini");

  auto ask = [&](const char* name, const char* section) {
    app.SetName(name);
    app.SetSection(section);
    std::string v = app.GetValue();
    // Each GetValue sets the section back to PARAMETERS, so a caller must set any other section
    // again before every read.
    EXPECT_EQ(app.Section(), "PARAMETERS");
    return v;
  };
  EXPECT_EQ(ask("Source", "PARAMETERS"), "");  // no file yet

  // The file is created after app was made and had already been asked once, so the reads below
  // also show that its earlier absence is not remembered.
  WriteFile(dir.File("importdgepc.ini"),
            "[Parameters]\nSource=/home/me/export.txt\nREGOFF=+\nsource=second\n"
            "[DATA]\nServer = db1 \n[MACROS]\nA=%B%\n");
  EXPECT_EQ(ask("source", "PARAMETERS"), "/home/me/export.txt");
  EXPECT_EQ(ask("REGOFF", "PARAMETERS"), "+");
  EXPECT_EQ(ask("Server", "data"), "db1");
  EXPECT_EQ(ask("Server", "PARAMETERS"), "");
  EXPECT_EQ(ask("A", "MACROS"), "%B%");
  // An empty section finds nothing; it does not fall back to PARAMETERS.
  EXPECT_EQ(ask("Source", ""), "");
}

TEST(RegistrySource, ReadsValueExactlyAsStored) {
  TempDir home;
  ScopedEnv xdg("XDG_CONFIG_HOME", home.Path());
  std::filesystem::create_directories(home.File("VELK"));
  WriteFile(home.File("VELK/Importdgepc.conf"),
            "[PARAMETERS]\nREGOFF==+\nSpaced= x \nPlain=+\n[data]\nServer=db1\n");

  TRegistryParameter reg;
  reg.SetRootKey("\\Software\\VELK\\Importdgepc\\");
  auto ask = [&](const char* name, const char* section) {
    reg.SetName(name);
    reg.SetSection(section);
    return reg.GetValue();
  };
  // Only the first "=" separates, so the second belongs to the value and "=+" is returned, not
  // "+".
  EXPECT_EQ(ask("REGOFF", "PARAMETERS"), "=+");
  EXPECT_EQ(ask("spaced", "PARAMETERS"), " x ");
  EXPECT_EQ(ask("Plain", "PARAMETERS"), "+");
  EXPECT_EQ(ask("Server", "DATA"), "db1");
  EXPECT_EQ(ask("Missing", "PARAMETERS"), "");
  EXPECT_EQ(ask("Server", "MACROS"), "");
  EXPECT_EQ(ask("Plain", ""), "");

  // A new root key takes effect on the next read. It leads to VELK/Other.conf, which does not
  // exist, so the value found before is gone.
  reg.SetRootKey("\\Software\\VELK\\Other\\");
  EXPECT_EQ(ask("Plain", "PARAMETERS"), "");
}
