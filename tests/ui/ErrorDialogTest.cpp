/*
 * Drives the real error dialog with errors raised in click handlers, in event handlers and by
 * direct calls, and compares what it shows. The call that reports an error returns only after the
 * dialog has closed, so a test first queues a callback with WhileShown and then raises; the
 * callback runs inside the dialog's own event loop, reads or clicks, and the dialog is closed
 * after it. The fixture starts the switches, translator, dialog and message units in that order
 * and ends them in reverse. The dialog is reached through the global frmException.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "SwitchSupport.h"
#include "TestSupport.h"
#include "cError.h"
#include "fError.h"
#include "uAnsi.h"
#include "uError.h"
#include "uException.h"
#include "uFormularTranslator.h"
#include "uGuiApplication.h"
#include "uLocale.h"
#include "uMsg.h"

using guitest::WaitFor;
using testsupport::TempDir;

namespace {

// What the dialog shows.
struct State {
  // Text and Level hold ANSI bytes, so expected texts write an umlaut as a single byte, as in
  // "ung\xFCltig".
  std::string Text;
  std::string Level;
  bool Previous;
  bool Next;
  bool Details;
  bool ScrollBar;
  bool operator==(const State&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints the fields of a State
// when a comparison fails.
std::ostream& operator<<(std::ostream& os, const State& s) {
  return os << "{\"" << s.Text << "\", level " << s.Level << ", prev " << s.Previous << ", next "
            << s.Next << ", details " << s.Details << ", scroll " << s.ScrollBar << "}";
}

State Read(TfrmException& d) {
  // The values follow the order of State's members. The scroll bar is judged by its policy, not by
  // whether it is painted.
  return {QStringToAnsi(d.mlError->toPlainText()),
          QStringToAnsi(d.lblLevelNumber->text()),
          d.pbPrevious->isEnabled(),
          d.pbNext->isEnabled(),
          d.cbDetails->isEnabled(),
          d.mlError->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn};
}

void Click(QAbstractButton* b) {
  // Sends mouse press and release events instead of calling click(), so the button reacts along
  // the same path as for a user.
  QTest::mouseClick(b, Qt::LeftButton);
}

// Runs fn on the dialog once it is shown and active, then closes it.
void WhileShown(std::function<void(TfrmException&)> fn) {
  // The zero timer fires once an event loop runs, which here is the dialog's own. fn is copied
  // into the lambda, but what it captures by reference must live until the dialog has closed.
  QTimer::singleShot(0, [fn] {
    if (!WaitFor([] { return frmException->isVisible() && frmException->isActiveWindow(); })) {
      ADD_FAILURE() << "the error dialog did not show";
    } else {
      fn(*frmException);
    }
    // Runs after a failed wait too, because the raising call would otherwise never return. The
    // visibility check covers an fn that has closed the dialog itself, as the Escape test does.
    if (frmException->isVisible()) Click(frmException->pbClose);
  });
}

// A window whose button's click handler raises, as a form of the program would.
class RaisingWindow {
 public:
  explicit RaisingWindow(std::function<void()> raise) {
    // The window is the button's parent and deletes it, so the raw pointer needs no cleanup.
    button = new QPushButton("Start", &window);
    button->setObjectName("pbStart");
    button->setGeometry(10, 10, 80, 25);
    // The raising function runs through GuardedCall, with the button as its object, because Qt
    // does not support exceptions that leave a slot through its signal code.
    QObject::connect(button, &QPushButton::clicked, button,
                     [this, raise] { GuardedCall(button, raise); });
    window.resize(200, 100);
    window.show();
  }
  void ClickStart() { Click(button); }
  QWidget window;
  QPushButton* button;
};

// Builds a chain by wrapping each caught error in the next. Level 1 is the database error with two
// sub-errors, level 2 "Datenbank nicht erreichbar" and level 3, the outermost, "Import
// abgebrochen".
[[noreturn]] void ThrowThreeLevels() {
  try {
    try {
      throw EDBEngineError("Connection failure",
                           {"[FreeTDS][SQL Server]Login failed for user 'sa'.",
                            "[FreeTDS][SQL Server]Native error 18456"});
    } catch (const std::exception& e) {
      RaiseError(&e, "Datenbank nicht erreichbar");
    }
  } catch (const std::exception& e) {
    RaiseError(&e, "Import abgebrochen");
  }
}

class ErrorDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    FSwitches = std::make_unique<guitest::SwitchUnit>();
    InitFormularTranslatorUnit();
    InitErrorDialogUnit();
    InitMessageUnit();
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use
    // frmException without a check.
    ASSERT_NE(frmException, nullptr);
  }
  void TearDown() override {
    DoneMessageUnit();
    DoneErrorDialogUnit();
    DoneFormularTranslatorUnit();
    FSwitches.reset();
  }
  std::unique_ptr<guitest::SwitchUnit> FSwitches;
  // Looks the controller up at each call, since the dialog unit is started anew for each test and
  // once more within the last one.
  TErrorController& Controller() { return *frmException->Controller(); }
};

}  // namespace

TEST_F(ErrorDialog, LayoutCaptionsAndNames) {
  TfrmException& d = *frmException;
  EXPECT_EQ(d.objectName(), "frmException");
  EXPECT_EQ(d.windowTitle(), "Fehler");
  EXPECT_EQ(d.size(), QSize(328, 164));
  // Captions are ANSI bytes, and a null caption is not compared. Two literals are split after the
  // hex escape because the next letter is a hex digit too: in one piece, "\xE4chster" would be
  // read as the escape \xE4c.
  const struct {
    const char* Name;
    QRect Geometry;
    const char* Caption;
  } table[] = {
      {"img", {8, 8, 32, 32}, nullptr},
      {"mlError", {56, 8, 257, 65}, nullptr},
      {"cbDetails", {9, 82, 97, 17}, "Details anzeigen"},
      {"lblLevelText", {248, 82, 34, 13}, "Ebene:"},
      {"lblLevelNumber", {296, 82, 21, 13}, "0"},
      {"pbPrevious", {9, 103, 100, 25}, "&Vorheriger"},
      {"pbNext",
       {113, 103, 100, 25},
       "&N\xE4"
       "chster"},
      {"pbClose",
       {217, 103, 100, 25},
       "&Schlie\xDF"
       "en"},
      {"pbSave", {9, 135, 100, 25}, "S&peichern"},
  };
  for (const auto& row : table) {
    auto* w = d.findChild<QWidget*>(row.Name);
    ASSERT_NE(w, nullptr) << row.Name;
    // A caption wider than its control in this font widens the control to the right.
    EXPECT_EQ(w->pos(), row.Geometry.topLeft()) << row.Name;
    EXPECT_EQ(w->height(), row.Geometry.height()) << row.Name;
    EXPECT_GE(w->width(), row.Geometry.width()) << row.Name;
    // The push buttons, the memo, the image and the level number must have exactly the width in
    // the table. That leaves cbDetails and lblLevelText, which may be wider but must at least fit
    // their caption.
    const bool fixedWidth =
        qobject_cast<QPushButton*>(w) || w == d.mlError || w == d.img || w == d.lblLevelNumber;
    if (fixedWidth) {
      EXPECT_EQ(w->width(), row.Geometry.width()) << row.Name;
    } else {
      EXPECT_GE(w->width(), w->sizeHint().width()) << row.Name;
    }
    if (!row.Caption) continue;
    QString text;
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    // QAbstractButton covers the check box as well as the push buttons.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    EXPECT_EQ(QStringToAnsi(text), row.Caption) << row.Name;
  }
  EXPECT_FALSE(d.img->pixmap().isNull());
  EXPECT_TRUE(d.mlError->isReadOnly());
  EXPECT_EQ(d.mlError->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(d.mlError->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(d.lblLevelNumber->alignment() & Qt::AlignRight);
  EXPECT_TRUE(d.pbClose->isDefault());
  EXPECT_TRUE(TGuiApplication::HasExceptionHandler());
}

TEST_F(ErrorDialog, ThreeLevelsAreBrowsedWithTheNavigationButtons) {
  RaisingWindow w(ThrowThreeLevels);
  std::vector<State> states;
  std::string shot;
  WhileShown([&](TfrmException& d) {
    states.push_back(Read(d));  // opens at the outermost level
    Click(d.pbPrevious);
    states.push_back(Read(d));
    Click(d.pbPrevious);
    states.push_back(Read(d));
    Click(d.cbDetails);  // the database error's sub-errors
    states.push_back(Read(d));
    shot = guitest::SaveScreenshot(&d, "error_dialog_details");
    Click(d.pbNext);
    states.push_back(Read(d));
    Click(d.pbNext);
    states.push_back(Read(d));
    EXPECT_EQ(QApplication::focusWidget(), d.pbClose);
  });
  w.ClickStart();
  // One entry per Read: levels 3, 2 and 1, level 1 with details, then 2 and 3 again. Previous is
  // off at level 1 and next at level 3. The details box is enabled only at level 1, the one error
  // with sub-errors, and stepping up to level 2 shows the plain message again although the box was
  // ticked.
  const std::vector<State> expected = {
      {"Import abgebrochen", "3", true, false, false, false},
      {"Datenbank nicht erreichbar", "2", true, true, false, false},
      {"EDBEngineError: Connection failure", "1", false, true, true, false},
      {"EDBEngineError: Connection failure\nDetails:\n"
       "[FreeTDS][SQL Server]Login failed for user 'sa'.\n"
       "[FreeTDS][SQL Server]Native error 18456",
       "1", false, true, true, false},
      {"Datenbank nicht erreichbar", "2", true, true, false, false},
      {"Import abgebrochen", "3", true, false, false, false},
  };
  EXPECT_EQ(states, expected);
  EXPECT_TRUE(testsupport::Exists(shot));
  EXPECT_FALSE(frmException->isVisible());
  EXPECT_EQ(Controller().Error(), nullptr);  // the error is not kept past the call
}

TEST_F(ErrorDialog, NonApplicationErrorFromAClickIsOneLevelWithItsClassName) {
  RaisingWindow w([] { throw EConvertError("'abc' is not a valid integer value"); });
  std::optional<State> state;
  std::string shot;
  WhileShown([&](TfrmException& d) {
    state = Read(d);
    shot = guitest::SaveScreenshot(&d, "error_dialog");
  });
  w.ClickStart();
  ASSERT_TRUE(state);
  // An error that stands alone has its message on a line below the class name. At the bottom of a
  // chain both share one line, as "EConvertError: x" does in the test of two levels.
  EXPECT_EQ(*state, (State{"EConvertError:\n'abc' is not a valid integer value", "1", false, false,
                           false, false}));
  // The program goes on: the window still handles events.
  bool ran = false;
  // A timer that still fires shows that the event loop survived the exception.
  QTimer::singleShot(0, [&] { ran = true; });
  EXPECT_TRUE(WaitFor([&] { return ran; }));
  EXPECT_TRUE(w.window.isVisible());
}

namespace {
class TRaisingObject : public QObject {
 protected:
  // Throws straight out of an event handler with no GuardedCall around it, so the error has to be
  // caught further up, where the event is delivered.
  void customEvent(QEvent*) override { throw std::runtime_error("out of range"); }
};
}  // namespace

TEST_F(ErrorDialog, ExceptionEscapingAnyEventHandlerIsCaughtByTheApplication) {
  TRaisingObject object;
  std::optional<State> state;
  QObject* sender = nullptr;
  Controller().OnError = [&](QObject* s, const std::exception&) { sender = s; };
  WhileShown([&](TfrmException& d) { state = Read(d); });
  QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
  // Delivers the event at once and returns after the dialog has closed, so state and sender are
  // set by the next line.
  QCoreApplication::sendPostedEvents(&object);
  ASSERT_TRUE(state);
  // The object reported as the sender is the receiver of the event whose handler threw.
  EXPECT_EQ(sender, &object);
  EXPECT_EQ(state->Text, ExceptionClassName(std::runtime_error("")) + ":\nout of range");
  // The hook captures a local by reference and must not outlive it.
  Controller().OnError = nullptr;
}

TEST_F(ErrorDialog, OneAndTwoLevelErrors) {
  // RaiseError(none, ...): one level, both navigation buttons off.
  std::optional<State> state;
  bool closedByEscape = false;
  WhileShown([&](TfrmException& d) {
    state = Read(d);
    QTest::keyClick(&d, Qt::Key_Escape);
    // Read before WhileShown gets to its own close click, so it is Escape alone that has closed
    // the dialog.
    closedByEscape = !d.isVisible();
  });
  try {
    RaiseError(nullptr, "Transaction in Progress");
  } catch (const std::exception& e) {
    // Called directly, without a sender and without a window that raises.
    Controller().HandleError(nullptr, e);
  }
  EXPECT_EQ(*state, (State{"Transaction in Progress", "1", false, false, false, false}));
  EXPECT_TRUE(closedByEscape);

  // Wrapping an EConvertError: level 2, and level 1 below it.
  std::vector<State> states;
  WhileShown([&](TfrmException& d) {
    states.push_back(Read(d));
    Click(d.pbPrevious);
    states.push_back(Read(d));
  });
  try {
    try {
      throw EConvertError("x");
    } catch (const std::exception& e) {
      RaiseError(&e, "Wert ung\xFCltig");
    }
  } catch (const std::exception& e) {
    Controller().HandleError(nullptr, e);
  }
  EXPECT_EQ(states, (std::vector<State>{{"Wert ung\xFCltig", "2", true, false, false, false},
                                        {"EConvertError: x", "1", false, true, false, false}}));
}

TEST_F(ErrorDialog, ScrollBarFromSixMemoLinesOn) {
  // Five lines and six lines lie on either side of the limit.
  const struct {
    std::string Message;
    bool ScrollBar;
  } table[] = {{"1\r\n2\r\n3\r\n4\r\n5", false}, {"1\r\n2\r\n3\r\n4\r\n5\r\n6", true}};
  for (const auto& row : table) {
    std::optional<State> state;
    WhileShown([&](TfrmException& d) { state = Read(d); });
    Controller().HandleError(nullptr, EError(row.Message));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->ScrollBar, row.ScrollBar) << row.Message;
    // The memo gives its text back with LF alone, so the CR LF pairs of the message are folded
    // before comparing.
    EXPECT_EQ(state->Text, std::regex_replace(row.Message, std::regex("\r\n"), "\n"));
  }
}

TEST_F(ErrorDialog, ReactivationReturnsToTheOutermostLevel) {
  std::vector<std::string> levels;
  WhileShown([&](TfrmException& d) {
    Click(d.pbPrevious);
    Click(d.pbPrevious);
    levels.push_back(QStringToAnsi(d.lblLevelNumber->text()));
    // The events are sent by hand, so the result does not hang on a window manager moving the
    // focus. Two clicks lead from level 3 to level 1, and the activation leads back to 3.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&d, &deactivate);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&d, &activate);
    levels.push_back(QStringToAnsi(d.lblLevelNumber->text()));
  });
  try {
    ThrowThreeLevels();
  } catch (const std::exception& e) {
    Controller().HandleError(nullptr, e);
  }
  EXPECT_EQ(levels, (std::vector<std::string>{"1", "3"}));
}

TEST_F(ErrorDialog, ActivationCentresOnTheScreenAndResetsTheCursor) {
  // Stands for a long operation that is interrupted by an error while the wait cursor is on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QPoint pos;
  bool cursorReset = false;
  WhileShown([&](TfrmException& d) {
    // Position and cursor are taken while the dialog is open; the callback runs only once it is
    // active.
    pos = d.pos();
    cursorReset = QApplication::overrideCursor() == nullptr;
  });
  Controller().HandleError(nullptr, EError("x"));
  const QRect screen = frmException->screen()->geometry();
  const QSize size = frmException->frameGeometry().size();
  // Centred by the outer frame on the full screen geometry: a frame of 328 by 164 on a screen of
  // 1920 by 1080 would sit at (796, 458).
  EXPECT_EQ(pos,
            QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2));
  EXPECT_TRUE(cursorReset);
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

TEST_F(ErrorDialog, SilentAbortIsNeverShown) {
  bool called = false;
  Controller().OnError = [&](QObject*, const std::exception&) { called = true; };
  RaisingWindow w([] { throw EAbort("Operation aborted"); });
  w.ClickStart();  // would wait on the dialog if it showed
  // OnError is called for an abort as well; only the dialog is left out. Without this check the
  // test would also pass if the error never arrived.
  EXPECT_TRUE(called);
  EXPECT_FALSE(frmException->isVisible());
  Controller().OnError = nullptr;
}

TEST_F(ErrorDialog, SavingTwiceAppendsTwoBlocks) {
  // Locals are destroyed in reverse order, so this destructor runs after the ScopedEnv below has
  // restored LC_ALL. The format settings are then read again from the original locale, even when
  // an assertion leaves the test early.
  struct ReloadOnExit {
    ~ReloadOnExit() { ReloadFormatSettings(); }
  } reloadOnExit;
  testsupport::ScopedEnv locale("LC_ALL", "de_DE");
  ReloadFormatSettings();
  TempDir dir;
  const std::string file = dir.File("fehler.log");
  int asked = 0;
  // Stands in for the file dialog. The first two calls give the same file, so the second save has
  // to append; the third gives no name, as a cancelled dialog would.
  Controller().AskFileName = [&]() -> std::optional<std::string> {
    ++asked;
    return asked == 3 ? std::nullopt : std::optional<std::string>(file);
  };
  WhileShown([&](TfrmException& d) {
    Click(d.pbSave);
    Click(d.pbPrevious);  // saving does not depend on the level shown
    Click(d.pbSave);
    Click(d.pbSave);  // cancelled
  });
  try {
    ThrowThreeLevels();
  } catch (const std::exception& e) {
    Controller().HandleError(nullptr, e);
  }
  EXPECT_EQ(asked, 3);
  // The innermost level comes first and sub-errors are indented by two spaces. The two wrapping
  // messages are written without a line end, so in the expected text "---" follows directly on
  // "erreichbar".
  const std::string body =
      "---\r\nEDBEngineError: Connection failure\r\n"
      "  Details:\r\n"
      "  [FreeTDS][SQL Server]Login failed for user 'sa'.\r\n"
      "  [FreeTDS][SQL Server]Native error 18456\r\n"
      "---\r\nDatenbank nicht erreichbar"
      "---\r\nImport abgebrochen";
  // German short date and long time.
  const std::string date = R"(\d{2}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2})";
  const std::string text = testsupport::ReadFile(file);
  EXPECT_EQ(text.substr(0, 2), "\r\n");  // a new file begins with an empty line
  // Split at the date lines and compare each block byte for byte.
  std::vector<std::string> blocks;
  std::regex dateLine("\r\n" + date + ":\r\n");
  // Index -1 yields the text between the matches. As the file starts with a date line, two saves
  // give three pieces: "", body and body.
  for (std::sregex_token_iterator it(text.begin(), text.end(), dateLine, -1), end; it != end; ++it)
    blocks.push_back(*it);
  ASSERT_EQ(blocks.size(), 3u) << text;  // "" before the first date line
  EXPECT_EQ(blocks[0], "");
  EXPECT_EQ(blocks[1], body);
  EXPECT_EQ(blocks[2], body);
}

TEST_F(ErrorDialog, FailedSaveShowsItsOwnErrorAndKeepsTheDialog) {
  Controller().AskFileName = [] {
    // The directory does not exist, so creating the file fails.
    return std::optional<std::string>("/nonexistent-directory/fehler.log");
  };
  std::string boxText;
  // The hook takes the user's place at the message box: it notes the text and ends the box with
  // OK, so the save click can return.
  MessageController->SetShowHook([&](TMessageForm& box) {
    boxText = QStringToAnsi(box.findChild<QLabel*>("Message")->text());
    box.done(mrOk);
  });
  std::optional<State> after;
  WhileShown([&](TfrmException& d) {
    Click(d.pbSave);
    // Read after the message box has gone: the dialog must still show the error it was opened for,
    // not the one from saving.
    after = Read(d);
  });
  Controller().HandleError(nullptr, EError("Der Import ist fehlgeschlagen"));
  EXPECT_EQ(boxText, "Cannot create file \"/nonexistent-directory/fehler.log\"");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Text, "Der Import ist fehlgeschlagen");
}

TEST_F(ErrorDialog, RegisteredWithTheTranslatorOnlyWhenAsked) {
  bool registered = true;
  // Asked while the dialog is open; registered starts as true, so a callback that never ran would
  // fail the check.
  WhileShown([&](TfrmException& d) { registered = FormularTranslator->IsRegistered(&d); });
  Controller().HandleError(nullptr, EError("x"));
  EXPECT_FALSE(registered);

  // A global flag that the next HandleError picks up. It is set back below because later tests
  // share it.
  TranslateErrorDialog = true;
  WhileShown([&](TfrmException& d) { registered = FormularTranslator->IsRegistered(&d); });
  Controller().HandleError(nullptr, EError("x"));
  EXPECT_TRUE(registered);
  TranslateErrorDialog = false;
  // Shutdown unregisters it.
  DoneErrorDialogUnit();
  EXPECT_EQ(FormularTranslator->FormCount(), 0);
  EXPECT_FALSE(TGuiApplication::HasExceptionHandler());
  // Starts the unit again so that TearDown finds what SetUp left.
  InitErrorDialogUnit();
}
