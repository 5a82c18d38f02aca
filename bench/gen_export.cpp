// Writes a synthetic DGE-PC export: seeded and deterministic, Windows-1252,
// CR LF line ends, "," as decimal separator.
//   gen_export OUTFILE FOODS RECIPES [SEED [PREFIX]]
// Foods carry about 40 nutrient lines in mixed units; recipes about 8
// ingredients, a share of whose codes are missing so that the prefix search
// runs; a category every 50 recipes. PREFIX goes in front of every food and
// recipe code, so that exports made with different prefixes share no code
// (prefixes that are not each other's beginning keep the prefix search of
// one export within its own codes); category names are the same for all.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct Nutrient {
  const char* code;
  const char* unit;      // unit the database keeps
  const char* fileUnit;  // unit written to the file
  double scale;          // typical value in the file's unit
};

// Units as the export writes them: macronutrients in g (kept in mg), some
// vitamins and trace elements in mg (kept in µg), the rest as kept.
const Nutrient kNutrients[] = {
    {"ZW", "mg", "mg", 80000},      {"ZE", "mg", "g", 10},         {"ZF", "mg", "g", 8},
    {"ZK", "mg", "g", 30},          {"ZB", "mg", "g", 3},          {"ZM", "mg", "g", 1},
    {"ZO", "mg", "g", 0.5},         {"ZA", "mg", "g", 0.1},        {"GJ", "kJ", "kJ", 800},
    {"GCAL", "kcal", "kcal", 200},  {"GKB", "BE", "BE", 2},        {"GMKO", "mg", "g", 1},
    {"VA", "\xB5g", "mg", 0.2},     {"VAR", "\xB5g", "\xB5g", 50}, {"VAC", "\xB5g", "mg", 1},
    {"VD", "\xB5g", "\xB5g", 2},    {"VE", "\xB5g", "mg", 2},      {"VK", "\xB5g", "\xB5g", 20},
    {"VB1", "\xB5g", "mg", 0.1},    {"VB2", "\xB5g", "mg", 0.2},   {"VB3", "\xB5g", "mg", 3},
    {"VB5", "\xB5g", "mg", 0.5},    {"VB6", "\xB5g", "mg", 0.2},   {"VB7", "\xB5g", "\xB5g", 5},
    {"VB9G", "\xB5g", "\xB5g", 40}, {"VB12", "\xB5g", "\xB5g", 1}, {"VC", "mg", "mg", 15},
    {"MNA", "mg", "g", 0.3},        {"MK", "mg", "mg", 300},       {"MCA", "mg", "mg", 80},
    {"MMG", "mg", "mg", 30},        {"MP", "mg", "mg", 150},       {"MCL", "mg", "mg", 100},
    {"MFE", "\xB5g", "mg", 2},      {"MZN", "\xB5g", "mg", 1.5},   {"MCU", "\xB5g", "\xB5g", 100},
    {"MMN", "\xB5g", "mg", 0.3},    {"MJ", "\xB5g", "\xB5g", 5},   {"KMT", "mg", "g", 2},
    {"KMF", "mg", "g", 2},          {"KDS", "mg", "g", 3},         {"FS", "mg", "g", 2},
    {"FU", "mg", "g", 2},           {"FP", "mg", "g", 1},          {"FC", "mg", "mg", 30},
};

const char* const kWords[] = {"Apfel",    "Birne",   "Kartoffel", "Karotte", "Zwiebel", "Brot",
                              "K\xE4se",  "Milch",   "Quark",     "Reis",    "Nudeln",  "Huhn",
                              "Rind",     "Lachs",   "Erbsen",    "Bohnen",  "Tomate",  "Gurke",
                              "M\xFCsli", "Joghurt", "Spinat",    "Linsen",  "Hafer",   "Wei\xDF"};
const char* const kStates[] = {"roh", "gekocht", "gebraten", "ged\xFCnstet", "getrocknet", "TK"};

std::string Number(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s(buf);
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

std::string FoodCode(const std::string& prefix, int i) {
  static const char letters[] = "BCEFGHKMNPQSTUVW";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%06d", letters[i % 16], 100000 + i / 16 * 7);
  return prefix + buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: gen_export OUTFILE FOODS RECIPES [SEED [PREFIX]]\n");
    return 2;
  }
  const int foods = std::atoi(argv[2]);
  const int recipes = std::atoi(argv[3]);
  std::mt19937 rng(argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 4711u);
  const std::string prefix = argc > 5 ? argv[5] : "";
  auto uniform = [&](double a, double b) {
    return std::uniform_real_distribution<double>(a, b)(rng);
  };
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  auto line = [&](const std::string& s) {
    std::fputs(s.c_str(), out);
    std::fputs("\r\n", out);
  };
  std::vector<std::string> codes;
  codes.reserve(static_cast<size_t>(foods));
  const int nutrientCount = sizeof kNutrients / sizeof kNutrients[0];
  for (int i = 0; i < foods; ++i) {
    std::string code = FoodCode(prefix, i);
    codes.push_back(code);
    line("ER " + code);
    std::string name =
        std::string(kWords[pick(24)]) + "_" + kStates[pick(6)] + "_" + std::to_string(i);
    if (pick(4) != 0) name += " " + Number(uniform(5, 300), pick(2));
    line("na " + name);
    // About 40 of the nutrients, in the list's order; some foods lack energy or water.
    for (int k = 0; k < nutrientCount; ++k) {
      const Nutrient& n = kNutrients[k];
      if (pick(100) < 10) continue;
      const std::string code(n.code);
      if ((code == "GJ" || code == "GCAL" || code == "ZW") && pick(3) == 0) continue;
      line("nw " + code + " " + Number(uniform(0.01, 2) * n.scale, 3) + "_" + n.fileUnit);
    }
    line("@");
  }
  for (int r = 0; r < recipes; ++r) {
    if (r % 50 == 0) {
      line("RG " + std::to_string(r / 50 + 1));
      line("rg Kategorie " + std::to_string(r / 50 + 1));
      line("@");
    }
    char code[16];
    std::snprintf(code, sizeof code, "R%06d", r + 1);
    line("RR " + prefix + code);
    line("bz " + std::to_string(1 + pick(8)) + " Rezept_" + kWords[pick(24)] + "_" +
         std::to_string(r));
    line("an Alle_Zutaten_vorbereiten_und_" + std::string(kStates[pick(6)]) + "_zubereiten.");
    line("an Abschmecken_und_servieren.");
    const int ingredients = 6 + pick(5);
    for (int k = 0; k < ingredients; ++k) {
      std::string ingredient =
          codes.empty() ? std::string("X000000")
                        : codes[static_cast<size_t>(pick(static_cast<int>(codes.size())))];
      // About 5 % unknown codes: most resolve by the prefix search, some not.
      int miss = pick(100);
      if (miss < 4)
        ingredient.back() = static_cast<char>('1' + pick(8));
      else if (miss < 5)
        ingredient = prefix + "Z" + ingredient.substr(prefix.size() + 1);
      line("zt " + ingredient + " " + Number(uniform(1, 500), pick(2)));
    }
    line("@");
  }
  std::fclose(out);
  return 0;
}
