#pragma once
// What a run wrote, counted as the database got it: a block counts once its
// transaction is committed.

#include <string>

struct TRunSummary {
  int CategoriesNew = 0;
  int FoodsNew = 0;
  int FoodsExisting = 0;  // food blocks skipped: the code existed already
  int RecipesNew = 0;
  int RecipesReplaced = 0;
  int Ingredients = 0;  // ingredient rows written
  int NotFound = 0;     // ingredient lines not written
  int Problems = 0;     // problems reported; an error that ended the run counts once
  // "Zusammenfassung: Kategorien neu A, Lebensmittel neu B, vorhanden C,
  // Rezepte neu D, ersetzt E, Zutaten F, nicht gefunden G, Probleme H"
  std::string Text() const;
};
