#pragma once
// The platform's message dialog builder: a modal dialog with an icon for its
// kind, the text and one button per requested kind, all with the platform's
// English captions. Callers translate the captions afterwards by their text.
// Needs a QApplication.

#include <QDialog>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

class QLabel;
class QPushButton;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum class TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp
};

// A set of button kinds.
class TMsgDlgButtons {
 public:
  TMsgDlgButtons() = default;
  TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (TMsgDlgBtn b : buttons) Include(b);
  }
  void Include(TMsgDlgBtn b) { FBits |= Bit(b); }
  bool Contains(TMsgDlgBtn b) const { return (FBits & Bit(b)) != 0; }
  bool Empty() const { return FBits == 0; }
  bool operator==(const TMsgDlgButtons&) const = default;

 private:
  static uint32_t Bit(TMsgDlgBtn b) { return 1u << static_cast<int>(b); }
  uint32_t FBits = 0;
};

// Modal results of the platform's buttons.
enum TModalResult : int32_t {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10
};

// The platform's caption of a button kind ("&Yes", "OK", "N&o to All" ...), its
// modal result (mrNone for help, which does not close the dialog) and the
// object name of its button ("Yes", "OK", "NoToAll" ...).
std::string ButtonCaption(TMsgDlgBtn b);
int32_t ButtonModalResult(TMsgDlgBtn b);
std::string ButtonName(TMsgDlgBtn b);
// The platform's caption of a dialog kind: "Warning", "Error", "Information",
// "Confirm", and the application's title for the custom kind.
std::string DialogKindCaption(TMsgDlgType kind);

// The dialog made by CreateMessageDialog. Its children, in this order: the
// icon label "Image" (not for the custom kind), the text label "Message", then
// the buttons in the order of TMsgDlgBtn. Enter presses the default button
// (OK, else Yes, else Retry); Escape and closing the window press the cancel
// button (Cancel, else No, else OK) or give mrCancel when there is none.
class TMessageForm : public QDialog {
  Q_OBJECT
 public:
  explicit TMessageForm(QWidget* parent = nullptr);

  int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(int32_t value) { FHelpContext = value; }
  // Shows the dialog modally; the modal result of the button pressed.
  int32_t ShowModal();
  void reject() override;

 private:
  friend std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string&, TMsgDlgType,
                                                           TMsgDlgButtons);
  int32_t FHelpContext = 0;
  QPushButton* FCancelButton = nullptr;
};

// Builds the dialog (text in Windows-1252). The caller owns it.
std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& msg, TMsgDlgType kind,
                                                  TMsgDlgButtons buttons);
