/*
 * Carries out the --create-db command, from finding its argument to the exit code.
 * CreateDbArgument tells an absent command (nullopt) from one without a file name (empty string),
 * and RunCreateDB turns down unusable names before CreateNutritionDatabase hands the built-in
 * schema and the nutrient rows to CreateSQLiteDatabase. Messages are composed in Windows-1252 and
 * converted to UTF-8 only for printing.
 */
#include "uCreateDB.h"

#include <sys/stat.h>

#include <cstdio>

#include "uAnsi.h"
#include "uFiles.h"
#include "uNutritionData.h"
#include "uSQLiteCreate.h"

namespace {

// The rows of the nutrient list: code, name, unit; the header line skipped.
TSQLiteTableRows NutrientRows() {
  TSQLiteTableRows rows{"katnaehrwert", {"naehrwertcd", "bezeichnung", "dimensioncd"}, {}};
  const std::string_view list = NutrientList();
  size_t start = list.find('\n');
  // start stands on the newline before the line to read. With newlines at 10 and 17, the six
  // characters from 11 on are taken; a newline at the very end of the list starts no further line.
  while (start != std::string_view::npos && start + 1 < list.size()) {
    const size_t end = list.find('\n', start + 1);
    std::string line(list.substr(start + 1, end == std::string_view::npos ? end : end - start - 1));
    start = end;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> columns;
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
      columns.push_back(line.substr(from, tab - from));
    columns.push_back(line.substr(from));
    // Two tabs make three columns; a line with any other number of them, such as a blank one, is
    // skipped.
    if (columns.size() == 3) rows.Rows.push_back(std::move(columns));
  }
  return rows;
}

bool PathTaken(const std::string& path) {
  struct stat st {};
  // lstat looks at a symbolic link itself, so a link whose target is gone also counts as taken.
  return ::lstat(ToSystemPath(path).c_str(), &st) == 0;
}

void PrintError(const std::string& ansi) {
  std::fprintf(stderr, "%s\n", AnsiToUtf8(ansi).c_str());
}

}  // namespace

void CreateNutritionDatabase(const std::string& path) {
  CreateSQLiteDatabase(path, std::string(NutritionSchemaSQLite()), {NutrientRows()});
}

std::optional<std::string> CreateDbArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    const std::string arg = argv[i];
    // Taken from the arguments themselves: an absolute FILE begins with "/"
    // and would start an entry of its own among the switches.
    if (AnsiSameText(arg, "--create-db"))
      return i + 1 < argc && argv[i + 1] ? ExternalToAnsi(argv[i + 1]) : std::string();
    if (arg.size() >= 12 && AnsiSameText(arg.substr(0, 12), "--create-db="))
      return ExternalToAnsi(arg.substr(12));
  }
  return std::nullopt;
}

int RunCreateDB(const std::string& file) {
  if (Trim(file).empty()) {
    PrintError(
        "Nach --create-db fehlt der Name der neuen Datenbankdatei. Aufruf: importdgepc "
        "--create-db DATEI");
    return 2;
  }
  const std::string path = ExpandFileName(file);
  // The first test catches neu/ even when no such folder exists, the second an existing folder
  // named without the slash. Both come before PathTaken, which would report a folder as an
  // existing file.
  if (ExtractFileName(file).empty() || DirectoryExists(path)) {
    PrintError(IncludeTrailingPathDelimiter(path) +
               " ist ein Ordner; --create-db braucht den Namen der neuen Datenbankdatei, z. B. " +
               IncludeTrailingPathDelimiter(path) + "naehrwerte.db.");
    return 2;
  }
  if (PathTaken(path)) {
    PrintError("Die Datei " + path + " existiert bereits.");
    return 2;
  }
  try {
    CreateNutritionDatabase(path);
  } catch (const std::exception& e) {
    PrintError("Die Datenbank " + path + " konnte nicht angelegt werden: " + e.what());
    return 2;
  }
  std::fprintf(stdout, "%s\n", AnsiToUtf8("Datenbank angelegt: " + path).c_str());
  return 0;
}
