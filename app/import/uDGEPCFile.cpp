#include "uDGEPCFile.h"

#include <algorithm>

#include "uAnsi.h"
#include "uException.h"
#include "uFiles.h"

namespace dgepc {

std::string_view Tag(std::string_view line) {
  return line.substr(0, 2);
}

std::string_view Value(std::string_view line) {
  return line.size() > 3 ? line.substr(3) : std::string_view();
}

void TLineList::Assign(std::string text, TStarts starts) {
  FText = std::move(text);
  FStarts = std::move(starts);
}

void TLineList::Reserve(size_t bytes, size_t lines) {
  FText.reserve(bytes);
  FStarts.reserve(lines);
}

void TLineList::Add(std::string_view line) {
  FStarts.push_back(FText.size());
  FText.append(line);
  FText += '\n';
}

namespace {

// Hands each block to block(TBlockRange) in order, until it returns false.
template <class TLines, class F>
void ForEachBlock(const TLines& lines, F&& block) {
  size_t i = 0;
  const size_t n = lines.size();
  while (i < n) {
    TBlockRange b;
    b.First = i;
    do {
      ++i;
    } while (i < n && lines[i] != "@");
    b.Last = i;
    if (!block(b)) return;
    ++i;  // past the "@" line
  }
}

template <class TLines>
std::vector<TBlockRange> CutBlocksOf(const TLines& lines) {
  std::vector<TBlockRange> blocks;
  ForEachBlock(lines, [&blocks](const TBlockRange& b) {
    blocks.push_back(b);
    return true;
  });
  return blocks;
}

}  // namespace

std::vector<TBlockRange> CutBlocks(const std::vector<std::string>& lines) {
  return CutBlocksOf(lines);
}

std::vector<TBlockRange> CutBlocks(const TLineList& lines) {
  return CutBlocksOf(lines);
}

TFormatSettings ExportNumberFormat(std::string_view separator, const TFormatSettings& regional,
                                   char fileSeparator) {
  TFormatSettings fs = regional;
  if (separator.empty()) {
    if (fileSeparator != 0) fs.DecimalSeparator = fileSeparator;
    return fs;
  }
  if (separator != "," && separator != ".")
    throw Exception(
        "Der Schalter DecimalSeparator erlaubt nur \",\" oder \".\" (leer: das "
        "Dezimaltrennzeichen der Regionaleinstellungen), nicht \"" +
        Excerpt(separator) + "\".");
  fs.DecimalSeparator = separator[0];
  return fs;
}

namespace {

// Calls line(begin, end, number) for every line of the bytes, cut like the
// line list cuts them: at CR LF, LF or CR; no empty line after the last end.
template <class F>
void ForEachLine(std::string_view bytes, F&& line) {
  size_t i = 0, number = 0;
  const size_t n = bytes.size();
  // The next LF and the next CR at or after i (n for none), each looked for
  // again only once the lines have passed it.
  const auto next = [&](char c, size_t from) {
    const size_t at = bytes.find(c, from);
    return at == std::string_view::npos ? n : at;
  };
  size_t lf = next('\n', 0), cr = next('\r', 0);
  while (i < n) {
    if (lf < i) lf = next('\n', i);
    if (cr < i) cr = next('\r', i);
    size_t e = std::min(lf, cr);
    if (!line(i, e, ++number)) return;
    if (e < n) e += (bytes[e] == '\r' && e + 1 < n && bytes[e + 1] == '\n') ? 2 : 1;
    i = e;
  }
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A number as the export writes it, with a decimal separator: optional sign,
// digits, "," or ".", digits. The separator, or 0.
char NumberSeparator(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  char separator = 0;
  bool digits = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if ((c == ',' || c == '.') && separator == 0) {
      separator = c;
    } else {
      return 0;
    }
  }
  return digits ? separator : 0;
}

}  // namespace

size_t NulLine(std::string_view bytes) {
  const size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return 0;
  size_t found = 0;
  ForEachLine(bytes.substr(0, nul + 1), [&](size_t, size_t, size_t number) {
    found = number;
    return true;
  });
  return found;
}

TExportEncoding ExportEncoding(std::string_view value) {
  const std::string v = AnsiLowerCase(Trim(value));
  if (v.empty() || v == "auto") return TExportEncoding::Auto;
  if (v == "cp1252" || v == "windows-1252") return TExportEncoding::Cp1252;
  if (v == "utf-8" || v == "utf8") return TExportEncoding::Utf8;
  throw Exception("Der Schalter Encoding erlaubt nur auto, cp1252 oder utf-8, nicht \"" +
                  Excerpt(value) + "\".");
}

bool IsUtf8Export(std::string_view bytes) {
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) return true;
  bool nonAscii = false;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) {
      nonAscii = true;
      break;
    }
  return nonAscii && IsValidUtf8(bytes);
}

