#pragma once
// The syntax of a DGE-PC export as the importer reads it: blocks separated by
// lines that are exactly "@", lines made of a two-character tag, a separator
// and a value text, and the fields of the three block types. Pure functions on
// Windows-1252 text; the importer decides what to do with the values.

#include <string>
#include <string_view>
#include <vector>

#include "uFiles.h"
#include "uLocale.h"

namespace dgepc {

// First two characters of a line (fewer when it is shorter).
std::string_view Tag(std::string_view line);
// The value text: from the fourth character on (the third is skipped).
std::string_view Value(std::string_view line);

// The lines of an export, kept compact: one text and where each line starts.
// (A 60 MB export has some three million lines; a string each would take more
// memory than the text itself.) Each line in the text is followed by its line
// end (CR LF, LF or CR; the last line may have none), so a file that needs no
// conversion is kept as it was read, without a copy.
class TLineList {
 public:
  // Where the lines start; in 2 MiB pages when large, as it is filled at once.
  using TStarts = std::vector<size_t, TLargePageAllocator<size_t>>;
  // The lines of text that begin at starts, in order (bytes before the first
  // start, a byte order mark, belong to no line).
  void Assign(std::string text, TStarts starts);
  void Reserve(size_t bytes, size_t lines);
  // Appends a line (which holds no CR or LF).
  void Add(std::string_view line);
  size_t size() const { return FStarts.size(); }
  bool empty() const { return FStarts.empty(); }
  std::string_view operator[](size_t i) const {
    const size_t start = FStarts[i];
    size_t end = i + 1 < FStarts.size() ? FStarts[i + 1] : FText.size();
    // A line holds no CR or LF, so the ones at its end are its line end.
    if (end > start && FText[end - 1] == '\n') --end;
    if (end > start && FText[end - 1] == '\r') --end;
    return std::string_view(FText).substr(start, end - start);
  }
  // The memory it holds, in bytes.
  size_t Capacity() const { return FText.capacity() + FStarts.capacity() * sizeof(size_t); }

 private:
  std::string FText;
  TStarts FStarts;
};

// One block of the file: the lines [First, Last) of the line list.
struct TBlockRange {
  size_t First = 0;
  size_t Last = 0;
};
// Cuts the lines into blocks. A block ends before a line that is exactly "@" or
// at the end; the first line of a block is always taken, also when it is "@".
std::vector<TBlockRange> CutBlocks(const std::vector<std::string>& lines);
std::vector<TBlockRange> CutBlocks(const TLineList& lines);

// The settings the export's numbers are read with: the regional ones, with
// the decimal separator replaced when separator is "," or "."; empty takes
// the file's own separator, and the regional one only when it has none. Raises Exception with a
// German message for any other text. fileSeparator (FileDecimalSeparator) decides when separator is
// empty.
TFormatSettings ExportNumberFormat(std::string_view separator, const TFormatSettings& regional,
                                   char fileSeparator = 0);

// The 1-based number of the line that holds the first NUL byte of the file's
// bytes (lines end at CR LF, LF or CR), 0 when there is none.
size_t NulLine(std::string_view bytes);

// How the file's bytes are read: Windows-1252 as DGE-PC writes it, or UTF-8
// (a file re-saved by an editor or converted); Auto decides by the bytes.
enum class TExportEncoding { Auto, Cp1252, Utf8 };
// The value of the switch Encoding: empty or "auto", "cp1252", "utf-8" (letter
// case ignored; "windows-1252" and "utf8" too). Raises Exception with a
// German message for any other text.
TExportEncoding ExportEncoding(std::string_view value);
// Auto's decision: true for bytes that begin with a UTF-8 byte order mark, or
// that are valid UTF-8 and hold at least one non-ASCII sequence.
bool IsUtf8Export(std::string_view bytes);

// The lines of the file in Windows-1252, cut as the line list cuts them.
struct TExportText {
  TLineList Lines;
  bool Utf8 = false;  // read as UTF-8
  // 1-based numbers of the lines holding a character that Windows-1252 has
  // not (stored as "?"), or, in a file forced to UTF-8, a byte that is no
  // UTF-8.
  std::vector<size_t> LossyLines;
};
// Takes the bytes: a file that needs no conversion becomes the line list as
// it is.
TExportText DecodeExport(std::string bytes, TExportEncoding encoding);

// The decimal separator the file's numbers use ("," or "."): the one of the
// first GP value, nutrient value or ingredient amount that has one; 0 when no
// number has one.
char FileDecimalSeparator(const std::vector<std::string>& lines);
char FileDecimalSeparator(const TLineList& lines);

// Every "_" replaced by a blank.
std::string Underscores(std::string_view s);

// The text for a message: whole when short, else its beginning and "...", so
// that a line of a megabyte does not become a message of a megabyte.
std::string Excerpt(std::string_view s);

// A nutrient line of a food block: code, one blank, value, "_", unit.
struct TNutrientLine {
  std::string Code;
  double Value = 0;
  std::string Unit;
};
// Raises EConvertError with a German message naming the line when the value
// text does not have that shape or the value is no number.
TNutrientLine ParseNutrientLine(std::string_view value, const TFormatSettings& fs);

// Line 2 of a food block: the name (text before the first blank, "_" kept) and
// the optional GP value text (after the first blank).
struct TFoodNameLine {
  std::string Name;
  bool HasGP = false;
  std::string GPText;
};
TFoodNameLine ParseFoodNameLine(std::string_view value);

// A "bz" line: portions (1 when the first word is no integer) and the name
// (after the first blank, "_" as blank; the whole text without a blank).
struct TRecipeHeader {
  int Portions = 0;
  std::string Name;
};
TRecipeHeader ParseRecipeHeader(std::string_view value);

// A "zt" line: first and second blank-separated token (empty when missing).
struct TIngredientLine {
  std::string Code;
  std::string Amount;
};
TIngredientLine ParseIngredientLine(std::string_view value);

}  // namespace dgepc
