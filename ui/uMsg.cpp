/*
 * Shows message dialogs with German captions, scaled and centred, and can remember the user's
 * answer per dialog. ShowDialog drives it all: it builds the dialog, translates it, looks for a
 * stored answer and otherwise scales the dialog and hands it to Execute. Without an interactive
 * application the message goes to stderr and a default answer is returned. Scale settings come
 * from the program switches, and InitMessageUnit must run before MessageController is used.
 */
#include "uMsg.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "uAnsi.h"
#include "uApplication.h"
#include "uException.h"
#include "uFormularTranslator.h"
#include "uLocale.h"
#include "uLog.h"
#include "uProgramSwitch.h"
#include "uScaling.h"
#include "uStringRoutines.h"

TMessageController* MessageController = nullptr;
bool TranslateDialogs = false;

namespace {

// Both limits are themselves accepted by ScalePercent.
constexpr int kMinScale = 50;
constexpr int kMaxScale = 400;
// A refused Scale value is logged once per start of the unit, not per dialog.
bool gScaleRefusalLogged = false;

// Platform caption -> German caption, for buttons and dialog kinds alike.
const std::pair<const char*, const char*> kCaptions[] = {
    {"&Yes", "&Ja"},
    {"&No", "&Nein"},
    {"OK", "&OK"},
    {"Cancel", "&Abbruch"},
    {"&Abort", "&Abbruch"},
    {"&Retry", "&Wiederholen"},
    {"&Ignore", "&Ignorieren"},
    {"&All", "&Alle"},
    {"N&o to All", "&Nein zu allen"},
    {"Yes to &All", "Ja zu &allen"},
    {"&Help", "&Hilfe"},
    {"Warning", "Warnung"},
    {"Error", "Fehler"},
    {"Information", "Information"},
    {"Confirm", "Best\xE4tigen"},
};

// Looks at direct children only, so buttons nested inside other widgets are neither translated nor
// moved.
QList<QPushButton*> Buttons(QWidget* form) {
  return form->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
}

}  // namespace

TMessageController::TMessageController() = default;
TMessageController::~TMessageController() = default;

// Matches the whole caption exactly, ampersand and letter case included. A caption that is not in
// the table gives an empty string.
std::string TMessageController::TranslateCaption(const std::string& caption) {
  for (const auto& [platform, german] : kCaptions)
    if (caption == platform) return german;
  return {};
}

// Text that is not a number counts as 0, which means no answer is stored. A stored answer only
// tells that the dialog is to be skipped when defaultResult is set: with 6 stored and a default of
// 1, the result is 1; with a default of 0 it is 6.
std::optional<int32_t> TMessageController::RememberedAnswer(int32_t dialogId,
                                                            int32_t defaultResult) {
  int r = 0;
  if (!TryStrToInt(FAnswerStore->ReadAnswer(dialogId), r)) r = 0;
  if (r != 0 && defaultResult != 0) r = defaultResult;
  if (r != 0) return r;
  return std::nullopt;
}