TExportText DecodeExport(std::string bytes, TExportEncoding encoding) {
  TExportText text;
  text.Utf8 = encoding == TExportEncoding::Utf8 ||
              (encoding == TExportEncoding::Auto && IsUtf8Export(bytes));
  std::string_view all = bytes;
  if (text.Utf8 && all.substr(0, kUtf8Bom.size()) == kUtf8Bom) all.remove_prefix(kUtf8Bom.size());
  const size_t skipped = bytes.size() - all.size();
  // The lines are counted first, so that the starts do not grow by doubling.
  size_t lines = 0;
  ForEachLine(all, [&lines](size_t, size_t, size_t) {
    ++lines;
    return true;
  });
  if (!text.Utf8 || IsAscii(all)) {
    // Windows-1252 (or ASCII) as it is: the bytes become the line list.
    TLineList::TStarts starts;
    starts.reserve(lines);
    ForEachLine(all, [&](size_t begin, size_t, size_t) {
      starts.push_back(skipped + begin);
      return true;
    });
    text.Lines.Assign(std::move(bytes), std::move(starts));
    return text;
  }
  // Windows-1252 takes no more bytes than UTF-8, and every line but the
  // last has a line end there already.
  text.Lines.Reserve(all.size() + 1, lines);
  ForEachLine(all, [&](size_t begin, size_t end, size_t number) {
    const std::string_view line = all.substr(begin, end - begin);
    if (IsAscii(line)) {
      text.Lines.Add(line);
      return true;
    }
    const std::string ansi = Utf8ToAnsi(line);
    // Windows-1252 takes every one of its characters back unchanged, so a
    // line that does not come back held a character it has not.
    if (AnsiToUtf8(ansi) != line) text.LossyLines.push_back(number);
    text.Lines.Add(ansi);
    return true;
  });
  return text;
}

namespace {

// The separator of the block's first number that has one, or 0.
template <class TLines>
char BlockDecimalSeparator(const TLines& lines, const TBlockRange& block) {
  const std::string_view type = Tag(lines[block.First]);
  for (size_t i = block.First; i < block.Last; ++i) {
    const std::string_view value = Value(lines[i]);
    char separator = 0;
    if (type == "ER" && i == block.First + 1) {
      const TFoodNameLine name = ParseFoodNameLine(value);
      if (name.HasGP) separator = NumberSeparator(name.GPText);
    } else if (type == "ER" && i > block.First + 1) {
      const size_t blank = value.find(' ');
      const size_t underscore = value.find('_');
      if (blank != std::string_view::npos && underscore != std::string_view::npos &&
          blank < underscore)
        separator = NumberSeparator(value.substr(blank + 1, underscore - blank - 1));
    } else if (type == "RR" && Tag(lines[i]) == "zt") {
      separator = NumberSeparator(ParseIngredientLine(value).Amount);
    }
    if (separator != 0) return separator;
  }
  return 0;
}

template <class TLines>
char FileDecimalSeparatorOf(const TLines& lines) {
  // Blocks are cut only as far as the first number with a separator.
  char found = 0;
  ForEachBlock(lines, [&](const TBlockRange& block) {
    found = BlockDecimalSeparator(lines, block);
    return found == 0;
  });
  return found;
}

}  // namespace

char FileDecimalSeparator(const std::vector<std::string>& lines) {
  return FileDecimalSeparatorOf(lines);
}

char FileDecimalSeparator(const TLineList& lines) {
  return FileDecimalSeparatorOf(lines);
}

std::string Underscores(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c == '_') c = ' ';
  return r;
}

std::string Excerpt(std::string_view s) {
  constexpr size_t kMax = 100;
  return s.size() <= kMax ? std::string(s) : std::string(s.substr(0, kMax)) + "...";
}

TNutrientLine ParseNutrientLine(std::string_view value, const TFormatSettings& fs) {
  size_t blank = value.find(' ');
  size_t underscore = value.find('_');
  if (blank == std::string_view::npos || underscore == std::string_view::npos || underscore < blank)
    throw EConvertError("N\xE4hrwertzeile hat nicht die Form \"Code Wert_Einheit\": \"" +
                        Excerpt(value) + "\"");
  TNutrientLine line;
  line.Code = std::string(value.substr(0, blank));
  std::string_view number = value.substr(blank + 1, underscore - blank - 1);
  if (!TryStrToFloat(number, line.Value, fs))
    throw EConvertError("'" + Excerpt(number) + "' ist kein g\xFCltiger Zahlenwert (N\xE4hrwert " +
                        line.Code + ")");
  line.Unit = std::string(value.substr(underscore + 1));
  return line;
}

TFoodNameLine ParseFoodNameLine(std::string_view value) {
  TFoodNameLine r;
  size_t blank = value.find(' ');
  if (blank == std::string_view::npos) {
    r.Name = std::string(value);
  } else {
    r.Name = std::string(value.substr(0, blank));
    r.HasGP = true;
    r.GPText = std::string(value.substr(blank + 1));
  }
  return r;
}

TRecipeHeader ParseRecipeHeader(std::string_view value) {
  TRecipeHeader r;
  size_t b = 0;
  while (b < value.size() && value[b] == ' ') ++b;
  size_t e = value.find(' ', b);
  std::string_view word = value.substr(b, e == std::string_view::npos ? value.npos : e - b);
  if (!TryStrToInt(word, r.Portions)) r.Portions = 1;
  size_t firstBlank = value.find(' ');
  r.Name = Underscores(firstBlank == std::string_view::npos ? value : value.substr(firstBlank + 1));
  return r;
}

TIngredientLine ParseIngredientLine(std::string_view value) {
  TIngredientLine r;
  std::string* target[2] = {&r.Code, &r.Amount};
  size_t i = 0;
  for (int k = 0; k < 2; ++k) {
    while (i < value.size() && value[i] == ' ') ++i;
    size_t e = i;
    while (e < value.size() && value[e] != ' ') ++e;
    *target[k] = std::string(value.substr(i, e - i));
    i = e;
  }
  return r;
}

}  // namespace dgepc
