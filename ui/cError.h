#pragma once
// The controller of the error dialog and the application's handler of
// unhandled exceptions: every exception that escapes an event handler is shown
// in frmException, one level of its chain at a time.

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cController.h"
#include "uError.h"

class TfrmException;

class TErrorController : public TBaseController {
 public:
  ~TErrorController() override;

  // Shows E in the dialog modally. EAbort is never shown; an exception that is
  // not an EError is shown as one level, class name + ":" + CR LF + message.
  // When showing fails, raises EApplicationError with the shown error inside.
  // While the dialog is already showing (its own save failed), the new error
  // goes to a plain error box instead.
  void HandleError(QObject* sender, const std::exception& e);
  // On every activation: back to the outermost level, centred on the screen.
  void Activate();
  void NextLevel();
  void PreviousLevel();
  void ShowLevel();
  // Appends the error to a log file the user chooses.
  void SaveToLog();
  void UpdateButtons();

  // The log file text of the error shown, as SaveToLog appends it.
  std::string LogText() const;
  const EError* Error() const { return FError; }
  int32_t LevelIndex() const { return FLevelIndex; }

  // Called first by HandleError when set.
  std::function<void(QObject* sender, const std::exception& e)> OnError;
  // Asks for the log file's name; nullopt when the user cancels. The default
  // shows the file dialog; tests replace it.
  std::function<std::optional<std::string>()> AskFileName;

 protected:
  void Created() override;

 private:
  TfrmException* Dialog() const;
  int LevelCount() const;
  std::optional<std::string> AskFileNameByDialog() const;

  const EError* FError = nullptr;
  int32_t FLevelIndex = 0;
};

// Register frmException with the form translator while it shows (false;
// nothing sets it).
extern bool TranslateErrorDialog;

// Start-up: sets TranslateErrorDialog to false and, when a QApplication exists,
// makes frmException, whose controller installs itself as the application's
// exception handler. Shutdown unregisters the dialog from the translator,
// removes the handler and destroys the dialog.
void InitErrorDialogUnit();
void DoneErrorDialogUnit();