int32_t TMessageController::ShowDialog(const std::string& msg, TMsgDlgType kind,
                                       TMsgDlgButtons buttons, int32_t dialogId,
                                       int32_t helpContext, int32_t defaultResult) {
  if (helpContext != 0) buttons.Include(TMsgDlgBtn::mbHelp);
  // A negative dialogId or a missing store switches remembering off, and the dialog then gets no
  // check box.
  const bool useStore = dialogId >= 0 && FAnswerStore;

  if (!Application().Interactive()) {
    // A remembered answer returns here silently, without writing the message to stderr.
    if (useStore)
      if (auto r = RememberedAnswer(dialogId, defaultResult)) return *r;
    return ShowHeadless(msg, kind, defaultResult);
  }

  std::unique_ptr<TMessageForm> dialog = CreateMessageDialog(msg, kind, buttons);
  CenterOver(dialog.get(), QApplication::activeWindow());
  dialog->SetHelpContext(helpContext);
  TranslateDialog(dialog.get());
  if (TranslateDialogs && FormularTranslator) {
    const std::string handlerName = FormularTranslator->HandlerName();
    // The filter keeps the translation action away from labels, so the message text stays as the
    // caller passed it. It captures the name by value and does not depend on the handler later.
    FormularTranslator->RegisterForm(
        dialog.get(), [handlerName](QObject* component, const std::string& action, bool& allow) {
          if (action == handlerName && qobject_cast<QLabel*>(component)) allow = false;
        });
  }

  int32_t r = 0;
  if (useStore) {
    if (auto remembered = RememberedAnswer(dialogId, defaultResult)) {
      // The dialog built above is then discarded without being shown.
      r = *remembered;
    } else {
      // The check box is added before scaling so that it is scaled together with the rest.
      AddDontShowAgain(dialog.get());
      dialog->hide();
      ScaleDialog(dialog.get());
      r = Execute(*dialog);
      auto* check = dialog->findChild<QCheckBox*>("cbDontShowAgain");
      // The answer is stored only if the box is ticked, and only its low 16 bits are written.
      if (check && check->isChecked())
        FAnswerStore->WriteAnswer(dialogId, IntToStr(static_cast<uint16_t>(r)));
    }
  } else {
    ScaleDialog(dialog.get());
    r = Execute(*dialog);
  }

  // The scanner was built on this form, so it has to go before the dialog is destroyed at the end
  // of the function.
  if (TranslateDialogs && FormularTranslator) FormularTranslator->UnregisterForm(dialog.get());
  return r;
}

void TMessageController::ShowWarning(const std::string& msg, int32_t dialogId, int32_t helpContext,
                                     int32_t defaultResult) {
  ShowDialog(msg, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK}, dialogId, helpContext, defaultResult);
}

// A preset answer is used up by one call and skips both the hook and the modal loop.
int32_t TMessageController::Execute(TMessageForm& dialog) {
  if (FNextAnswer) {
    int32_t r = *FNextAnswer;
    FNextAnswer.reset();
    return r;
  }
  if (FShowHook) {
    TShowHook hook = FShowHook;
    // The zero timer fires once the event loop inside ShowModal runs, so the hook meets a dialog
    // that is already up. With the dialog as context, Qt drops the call if the dialog is destroyed
    // first.
    QTimer::singleShot(0, &dialog, [hook, &dialog] { hook(dialog); });
  }
  return dialog.ShowModal();
}

// The stderr line gets the German kind in front, such as "Warnung: " for a warning, while the sink
// receives the bare message and the kind. With no default result the answer is mrOk, so the caller
// does not get 0.
int32_t TMessageController::ShowHeadless(const std::string& msg, TMsgDlgType kind,
                                         int32_t defaultResult) {
  std::string caption = TranslateCaption(DialogKindCaption(kind));
  std::string text = caption.empty() ? msg : caption + ": " + msg;
  std::fprintf(stderr, "%s\n", AnsiToUtf8(text).c_str());
  std::fflush(stderr);
  if (FHeadlessSink) FHeadlessSink(msg, kind);
  return defaultResult != 0 ? defaultResult : static_cast<int32_t>(mrOk);
}

// "150" gives 150, while "49", "401" or "abc" give 100 and a log entry the first time.
int ScalePercent() {
  const std::string text = ProgramSwitch()->GetParameter("Scale", "Parameters", "100")->AsString();
  int percent = 0;
  if (TryStrToInt(text, percent) && percent >= kMinScale && percent <= kMaxScale) return percent;
  if (!gScaleRefusalLogged) {
    gScaleRefusalLogged = true;
    GlobalLog->Write(
        "ScalePercent",
        ReplaceMacro("Scale %scale% is not a whole number from 50 to 400, 100 is used!", "scale",
                     text),
        0);
  }
  return 100;
}

void TMessageController::ScaleDialog(QWidget* dialog) {
  const int percent = ScalePercent();
  const std::string scaleDialogs =
      ProgramSwitch()->GetParameter("ScaleDialogs", "Parameters", "Y")->AsString();
  // Only an exact "Y" scales; a lower-case "y" leaves the dialog at its built size.
  if (scaleDialogs == "Y") ScaleWidget(dialog, percent, 100);
}

