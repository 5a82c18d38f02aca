/*
 * Feeds raw bytes to the program's parsers and converters and throws TFuzzFinding when a result
 * breaks a rule. The rules relate output to input (lengths, prefixes, round trips, first match
 * wins), since random input has no expected output to compare with. Where an input needs a choice,
 * its first byte makes it: the mode for switches and SQL, the key length for the cipher. Some
 * checks accept an Exception as a proper refusal and catch it; elsewhere it leaves the entry
 * point. FuzzTargets pairs each entry point with its name.
 */
#include "FuzzEntries.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <string_view>

#include "uAnsi.h"
#include "uCommandLine.h"
#include "uCryptDecrypt.h"
#include "uDGEPCFile.h"
#include "uException.h"
#include "uIniFile.h"
#include "uLocale.h"
#include "uSQLTokens.h"
#include "uSQLiteDialect.h"
#include "uStringList.h"
#include "uSwitchSources.h"

namespace fuzz {

namespace {

void Check(bool condition, const std::string& what) {
  if (!condition) throw TFuzzFinding(what);
}

// A view of the caller's buffer, not a copy: it may hold NUL bytes and is valid only as long as
// the data.
std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// ---------------------------------------------------------------- export

void CheckNutrientLine(std::string_view value, const TFormatSettings& fs) {
  dgepc::TNutrientLine n;
  try {
    n = dgepc::ParseNutrientLine(value, fs);
  } catch (const Exception&) {
    return;  // a line that does not fit is the importer's error to report
  }
  Check(n.Code.find(' ') == std::string::npos && n.Code.find('_') == std::string::npos,
        "nutrient code with a blank or _");
  Check(std::isfinite(n.Value), "nutrient value not finite");
  // Code and unit must be the very beginning and end of the line, so parsing may cut the text but
  // not alter it.
  Check(value.substr(0, n.Code.size()) == n.Code, "nutrient code is not the line's beginning");
  Check(value.size() >= n.Unit.size() && value.substr(value.size() - n.Unit.size()) == n.Unit,
        "unit is not the line's end");
}

// Checks each line of one block according to the block's type, the tag of its first line. The
// range must not be empty, as that line is read at once; ExportFile checks this before the call.
void CheckBlock(const std::vector<std::string>& lines, dgepc::TBlockRange b) {
  const std::string type(dgepc::Tag(lines[b.First]));
  TFormatSettings comma, point;
  comma.DecimalSeparator = ',';
  point.DecimalSeparator = '.';
  for (size_t i = b.First; i < b.Last; ++i) {
    const std::string& line = lines[i];
    const std::string_view tag = dgepc::Tag(line);
    const std::string_view value = dgepc::Value(line);
    Check(tag.size() <= 2 && tag == std::string_view(line).substr(0, tag.size()), "tag");
    // The value starts at the fourth character: "bz Brot" has the tag "bz" and the value "Brot". A
    // line of three characters or fewer has an empty value.
    Check(value.size() == (line.size() > 3 ? line.size() - 3 : 0), "value text");
    const size_t nr = i - b.First;  // 0: the block's first line
    if (type == "ER" && nr == 1) {
      dgepc::TFoodNameLine n = dgepc::ParseFoodNameLine(value);
      Check(n.Name.find(' ') == std::string::npos, "food name with a blank");
      // Joining the parts again with one blank must give the whole value, so nothing is lost in
      // the split.
      Check(n.HasGP ? n.Name + " " + n.GPText == value : n.Name == value, "food name line");
      // The number itself is not judged, since the text may be anything; the conversion only has
      // to return.
      double gp;
      (void)TryStrToFloat(n.GPText, gp, comma);
      const std::string name = dgepc::Underscores(n.Name);
      // Underscores are replaced one for one, so the length stays the same.
      Check(name.size() == n.Name.size() && name.find('_') == std::string::npos, "underscores");
    } else if (type == "ER" && nr >= 2) {
      // The same line is read with both decimal separators, as the settings decide which numbers
      // fit.
      CheckNutrientLine(value, comma);
      CheckNutrientLine(value, point);
    } else if (type == "RR" && tag == "bz") {
      dgepc::TRecipeHeader h = dgepc::ParseRecipeHeader(value);
      Check(h.Name.find('_') == std::string::npos && h.Name.size() <= value.size(), "recipe name");
    } else if (type == "RR" && tag == "zt") {
      dgepc::TIngredientLine z = dgepc::ParseIngredientLine(value);
      Check(z.Code.find(' ') == std::string::npos && z.Amount.find(' ') == std::string::npos,
            "ingredient token with a blank");
      Check(z.Amount.empty() || !z.Code.empty(), "amount without code");
      double amount;
      (void)TryStrToFloat(z.Amount, amount, comma);
    } else if (type == "RR" && tag == "an") {
      Check(dgepc::Underscores(value).size() == value.size(), "preparation text");
    }
  }
}

}  // namespace

void ExportFile(const uint8_t* data, size_t size) {
  const std::string_view text = Bytes(data, size);
  TStringList list;
  list.SetText(text);
  const std::vector<std::string>& lines = list.Items();
  // The text counts only up to the first NUL; without one, find gives npos and min falls back to
  // the full size.
  const size_t end = std::min(text.find('\0'), text.size());
  size_t chars = 0;
  for (const std::string& l : lines) {
    Check(l.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
          "line with a line end or NUL");
    chars += l.size();
  }
  // Each line uses up at least one character, its own or its line end, so there are no more lines
  // than characters. "a\nb" has 3 characters and gives 2 lines with 2 characters.
  Check(chars <= end && lines.size() <= end, "more text than the file holds");
  Check(lines.empty() == (end == 0), "an empty text gives no line, any other text one at least");

  const std::vector<dgepc::TBlockRange> blocks = dgepc::CutBlocks(lines);
  // The blocks must cover the lines without gaps, with one "@" line between neighbours. For A, B,
  // @, C they are 0 to 2 and 3 to 4 (end excluded), and expectedFirst goes from 0 to 3 to 5.
  size_t expectedFirst = 0;
  for (const dgepc::TBlockRange& b : blocks) {
    Check(b.First == expectedFirst && b.First < b.Last && b.Last <= lines.size(), "block range");
    // Starts at the second line, so a block may itself begin with "@".
    for (size_t i = b.First + 1; i < b.Last; ++i) Check(lines[i] != "@", "@ line inside a block");
    Check(b.Last == lines.size() || lines[b.Last] == "@", "block ends before a non-@ line");
    CheckBlock(lines, b);
    expectedFirst = b.Last + 1;
  }
  // One past the size if the last block runs to the end, the size itself if a closing "@" follows
  // it.
  Check(expectedFirst >= lines.size(), "lines after the last block");
}

// ---------------------------------------------------------------- switches

namespace {

void CheckEntry(const TParameterEntry& e) {
  Check(AnsiUpperCase(e.Section) == e.Section, "section not upper case");
  Check(Trim(e.Value) == e.Value, "value not trimmed");
}

// The value GetValue must find: that of the first entry of the same section
// and name.
std::string FirstValue(const std::vector<std::string>& entries, const TParameterEntry& key) {
  for (const std::string& entry : entries) {
    if (Trim(entry).empty()) continue;
    TParameterEntry e = TParameter::ParseEntry(entry);
    // An entry named "?" reads as "+", whatever value was parsed from it.
    if (e.Section == key.Section && e.Name == key.Name) return e.Name == "?" ? "+" : e.Value;
  }
  return {};
}

}  // namespace

// An even first byte parses the rest as a single entry; an odd one sends it through the whole
// command line path, from argv to the look-up.
void SwitchEntry(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const std::string_view rest = Bytes(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    CheckEntry(TParameter::ParseEntry(std::string(rest)));
    return;
  }
  std::vector<std::string> args = {"importdgepc"};
  // Each NUL ends an argument, so "a", NUL, NUL, "b" gives "a", an empty argument and "b". An
  // empty rest still gives one empty argument.
  for (size_t i = 0;;) {
    const size_t nul = rest.find('\0', i);
    args.emplace_back(rest.substr(i, nul == std::string_view::npos ? rest.npos : nul - i));
    if (nul == std::string_view::npos) break;
    i = nul + 1;
  }
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not grow or change from here on. The
  // closing null, as in a real argv, is not part of the count.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  SetCommandLineArguments(static_cast<int>(args.size()), argv.data());
  const std::vector<std::string> entries = CommandLineEntries();
  // The entries are shared program state; they are copied out above and cleared here so that one
  // input does not affect the next.
  SetCommandLineEntries({});
  for (const std::string& entry : entries)
    Check(entry.find('\0') == std::string::npos, "entry with a NUL byte");

  TCommandParameter source;
  source.SetCommandLine(entries);
  for (const std::string& entry : entries) {
    if (Trim(entry).empty()) continue;
    const TParameterEntry e = TParameter::ParseEntry(entry);
    CheckEntry(e);
    source.SetName(e.Name);
    source.SetSection(e.Section);
    // With a repeated switch, the later entry must also yield the value of the first.
    Check(source.GetValue() == FirstValue(entries, e), "look-up differs from the first entry");
  }
}

// ---------------------------------------------------------------- cipher

void Decrypt(const uint8_t* data, size_t size) {
  const std::string text(Bytes(data, size));
  TCryptDecrypt cipher;
  try {
    const std::string plain = cipher.Decrypt(text);
    // Cipher text has three characters for each plain byte, less one: 4 bytes come from 11
    // characters. Empty text does not fit the formula and is allowed separately.
    Check(3 * plain.size() == text.size() + 1 || (text.empty() && plain.empty()),
          "plain text length");
  } catch (const Exception&) {
  }
  // Any text survives a round trip, under the default key and under a key
  // taken from the input itself.
  Check(cipher.Decrypt(cipher.Encrypt(text)) == text, "round trip, default key");
  // The key takes 1 to 16 bytes, but no more than there are. A first byte of 33 gives 33 % 16 + 1
  // = 2, and that byte is also part of the key. Only an empty input gives an empty key.
  const size_t cut = std::min<size_t>(size, 1 + (size ? data[0] % 16 : 0));
  const std::string key = text.substr(0, cut), rest = text.substr(cut);
  TCryptDecrypt keyed(key);
  try {
    Check(keyed.Decrypt(keyed.Encrypt(rest)) == rest, "round trip, own key");
    Check(!key.empty() || rest.empty(), "empty key accepted");
  } catch (const Exception&) {
    // A refusal is accepted for the empty key alone; with a key, encrypting and decrypting must
    // not raise.
    Check(key.empty(), "round trip raised with a key");
  }
}

// ---------------------------------------------------------------- SQL bridge

namespace {

std::vector<std::string> Literals(std::string_view sql) {
  std::vector<std::string> r;
  // Quoted names count as well, so a value is found whichever kind of quoted token it is taken
  // for.
  for (const TSQLToken& t : SQLTokenize(sql))
    if (t.Kind == TSQLTokenKind::String || t.Kind == TSQLTokenKind::QuotedName)
      r.emplace_back(t.Text(sql));
  return r;
}

}  // namespace

void SQLiteDialect(const uint8_t* data, size_t size) {
  if (size == 0) {
    Check(TSqlToSQLite("").empty(), "empty statement");
    return;
  }
  const std::string rest(Bytes(data + 1, size - 1));
  switch (data[0] % 3) {
    case 0: {
      // For arbitrary text no translation can be predicted, so only a repeatable result is asked
      // for.
      const std::string out = TSqlToSQLite(rest);
      Check(TSqlToSQLite(rest) == out, "not deterministic");
      break;
    }
    case 1: {
      // A read as the query factory builds it: hint and TOP go, values stay.
      const std::string q = QuotedStr(rest);
      // QuotedStr doubles the quotes in the input, so the value stays one literal. Even if it
      // contains "top 1" or "with (nolock)", the rewriting must leave it alone.
      const std::string out = TSqlToSQLite(
          "select top 1 rezkategorieid from katrezkategorie  with (nolock) Where "
          "(bezeichnung = " +
          q + " )");
      Check(out == "select rezkategorieid from katrezkategorie Where (bezeichnung = " + q +
                       " ) LIMIT 1",
            "read statement: " + out);
      break;
    }
    case 2: {
      // An insert as the importer builds it needs no rewriting at all.
      const std::string q = QuotedStr(rest);
      const std::string in =
          "insert into tbllebensmittel (herkunftcd,lebensmittelcd,bezeichnung) values (" + q + "," +
          q + "," + q + ")";
      Check(TSqlToSQLite(in) == in, "insert statement changed");
      // One literal for each value: a quote inside a value must not end it early.
      Check(Literals(in).size() == 3, "literals of the insert");
      break;
    }
  }
}

// ---------------------------------------------------------------- INI file

namespace {

// A file in memory (no disk traffic per input), reached by its /proc path.
class TMemoryFile {
 public:
  TMemoryFile() {
    FFd = ::memfd_create("fuzz-ini", MFD_CLOEXEC);
    if (FFd < 0) {
      // Without memfd a temporary file takes its place. It is unlinked at once and lives on
      // through the descriptor, so its name is useless and both ways share the /proc path.
      char name[] = "/tmp/fuzz-ini-XXXXXX";
      FFd = ::mkstemp(name);
      FPath = name;
      ::unlink(name);
      FPath.clear();
    }
    if (FPath.empty()) FPath = "/proc/self/fd/" + std::to_string(FFd);
  }
  ~TMemoryFile() { ::close(FFd); }
  const std::string& Write(std::string_view bytes) {
    // Emptied first, or a shorter input would keep the tail of a longer one before it.
    if (::ftruncate(FFd, 0) != 0) throw TFuzzFinding("cannot truncate the memory file");
    size_t done = 0;
    while (done < bytes.size()) {
      // A write may take only part of the bytes, so the loop goes on from done. The explicit
      // offset makes the descriptor's own position irrelevant.
      ssize_t w = ::pwrite(FFd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (w <= 0) throw TFuzzFinding("cannot write the memory file");
      done += static_cast<size_t>(w);
    }
    return FPath;
  }

 private:
  int FFd = -1;
  std::string FPath;
};

}  // namespace

void IniFile(const uint8_t* data, size_t size) {
  // One file serves all calls and is overwritten each time, so calls must not overlap.
  static TMemoryFile file;
  const std::string_view bytes = Bytes(data, size);
  const TIniFile ini(file.Write(bytes));

  // The sections the text names, found the simple way, and the usual ones.
  std::vector<std::string> sections = {"PARAMETERS", "DATA", "MACROS", ""};
  TStringList lines;
  lines.SetText(ExternalToAnsi(bytes));
  for (const std::string& raw : lines.Items()) {
    const std::string line = TrimLeft(raw);
    if (!line.empty() && line[0] == '[') {
      // For "[Data]" the bracket is at 5 and 4 characters are taken. Without a closing bracket the
      // rest of the line is the name.
      const size_t close = line.find(']');
      sections.push_back(
          Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
    }
  }
  for (const std::string& section : sections) {
    const std::vector<std::string> keys = ini.ReadSection(section);
    const std::vector<std::string> values = ini.ReadSectionValues(section);
    // Has to come before the loop, which uses one index for both lists.
    Check(keys.size() == values.size(), "keys and values differ in number");
    Check(keys.empty() || ini.SectionExists(section), "keys of a section that does not exist");
    for (size_t i = 0; i < keys.size(); ++i) {
      Check(!keys[i].empty() && Trim(keys[i]) == keys[i], "key empty or not trimmed");
      // Compares one character more than the key, so that "AB=1" fits the key AB but not the key
      // A.
      Check(values[i].compare(0, keys[i].size() + 1, keys[i] + "=") == 0, "KEY=VALUE line");
      std::string raw;
      Check(ini.ReadRawValue(section, keys[i], raw), "key not found again");
      // The switch source hands these lines to the entry parser.
      CheckEntry(TParameter::ParseEntry(values[i]));
    }
  }
}

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const std::vector<TFuzzTarget>& FuzzTargets() {
  static const std::vector<TFuzzTarget> targets = {{"export", ExportFile},
                                                   {"switch_entry", SwitchEntry},
                                                   {"decrypt", Decrypt},
                                                   {"sqlite_dialect", SQLiteDialect},
                                                   {"ini_file", IniFile}};
  return targets;
}

}  // namespace fuzz
