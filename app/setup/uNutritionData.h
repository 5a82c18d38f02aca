#pragma once
// The nutrition database that --create-db makes, built into the program so
// that it needs no file beside it: the schema in SQLite form
// (data/schema.sqlite.sql) and the nutrient list (data/nutrients.tsv: a
// header line, then code, name and unit separated by tabs, UTF-8).

#include <string_view>

std::string_view NutritionSchemaSQLite();
std::string_view NutrientList();