void TMessageController::CenterOver(QWidget* form, QWidget* reference) {
  try {
    QRect r;
    if (reference) {
      r = reference->frameGeometry();
    } else {
      QScreen* screen = QGuiApplication::primaryScreen();
      if (!screen) return;
      r = QRect(0, 0, screen->geometry().width(), screen->geometry().height());
    }
    // Puts centre on centre: a reference at left 100 with width 800 and a form 300 wide give 100 +
    // 400 - 150 = 350.
    form->move(r.left() + r.width() / 2 - form->width() / 2,
               r.top() + r.height() / 2 - form->height() / 2);
  } catch (const Exception&) {
    // The form keeps its position.
  }
}

// Replaces the captions first, since the widths measured afterwards must be those of the German
// texts. The ampersand is left out of the measurement because it only marks the shortcut key.
void TMessageController::TranslateDialog(QWidget* dialog) {
  const QList<QPushButton*> buttons = Buttons(dialog);
  int needed = 0;
  for (QPushButton* button : buttons) {
    button->setText(AnsiToQString(TranslateCaption(QStringToAnsi(button->text()))));
    // The same room around a caption as the dialog builder leaves.
    needed = std::max(
        needed, button->fontMetrics().horizontalAdvance(QString(button->text()).remove('&')) + 16);
  }
  dialog->setWindowTitle(AnsiToQString(TranslateCaption(QStringToAnsi(dialog->windowTitle()))));

  // The buttons were sized for the English captions; a longer German one
  // ("&Nein zu allen") widens them all, and the dialog when the row needs it.
  if (buttons.isEmpty() || needed <= buttons.first()->width()) return;
  // The dialog's side margin: where its leftmost other control starts.
  int margin = buttons.first()->x();
  for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!qobject_cast<QPushButton*>(child)) margin = std::min(margin, child->x());
  margin = std::max(0, margin);
  for (QPushButton* button : buttons) button->resize(needed, button->height());
  // Three buttons of 100 with gaps of 5 make a row of 310; with a margin of 10 on both sides the
  // dialog must be at least 330 wide.
  const int row =
      needed * static_cast<int>(buttons.size()) + 5 * (static_cast<int>(buttons.size()) - 1);
  if (row + 2 * margin > dialog->width()) dialog->resize(row + 2 * margin, dialog->height());
  CenterButtons(dialog);
}

void TMessageController::AddDontShowAgain(QWidget* dialog) {
  dialog->resize(dialog->width(), dialog->height() + 10);
  auto* check = new QCheckBox(dialog);
  check->setObjectName("cbDontShowAgain");
  check->setText(AnsiToQString("Diese Meldung nicht mehr anzeigen"));
  check->setGeometry(10, dialog->height() - 10, 200, check->sizeHint().height());
  // Keeps the dialog at least 200 wide for the check box caption.
  if (dialog->width() < 200) dialog->resize(200, dialog->height());
  // Aligned to the bottom: the whole width, its own height.
  const int h = check->height();
  check->setGeometry(0, dialog->height() - h, dialog->width(), h);
  check->show();
  // The dialog may just have become wider, which would leave the button row off centre.
  CenterButtons(dialog);
}

// Moves buttons sideways only. In a form 400 wide, two buttons of 75 with a gap of 5 take 155, so
// they start at 122 and 202. The order is that of the form's child list.
void TMessageController::CenterButtons(QWidget* form) {
  const QList<QPushButton*> buttons = Buttons(form);
  if (buttons.isEmpty()) return;
  int total = 5 * (static_cast<int>(buttons.size()) - 1);
  for (QPushButton* b : buttons) total += b->width();
  int left = (form->width() - total) / 2;
  for (QPushButton* b : buttons) {
    b->move(left, b->y());
    left += b->width() + 5;
  }
}

// A repeated call keeps the existing controller, with its store and hooks, but resets both flags,
// so a refused scale value is logged once more.
void InitMessageUnit() {
  if (!MessageController) MessageController = new TMessageController();
  TranslateDialogs = false;
  gScaleRefusalLogged = false;
}

void DoneMessageUnit() {
  delete MessageController;
  MessageController = nullptr;
}
