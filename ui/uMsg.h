#pragma once
// The framework's message box service: builds the platform's message dialog,
// gives its buttons and caption German texts, centres it over the active
// window, scales it by the switch "Scale" (percent, unless "ScaleDialogs" is
// not "Y") and shows it modally.
//
// Without a QApplication (an unattended run) no dialog is made: ShowDialog
// writes the caption and text to standard error and to the headless sink, and
// returns DefaultResult, or mrOk when DefaultResult is 0.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "uMsgDialog.h"

// Remembered answers, keyed by dialog id. Nothing in the program attaches one.
class TAnswerStore {
 public:
  virtual ~TAnswerStore() = default;
  virtual std::string ReadAnswer(int32_t dialogId) = 0;
  virtual void WriteAnswer(int32_t dialogId, const std::string& answer) = 0;
};

// The answer store is borrowed.
class TMessageController {
 public:
  TMessageController();
  virtual ~TMessageController();

  // Builds, prepares and shows the dialog; the modal result of the button
  // pressed, or a remembered answer. A help context other than 0 adds the help
  // button; a dialog id of 0 or more takes part in the answer store.
  int32_t ShowDialog(const std::string& msg, TMsgDlgType kind, TMsgDlgButtons buttons,
                     int32_t dialogId = -1, int32_t helpContext = 0, int32_t defaultResult = 0);
  // A warning with one OK button; returns once the user closed it.
  void ShowWarning(const std::string& msg, int32_t dialogId = -1, int32_t helpContext = 0,
                   int32_t defaultResult = 0);

  // Scales the dialog by ScalePercent()/100 when "ScaleDialogs" is "Y" (the default).
  static void ScaleDialog(QWidget* dialog);
  // Centres form over reference (the whole screen when null); failures are ignored.
  static void CenterOver(QWidget* form, QWidget* reference);
  // Replaces the captions of the dialog's buttons and of the dialog by their
  // German texts; captions that match no entry become empty.
  static void TranslateDialog(QWidget* dialog);
  // The German text for a platform caption, empty when there is none.
  static std::string TranslateCaption(const std::string& caption);
  // Adds the check box "Diese Meldung nicht mehr anzeigen" (object name
  // "cbDontShowAgain") at the bottom and centres the buttons.
  static void AddDontShowAgain(QWidget* dialog);
  // Lines the form's push buttons up, 5 pixels apart, centred horizontally.
  static void CenterButtons(QWidget* form);

  TAnswerStore* AnswerStore() const { return FAnswerStore; }
  void SetAnswerStore(TAnswerStore* store) { FAnswerStore = store; }

  // Receives the text of every dialog that a run without a QApplication could
  // not show (besides standard error), so the program can put it into its
  // report files.
  using THeadlessSink = std::function<void(const std::string& text, TMsgDlgType kind)>;
  void SetHeadlessSink(THeadlessSink sink) { FHeadlessSink = std::move(sink); }

  // For tests: called with each dialog once it is shown modally (from inside
  // its modal loop); the hook must close it, for example by clicking a button.
  using TShowHook = std::function<void(TMessageForm& dialog)>;
  void SetShowHook(TShowHook hook) { FShowHook = std::move(hook); }
  // For tests: the next dialog is built and prepared but not shown, and
  // ShowDialog returns result.
  void SetNextAnswer(int32_t result) { FNextAnswer = result; }

 protected:
  // Shows the prepared dialog modally; the modal result.
  virtual int32_t Execute(TMessageForm& dialog);
  // Reports a dialog that cannot be shown; the result to use.
  virtual int32_t ShowHeadless(const std::string& msg, TMsgDlgType kind, int32_t defaultResult);

 private:
  std::optional<int32_t> RememberedAnswer(int32_t dialogId, int32_t defaultResult);

  TAnswerStore* FAnswerStore = nullptr;
  THeadlessSink FHeadlessSink;
  TShowHook FShowHook;
  std::optional<int32_t> FNextAnswer;
};

// The switch "Scale" (section "Parameters", default 100) in percent, for every
// scaled dialog. A value that is no integer or lies outside 50 to 400 counts as
// 100 (0 would shrink a modal dialog to nothing); GlobalLog is told once.
int ScalePercent();

// Made by InitMessageUnit, freed by DoneMessageUnit; null outside.
extern TMessageController* MessageController;
// Register message dialogs with the form translator (false; nothing sets it).
extern bool TranslateDialogs;
void InitMessageUnit();
void DoneMessageUnit();
