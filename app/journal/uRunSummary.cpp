/*
 * Joins the run's eight counters into the single summary line that TImportDGEPC::ShowSummary shows
 * and reports, with a prefix of its own for a dry run.
 */
#include "uRunSummary.h"

#include "uAnsi.h"

std::string TRunSummary::Text() const {
  return "Zusammenfassung: Kategorien neu " + IntToStr(CategoriesNew) + ", Lebensmittel neu " +
         IntToStr(FoodsNew) + ", vorhanden " + IntToStr(FoodsExisting) + ", Rezepte neu " +
         IntToStr(RecipesNew) + ", ersetzt " + IntToStr(RecipesReplaced) + ", Zutaten " +
         IntToStr(Ingredients) + ", nicht gefunden " + IntToStr(NotFound) + ", Probleme " +
         IntToStr(Problems);
}
