#include "uDGEPCFile.h"

#include "uAnsi.h"
#include "uException.h"

namespace dgepc {

std::string_view Tag(std::string_view line) {
  return line.substr(0, 2);
}

std::string_view Value(std::string_view line) {
  return line.size() > 3 ? line.substr(3) : std::string_view();
}

std::vector<TBlockRange> CutBlocks(const std::vector<std::string>& lines) {
  std::vector<TBlockRange> blocks;
  size_t i = 0;
  const size_t n = lines.size();
  while (i < n) {
    TBlockRange b;
    b.First = i;
    do {
      ++i;
    } while (i < n && lines[i] != "@");
    b.Last = i;
    blocks.push_back(b);
    ++i;  // past the "@" line
  }
  return blocks;
}

TFormatSettings ExportNumberFormat(std::string_view separator, const TFormatSettings& regional) {
  TFormatSettings fs = regional;
  if (separator.empty()) return fs;
  if (separator != "," && separator != ".")
    throw Exception(
        "Der Schalter DecimalSeparator erlaubt nur \",\" oder \".\" (leer: das "
        "Dezimaltrennzeichen der Regionaleinstellungen), nicht \"" +
        Excerpt(separator) + "\".");
  fs.DecimalSeparator = separator[0];
  return fs;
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
