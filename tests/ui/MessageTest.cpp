/*
 * Checks the message dialogs as a user meets them: captions, buttons, results, scaling, placement,
 * remembered answers and translation. A call that shows a dialog returns only once it is answered,
 * so the tests install a show hook that receives the dialog, copies its looks into a Seen and then
 * clicks a button or closes it. What was recorded is compared after the call has returned. The
 * fixture starts the switches, translator and message units anew for each test; the scaling tests
 * swap the switches while the other units keep running.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "SwitchSupport.h"
#include "TestSupport.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uFormularTranslator.h"
#include "uLog.h"
#include "uMsg.h"

using guitest::Find;

namespace {

// What a shown dialog looked like.
struct Seen {
  // Texts are kept in the program's single-byte encoding, so they can be compared with literals
  // such as "Best\xE4tigen".
  std::string Title;
  std::vector<std::string> Buttons;
  std::string Text;
  bool Icon = false;
  // The client area without the window frame; Frame below includes it.
  QRect Geometry;
  QRect Frame;
  QRect FirstButton;
  int FontPixels = 0;
  bool DontShowAgain = false;
};

// Copies plain values out of the dialog, so that a test can still compare them when the dialog is
// gone.
Seen Inspect(TMessageForm& d) {
  Seen s;
  s.Title = QStringToAnsi(d.windowTitle());
  // Looks at direct children only, so buttons inside nested widgets do not count. The captions
  // come in the order the buttons were created, which the tests compare as well.
  for (QPushButton* b : d.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    s.Buttons.push_back(QStringToAnsi(b->text()));
  if (auto* m = Find<QLabel>(&d, "Message")) s.Text = QStringToAnsi(m->text());
  if (auto* i = Find<QLabel>(&d, "Image")) s.Icon = !i->pixmap().isNull();
  s.Geometry = d.geometry();
  s.Frame = d.frameGeometry();
  if (auto* b = d.findChild<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
    s.FirstButton = b->geometry();
  // QFontInfo reports the font really in use, so there is a pixel size even if the font was set in
  // points.
  s.FontPixels = QFontInfo(d.font()).pixelSize();
  s.DontShowAgain = Find<QCheckBox>(&d, "cbDontShowAgain") != nullptr;
  return s;
}

// Returns the first match, or null if there is none. The caption must match in full, including the
// ampersand of the shortcut.
QPushButton* ButtonWithText(TMessageForm& d, const std::string& text) {
  for (QPushButton* b : d.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    if (QStringToAnsi(b->text()) == text) return b;
  return nullptr;
}

// The switches come up first and go down last, so they are there while the translator and message
// units start and stop.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    FSwitches = std::make_unique<guitest::SwitchUnit>();
    InitFormularTranslatorUnit();
    InitMessageUnit();
  }
  void TearDown() override {
    DoneMessageUnit();
    DoneFormularTranslatorUnit();
    FSwitches.reset();
  }
  std::unique_ptr<guitest::SwitchUnit> FSwitches;
  // A warning as the program shows one, answered with OK.
  Seen ShowAWarning() {
    // The hook keeps a pointer to this local after the method returns, so a later dialog needs a
    // hook of its own first. Calling ShowAWarning or AnswerWith again sees to that.
    std::optional<Seen> seen;
    AnswerWith("&OK", &seen);
    MessageController->ShowWarning("Eine Warnung mit etwas Text.");
    EXPECT_TRUE(seen);
    // If no dialog came up, the failure is already recorded and an empty Seen saves the caller
    // from reading an unset optional.
    return seen.value_or(Seen{});
  }
  // Shows the next dialog, records it and presses the button with that text
  // (or Escape when the text is empty).
  void AnswerWith(const std::string& button, std::optional<Seen>* seen) {
    // The button text is captured by value because the hook runs later, when the caller's string
    // may be gone; seen must outlive the hook's last call.
    MessageController->SetShowHook([button, seen](TMessageForm& d) {
      *seen = Inspect(d);
      if (button.empty()) {
        QTest::keyClick(&d, Qt::Key_Escape);
      } else if (QPushButton* b = ButtonWithText(d, button)) {
        QTest::mouseClick(b, Qt::LeftButton);
      } else {
        // A missing button is reported and the dialog closed by hand, since otherwise nobody would
        // answer it and the test would hang.
        ADD_FAILURE() << "no button " << button;
        d.done(mrCancel);
      }
    });
  }
};

}  // namespace

TEST_F(Messages, WarningIsCaptionedWarnungWithOneOkButton) {
  std::optional<Seen> seen;
  AnswerWith("&OK", &seen);
  MessageController->ShowWarning("Die Version der Datenbank ist zu alt.", -1, 0, 0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Title, "Warnung");
  EXPECT_EQ(seen->Buttons, std::vector<std::string>{"&OK"});
  EXPECT_EQ(seen->Text, "Die Version der Datenbank ist zu alt.");
  EXPECT_TRUE(seen->Icon);
}

// The third row presses Escape: a dialog with only Yes and No answers it with No, not with cancel.
TEST_F(Messages, ConfirmationShowsGermanYesNoAndReturnsThePressedButton) {
  const struct {
    std::string Press;
    int32_t Result;
  } table[] = {{"&Ja", mrYes}, {"&Nein", mrNo}, {"", mrNo}};
  for (const auto& row : table) {
    std::optional<Seen> seen;
    AnswerWith(row.Press, &seen);
    // The last argument is the default result; 0 gives none, so the pressed button decides.
    int32_t r = MessageController->ShowDialog("Weiter?", TMsgDlgType::mtConfirmation,
                                              {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}, -1, 0, 0);
    EXPECT_EQ(r, row.Result) << "pressed '" << row.Press << "'";
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->Title, "Best\xE4tigen");
    EXPECT_EQ(seen->Buttons, (std::vector<std::string>{"&Ja", "&Nein"}));
  }
}

TEST_F(Messages, EveryButtonAndKindGetsItsGermanCaption) {
  std::optional<Seen> seen;
  MessageController->SetShowHook([&](TMessageForm& d) {
    seen = Inspect(d);
    guitest::SaveScreenshot(&d, "message_all_buttons");
    // The German captions fit their buttons, and the buttons the dialog.
    for (QPushButton* b : d.findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
      // The ampersand only marks the shortcut and is not drawn, so it is taken out before
      // measuring; text() returns a copy, so the button keeps its caption.
      EXPECT_GT(b->width(), b->fontMetrics().horizontalAdvance(b->text().remove('&')))
          << QStringToAnsi(b->text());
      EXPECT_TRUE(d.rect().contains(b->geometry())) << QStringToAnsi(b->text());
    }
    QTest::mouseClick(ButtonWithText(d, "&Abbruch"), Qt::LeftButton);
  });
  TMsgDlgButtons all{TMsgDlgBtn::mbYes,     TMsgDlgBtn::mbNo,    TMsgDlgBtn::mbOK,
                     TMsgDlgBtn::mbCancel,  TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry,
                     TMsgDlgBtn::mbIgnore,  TMsgDlgBtn::mbAll,   TMsgDlgBtn::mbNoToAll,
                     TMsgDlgBtn::mbYesToAll};
  // Two buttons are "&Abbruch": the first, cancel, is pressed.
  EXPECT_EQ(MessageController->ShowDialog("x", TMsgDlgType::mtError, all, -1, 0, 0), mrCancel);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Title, "Fehler");
  EXPECT_EQ(seen->Buttons,
            (std::vector<std::string>{"&Ja", "&Nein", "&OK", "&Abbruch", "&Abbruch", "&Wiederholen",
                                      "&Ignorieren", "&Alle", "&Nein zu allen", "Ja zu &allen"}));
  // Errors, warnings and confirmations are covered elsewhere in these tests; a custom dialog gets
  // an empty title.
  const std::pair<TMsgDlgType, std::string> kinds[] = {{TMsgDlgType::mtInformation, "Information"},
                                                       {TMsgDlgType::mtCustom, ""}};
  for (const auto& [kind, title] : kinds) {
    AnswerWith("&OK", &seen);
    MessageController->ShowDialog("x", kind, {TMsgDlgBtn::mbOK}, -1, 0, 0);
    EXPECT_EQ(seen->Title, title);
  }
  // A caption without a translation gives an empty string, not the caption itself.
  EXPECT_EQ(TMessageController::TranslateCaption("Something else"), "");
  EXPECT_EQ(TMessageController::TranslateCaption("ok"), "");  // exact comparison
}

TEST_F(Messages, HelpContextAddsTheHelpButton) {
  std::optional<Seen> seen;
  MessageController->SetShowHook([&](TMessageForm& d) {
    seen = Inspect(d);
    // The 5 is the help context passed to ShowDialog below; with 0, as in the other tests, no help
    // button appears.
    EXPECT_EQ(d.HelpContext(), 5);
    // Help does not close the dialog.
    QTest::mouseClick(ButtonWithText(d, "&Hilfe"), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    // The dialog is still open after Help, so a second click is needed to end the call.
    QTest::mouseClick(ButtonWithText(d, "&OK"), Qt::LeftButton);
  });
  EXPECT_EQ(
      MessageController->ShowDialog("x", TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, -1, 5, 0),
      mrOk);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->Buttons, (std::vector<std::string>{"&OK", "&Hilfe"}));
}

TEST_F(Messages, ScaleGrowsTheDialogUnlessScaleDialogsIsExactlyY) {
  // Measured before any Scale entry is set, as the base for all rows.
  const Seen plain = ShowAWarning();
  // An unset ScaleDialogs counts as "Y", while a lower-case "y" switches scaling off.
  const struct {
    std::optional<std::string> ScaleDialogs;
    bool Scaled;
  } table[] = {{std::nullopt, true}, {"Y", true}, {"N", false}, {"y", false}};
  for (const auto& row : table) {
    std::vector<std::string> entries{"Scale=120"};
    if (row.ScaleDialogs) entries.push_back("ScaleDialogs=" + *row.ScaleDialogs);
    // The old unit is released first; a plain assignment would build the new one while the old one
    // still exists.
    FSwitches.reset();
    FSwitches = std::make_unique<guitest::SwitchUnit>(entries);
    const Seen s = ShowAWarning();
    const std::string label = row.ScaleDialogs.value_or("unset");
    if (row.Scaled) {
      // Sizes are rounded to the nearest pixel: a width of 333 gives 39960 / 100 = 399, and the
      // remainder 60 adds one to make 400.
      EXPECT_EQ(
          s.Geometry.size(),
          QSize(plain.Geometry.width() * 120 / 100 + (plain.Geometry.width() * 120 % 100 >= 50),
                plain.Geometry.height() * 120 / 100 + (plain.Geometry.height() * 120 % 100 >= 50)))
          << label;
      // The same rounding in one step: a button 75 wide becomes (9000 + 50) / 100 = 90.
      EXPECT_EQ(s.FirstButton.width(), (plain.FirstButton.width() * 120 + 50) / 100) << label;
      EXPECT_EQ(s.FirstButton.x(), (plain.FirstButton.x() * 120 + 50) / 100) << label;
      EXPECT_GT(s.FontPixels, plain.FontPixels) << label;
    } else {
      EXPECT_EQ(s.Geometry.size(), plain.Geometry.size()) << label;
      EXPECT_EQ(s.FirstButton, plain.FirstButton) << label;
      EXPECT_EQ(s.FontPixels, plain.FontPixels) << label;
    }
    // Scaling keeps the top-left corner that centring gave.
    EXPECT_EQ(s.Geometry.topLeft(), plain.Geometry.topLeft()) << label;
  }
}

// 0 would shrink the modal box to nothing, which no one could close.
TEST_F(Messages, ScaleOutsideFiftyToFourHundredCountsAsHundredAndIsLoggedOnce) {
  const Seen plain = ShowAWarning();
  testsupport::TempDir dir;
  const uint8_t oldLevel = GlobalLog->Level();
  // The pointer is kept so that this writer can be taken out of the log again at the end.
  auto* writer = new TFileLogWriter(dir.File("global.log"));
  GlobalLog->AddWriter(writer, true);
  GlobalLog->SetLevel(0);
  // 49 and 401 lie just outside the range, 50 and 400 are its ends and still count. A value that
  // is no number is treated like one out of range.
  const struct {
    const char* Scale;
    int Percent;
  } table[] = {{"0", 100},   {"-50", 100}, {"abc", 100}, {"49", 100},
               {"401", 100}, {"50", 50},   {"400", 400}};
  for (const auto& row : table) {
    FSwitches.reset();
    FSwitches = std::make_unique<guitest::SwitchUnit>(
        std::vector<std::string>{std::string("Scale=") + row.Scale});
    EXPECT_EQ(ScalePercent(), row.Percent) << row.Scale;
    const Seen s = ShowAWarning();
    // At 50 percent a width of 301 is expected to become (15050 + 50) / 100 = 151.
    EXPECT_EQ(s.Geometry.width(), (plain.Geometry.width() * row.Percent + 50) / 100) << row.Scale;
    EXPECT_EQ(s.Geometry.height(), (plain.Geometry.height() * row.Percent + 50) / 100) << row.Scale;
  }
  GlobalLog->RemoveWriter(writer);
  // The log is shared by the whole test run, so the level goes back to what it was.
  GlobalLog->SetLevel(oldLevel);
  std::vector<std::string> lines;
  for (const std::string& l : testsupport::ReadLines(dir.File("global.log")))
    lines.push_back(testsupport::StripTimeStamp(l));
  // Five rows carry a bad value, yet only the first, 0, leaves a line.
  EXPECT_EQ(lines, std::vector<std::string>{"Scale 0 is not a whole number from 50 to 400, 100 is "
                                            "used! (Method: ScalePercent)"});
}

TEST_F(Messages, DialogIsCentredOverTheScreenWithoutActiveWindow) {
  std::optional<Seen> seen;
  AnswerWith("&OK", &seen);
  MessageController->ShowWarning("x");
  // Placed before it was shown, when the window had no frame yet.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The frame's position is worked out from the size without a frame, because that was all there
  // was to centre with.
  EXPECT_EQ(seen->Frame.x(), screen.width() / 2 - seen->Geometry.width() / 2);
  EXPECT_EQ(seen->Frame.y(), screen.height() / 2 - seen->Geometry.height() / 2);

  QWidget form;
  // Odd sizes bring out the integer division. If the form has no frame, the box lands at 100 + 150
  // - 50 = 200 and 50 + 100 - 20 = 130.
  form.setGeometry(100, 50, 301, 201);
  QWidget box;
  box.resize(100, 40);
  TMessageController::CenterOver(&box, &form);
  const QRect r = form.frameGeometry();
  EXPECT_EQ(box.pos(), QPoint(r.left() + r.width() / 2 - 50, r.top() + r.height() / 2 - 20));
}

TEST_F(Messages, CenterButtonsLinesThemUpFivePixelsApart) {
  QWidget form;
  form.resize(301, 100);
  const int widths[] = {75, 60, 90};
  std::vector<QPushButton*> buttons;
  for (int w : widths) {
    auto* b = new QPushButton(&form);
    b->setGeometry(0, 70, w, 25);
    buttons.push_back(b);
  }
  // It must neither be moved into the row nor add to its width.
  new QCheckBox(&form);  // not a button
  TMessageController::CenterButtons(&form);
  // The three widths and two gaps of 5 make 235, so the buttons start at (301 - 235) / 2 = 33,
  // then 113 and 178.
  const int total = 75 + 60 + 90 + 10;
  EXPECT_EQ(buttons[0]->x(), (301 - total) / 2);
  EXPECT_EQ(buttons[1]->x(), buttons[0]->x() + 75 + 5);
  EXPECT_EQ(buttons[2]->x(), buttons[1]->x() + 60 + 5);
  // Only the horizontal position changes; the height set above stays.
  EXPECT_EQ(buttons[2]->y(), 70);
}

namespace {
class TMemoryAnswers : public TAnswerStore {
 public:
  // Reading an unknown id adds an empty entry to the map, which is harmless here because the tests
  // look only at ids they name.
  std::string ReadAnswer(int32_t id) override { return Answers[id]; }
  void WriteAnswer(int32_t id, const std::string& answer) override { Answers[id] = answer; }
  std::map<int32_t, std::string> Answers;
};
}  // namespace

// Goes through one dialog id that gets remembered, one with an unusable entry and one that takes
// no part.
TEST_F(Messages, AnswerStoreRemembersATickedAnswer) {
  TMemoryAnswers store;
  MessageController->SetAnswerStore(&store);
  std::optional<Seen> seen;
  MessageController->SetShowHook([&](TMessageForm& d) {
    seen = Inspect(d);
    auto* check = Find<QCheckBox>(&d, "cbDontShowAgain");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(QStringToAnsi(check->text()), "Diese Meldung nicht mehr anzeigen");
    // QRect's bottom is the last row inside it, so a box that touches the lower edge ends at
    // height - 1.
    EXPECT_EQ(check->geometry().bottom(), d.height() - 1);  // at the bottom
    check->setChecked(true);
    QTest::mouseClick(ButtonWithText(d, "&Nein"), Qt::LeftButton);
  });
  const TMsgDlgButtons yesNo{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
  EXPECT_EQ(MessageController->ShowDialog("?", TMsgDlgType::mtConfirmation, yesNo, 3, 0, 0), mrNo);
  ASSERT_TRUE(seen);
  // The answer is stored as the decimal text of the result, here that of mrNo.
  EXPECT_EQ(store.Answers[3], "7");

  // Remembered: not shown again; a default result wins over the remembered one.
  seen.reset();
  // The hook is still in place, so seen would be filled again if a dialog came up in either of
  // these calls.
  EXPECT_EQ(MessageController->ShowDialog("?", TMsgDlgType::mtConfirmation, yesNo, 3, 0, 0), mrNo);
  EXPECT_EQ(MessageController->ShowDialog("?", TMsgDlgType::mtConfirmation, yesNo, 3, 0, mrYes),
            mrYes);
  EXPECT_FALSE(seen);

  // A remembered text that is no number counts as none; an unticked box stores nothing.
  store.Answers[4] = "abc";
  MessageController->SetShowHook([&](TMessageForm& d) {
    seen = Inspect(d);
    QTest::mouseClick(ButtonWithText(d, "&Ja"), Qt::LeftButton);
  });
  EXPECT_EQ(MessageController->ShowDialog("?", TMsgDlgType::mtConfirmation, yesNo, 4, 0, 0), mrYes);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->DontShowAgain);
  // The box was offered but not ticked, so even the unusable text is left as it was.
  EXPECT_EQ(store.Answers[4], "abc");

  // A negative dialog id does not take part.
  seen.reset();
  MessageController->ShowDialog("?", TMsgDlgType::mtConfirmation, yesNo, -1, 0, 0);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->DontShowAgain);
  // The store is a local variable and the controller holds only a pointer to it, so it is detached
  // before it goes out of scope.
  MessageController->SetAnswerStore(nullptr);
}

TEST_F(Messages, WithoutAnswerStoreTheDialogIdHasNoEffect) {
  // The second round shows that the first answer was not kept anywhere: the dialog comes up again
  // under the same id.
  for (int round = 0; round < 2; ++round) {
    std::optional<Seen> seen;
    AnswerWith("&OK", &seen);
    MessageController->ShowDialog("x", TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, 7, 0, 0);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->DontShowAgain);
  }
}

namespace {
// Marks the text of labels and buttons it acts on.
class TMarker : public TTranslationHandler {
 public:
  void SetEngineOption(bool) override {}
  void DoAction(QObject* c) override {
    // Labels are marked here too, so an unmarked label in a dialog means that the handler was kept
    // away from it.
    if (auto* l = qobject_cast<QLabel*>(c)) l->setText(l->text() + "*");
    if (auto* b = qobject_cast<QPushButton*>(c)) b->setText(b->text() + "*");
  }
};
}  // namespace

TEST_F(Messages, TranslatedDialogsLeaveTheirLabelsAlone) {
  FormularTranslator->SetHandler(std::make_unique<TMarker>());
  // A global switch, set back right after the call so that later tests see untranslated dialogs.
  TranslateDialogs = true;
  std::optional<Seen> seen;
  bool registeredWhileShown = false;
  MessageController->SetShowHook([&](TMessageForm& d) {
    seen = Inspect(d);
    registeredWhileShown = FormularTranslator->IsRegistered(&d);
    // Closed directly, because the button now reads "&OK*" and a search for "&OK" would find
    // nothing.
    d.done(mrOk);
  });
  MessageController->ShowWarning("Text");
  TranslateDialogs = false;
  ASSERT_TRUE(seen);
  EXPECT_TRUE(registeredWhileShown);
  EXPECT_EQ(seen->Text, "Text");
  EXPECT_EQ(seen->Buttons, std::vector<std::string>{"&OK*"});
  // The dialog was registered while it was shown and is gone from the translator once the call has
  // returned.
  EXPECT_EQ(FormularTranslator->FormCount(), 0);
}
