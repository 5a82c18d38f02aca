/*
 * Keeps one scanner per registered form and runs the translation action through it. RegisterForm
 * creates the scanner, lends it the shared handler and translates at once if NeedsTranslation
 * agrees; UnregisterForm undoes this. The translator owns handler and scanners, so wherever a
 * handler or scanner goes away, the scanners are first made to let go of the handler.
 */
#include "uFormularTranslator.h"

#include "uAnsi.h"

TFormularTranslator* FormularTranslator = nullptr;

bool TFormularTranslator::TNameLess::operator()(const std::string& a, const std::string& b) const {
  // Names that differ only in letter case compare equal and so share one map entry.
  return AnsiCompareText(a, b) < 0;
}

TFormularTranslator::TFormularTranslator() = default;

TFormularTranslator::~TFormularTranslator() {
  // The scanners hold the handler without owning it; take it back from them
  // before either is destroyed, so it is freed once.
  for (auto& [name, scanner] : FForms) scanner->RemoveHandler("TranslateForms");
  FForms.clear();
  FHandler.reset();
}

std::string TFormularTranslator::FormName(QWidget* form) {
  return QStringToAnsi(form->objectName());
}

int TFormularTranslator::SourceFieldCount() const {
  return FLanguageSource ? FLanguageSource->FieldCount() : 0;
}

std::string TFormularTranslator::HandlerName() const {
  return FHandler ? FHandler->Name : std::string();
}

// A source with more than two fields needs no translation until some language has been applied,
// and then only if the language differs from it. With two fields or fewer, or no source, a form is
// translated even when the language is unchanged, because each new form starts untranslated.
bool TFormularTranslator::NeedsTranslation() const {
  if (!FHandler || FLanguage.empty()) return false;
  if (FAppliedLanguage.empty() && SourceFieldCount() > 2) return false;
  if (FLanguage != FAppliedLanguage) return FEnabled;
  return SourceFieldCount() <= 2 && FEnabled;
}

// No source counts as 0 fields: the language is recorded but nothing is selected. Only a source
// with exactly one field is told to switch.
void TFormularTranslator::ApplyLanguage() {
  const int fields = SourceFieldCount();
  if (fields > 2) return;
  FAppliedLanguage = FLanguage;
  if (fields == 1 && FLanguageSource) FLanguageSource->SelectLanguage(FLanguage);
}

void TFormularTranslator::RegisterForm(QWidget* form, TBeforeActionEvent filter) {
  if (!form || !FEnabled) return;
  const std::string name = FormName(form);
  if (FForms.count(name)) return;
  TFormScanner* scanner =
      FForms.emplace(name, std::make_unique<TFormScanner>(form)).first->second.get();
  // Registration works with "Default_DE" in place of the current language, which is put back on
  // both the normal and the exception path.
  const std::string savedLanguage = FLanguage;
  FLanguage = "Default_DE";
  try {
    // The scanner holds the handler until UnregisterForm takes it back.
    scanner->AddHandler(FHandler.get());
    scanner->OnBeforeAction = std::move(filter);
    if (NeedsTranslation()) {
      ApplyLanguage();
      FHandler->SetEngineOption(FEngineOption);
      FHandler->TargetLanguage = FLanguage;
      FHandler->PreviousLanguage = FAppliedLanguage;
      scanner->DoSpecificAction("TranslateForms");
    }
  } catch (...) {
    FLanguage = savedLanguage;
    throw;
  }
  FLanguage = savedLanguage;
}

void TFormularTranslator::UnregisterForm(QWidget* form) {
  if (!form || !FEnabled) return;
  // The lookup goes by object name, so the name must still be the one used at registration.
  auto it = FForms.find(FormName(form));
  if (it == FForms.end()) return;
  it->second->OnBeforeAction = nullptr;
  it->second->RemoveHandler("TranslateForms");
  FForms.erase(it);
}

bool TFormularTranslator::IsRegistered(QWidget* form) const {
  return form && FForms.count(FormName(form)) > 0;
}

TFormScanner* TFormularTranslator::Scanner(QWidget* form) const {
  if (!form) return nullptr;
  auto it = FForms.find(FormName(form));
  return it == FForms.end() ? nullptr : it->second.get();
}

void TFormularTranslator::SetHandler(std::unique_ptr<TTranslationHandler> handler) {
  // Registered scanners still hold the old handler: take it back first.
  for (auto& [name, scanner] : FForms) scanner->RemoveHandler("TranslateForms");
  // The assignment frees the old handler, so no scanner may hold it by now.
  FHandler = std::move(handler);
  for (auto& [name, scanner] : FForms) scanner->AddHandler(FHandler.get());
}

void InitFormularTranslatorUnit() {
  if (!FormularTranslator) FormularTranslator = new TFormularTranslator();
}

void DoneFormularTranslatorUnit() {
  delete FormularTranslator;
  FormularTranslator = nullptr;
}
