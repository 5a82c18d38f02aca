#pragma once
// The hook for translating forms: an application-wide registry that gives each
// registered form a scanner and runs the action "TranslateForms" on it through
// a translation handler. The program installs no handler and registers no
// form; the interfaces let a translation package plug in.

#include <QWidget>

#include <map>
#include <memory>
#include <string>

#include "FormScanner.h"

// The translation action's handler: a target and a previous language and an
// engine that takes one boolean option.
class TTranslationHandler : public TActionHandler {
 public:
  TTranslationHandler() : TActionHandler("TranslateForms") {}
  virtual void SetEngineOption(bool option) = 0;

  std::string TargetLanguage;
  std::string PreviousLanguage;
};

// Where the translations come from: a dataset with a number of fields, which
// can be told to select a language.
class TLanguageSource {
 public:
  virtual ~TLanguageSource() = default;
  virtual int FieldCount() const = 0;
  virtual void SelectLanguage(const std::string& language) = 0;
};

// Owns its handler and the scanners of the registered forms; the language
// source is borrowed. Forms are identified by their object name, letter case
// ignored.
class TFormularTranslator {
 public:
  TFormularTranslator();
  ~TFormularTranslator();
  TFormularTranslator(const TFormularTranslator&) = delete;
  TFormularTranslator& operator=(const TFormularTranslator&) = delete;

  // Gives the form a scanner and translates it when NeedsTranslation. Without a
  // handler the form is registered untranslated. Ignored when disabled or when
  // a form of that name is registered already.
  void RegisterForm(QWidget* form, TBeforeActionEvent filter = {});
  // Drops the form's scanner; nothing happens for a form not registered.
  void UnregisterForm(QWidget* form);
  bool IsRegistered(QWidget* form) const;
  int FormCount() const { return static_cast<int>(FForms.size()); }
  // The scanner of a registered form, or null.
  TFormScanner* Scanner(QWidget* form) const;

  // The handler's name, empty without a handler.
  std::string HandlerName() const;
  bool NeedsTranslation() const;

  void SetHandler(std::unique_ptr<TTranslationHandler> handler);
  TTranslationHandler* Handler() const { return FHandler.get(); }
  void SetLanguageSource(TLanguageSource* source) { FLanguageSource = source; }
  const std::string& Language() const { return FLanguage; }
  void SetLanguage(std::string language) { FLanguage = std::move(language); }
  const std::string& AppliedLanguage() const { return FAppliedLanguage; }
  bool EngineOption() const { return FEngineOption; }
  void SetEngineOption(bool value) { FEngineOption = value; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { FEnabled = value; }

 private:
  struct TNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  int SourceFieldCount() const;
  void ApplyLanguage();
  static std::string FormName(QWidget* form);

  std::string FLanguage = "Default_DE";
  std::string FAppliedLanguage;
  std::map<std::string, std::unique_ptr<TFormScanner>, TNameLess> FForms;
  bool FEngineOption = true;
  std::unique_ptr<TTranslationHandler> FHandler;
  TLanguageSource* FLanguageSource = nullptr;
  bool FEnabled = true;
};

// The one translator of the process, between InitFormularTranslatorUnit and
// DoneFormularTranslatorUnit; null outside.
extern TFormularTranslator* FormularTranslator;
void InitFormularTranslatorUnit();
void DoneFormularTranslatorUnit();
