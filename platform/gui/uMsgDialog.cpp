/*
 * Builds a message box from a text, a kind and a set of buttons, sized from the form's font and
 * the wrapped text. CreateMessageDialog measures first, then places icon, label and button row at
 * fixed positions. A click ends the dialog through done with the button's result, which ShowModal
 * returns; Escape is routed to the cancel button's click, so both take the same path.
 */
#include "uMsgDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <vector>

#include "uAnsi.h"
#include "uApplication.h"
#include "uScaling.h"

namespace {

struct TButtonInfo {
  const char* Caption;
  const char* Name;
  int32_t Result;
};

// Indexed by TMsgDlgBtn.
const TButtonInfo kButtons[] = {
    {"&Yes", "Yes", mrYes},
    {"&No", "No", mrNo},
    {"OK", "OK", mrOk},
    {"Cancel", "Cancel", mrCancel},
    {"&Abort", "Abort", mrAbort},
    {"&Retry", "Retry", mrRetry},
    {"&Ignore", "Ignore", mrIgnore},
    {"&All", "All", mrAll},
    {"N&o to All", "NoToAll", mrNoToAll},
    {"Yes to &All", "YesToAll", mrYesToAll},
    {"&Help", "Help", mrNone},
};
constexpr int kButtonCount = sizeof(kButtons) / sizeof(kButtons[0]);

const TButtonInfo& Info(TMsgDlgBtn b) {
  // The enum value is the row number, so a new button needs its row at the same place in kButtons.
  return kButtons[static_cast<int>(b)];
}

QStyle::StandardPixmap IconOf(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::mtWarning:
      return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::mtError:
      return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::mtInformation:
      return QStyle::SP_MessageBoxInformation;
    case TMsgDlgType::mtConfirmation:
      return QStyle::SP_MessageBoxQuestion;
    case TMsgDlgType::mtCustom:
      break;
  }
  return QStyle::SP_CustomBase;
}

}  // namespace

std::string ButtonCaption(TMsgDlgBtn b) {
  return Info(b).Caption;
}

int32_t ButtonModalResult(TMsgDlgBtn b) {
  return Info(b).Result;
}

std::string ButtonName(TMsgDlgBtn b) {
  return Info(b).Name;
}

std::string DialogKindCaption(TMsgDlgType kind) {
  switch (kind) {
    case TMsgDlgType::mtWarning:
      return "Warning";
    case TMsgDlgType::mtError:
      return "Error";
    case TMsgDlgType::mtInformation:
      return "Information";
    case TMsgDlgType::mtConfirmation:
      return "Confirm";
    case TMsgDlgType::mtCustom:
      break;
  }
  return Application().Title();
}

TMessageForm::TMessageForm(QWidget* parent) : QDialog(parent) {
  setObjectName("MessageForm");
}

int32_t TMessageForm::ShowModal() {
  return exec();
}

// Qt calls this for Escape and for closing the window. With Yes and No it clicks No, so the result
// is mrNo; without a cancel button it is mrCancel.
void TMessageForm::reject() {
  if (FCancelButton)
    FCancelButton->click();
  else
    done(mrCancel);
}

std::unique_ptr<TMessageForm> CreateMessageDialog(const std::string& msg, TMsgDlgType kind,
                                                  TMsgDlgButtons buttons) {
  auto form = std::make_unique<TMessageForm>();
  TMessageForm* dlg = form.get();
  dlg->setWindowTitle(AnsiToQString(DialogKindCaption(kind)));

  // Spacing in dialog units of the form's font, as the original builder lays
  // out its dialogs: 4 units per average character width, 8 per line height.
  const QFontMetrics fm(dlg->font());
  // At least 1, so that a font reporting zero does not collapse the layout. With unitX 6, the side
  // margin is 8 * 6 / 4 = 12 and the smallest button width 50 * 6 / 4 = 75.
  const int unitX = std::max(1, fm.averageCharWidth());
  const int unitY = std::max(1, fm.height());
  const int horzMargin = MulDiv(8, unitX, 4);
  const int vertMargin = MulDiv(8, unitY, 8);
  const int horzSpacing = MulDiv(10, unitX, 4);
  const int vertSpacing = MulDiv(10, unitY, 8);
  const int buttonSpacing = MulDiv(4, unitX, 4);
  const int buttonHeight = MulDiv(14, unitY, 8);
  int buttonWidth = MulDiv(50, unitX, 4);

  const QString text = AnsiToQString(msg);
  const int maxTextWidth = [] {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() / 2 : 640;
  }();
  // The zero height does not limit the text: the returned rectangle grows down to hold the wrapped
  // lines.
  QRect textRect = fm.boundingRect(QRect(0, 0, maxTextWidth, 0),
                                   Qt::TextWordWrap | Qt::AlignLeft | Qt::TextExpandTabs, text);

  std::vector<TMsgDlgBtn> kinds;
  for (int i = 0; i < kButtonCount; ++i) {
    auto b = static_cast<TMsgDlgBtn>(i);
    if (!buttons.Contains(b)) continue;
    kinds.push_back(b);
    // All buttons share one width, that of the widest caption plus 16 pixels; the ampersand is
    // removed because it only marks the shortcut letter.
    buttonWidth =
        std::max(buttonWidth, fm.horizontalAdvance(QString(Info(b).Caption).remove('&')) + 16);
  }

  const bool hasIcon = kind != TMsgDlgType::mtCustom;
  const int iconSize = hasIcon ? 32 : 0;
  const int iconTextWidth = textRect.width() + (hasIcon ? iconSize + horzSpacing : 0);
  const int iconTextHeight = std::max(iconSize, textRect.height());
  const int count = static_cast<int>(kinds.size());
  // Gaps lie only between buttons: three of 75 with gaps of 6 take 237. Without buttons the
  // formula would give a negative width, hence the 0.
  const int groupWidth = count > 0 ? buttonWidth * count + buttonSpacing * (count - 1) : 0;
  // The wider row decides: a text of 180 with the icon (32) and a gap of 15 takes 227, so buttons
  // of 237 win and the width is 237 + 2 * 12 = 261.
  const int clientWidth = std::max(iconTextWidth, groupWidth) + 2 * horzMargin;
  const int clientHeight =
      iconTextHeight + (count > 0 ? vertSpacing + buttonHeight : 0) + 2 * vertMargin;
  dlg->resize(clientWidth, clientHeight);

  if (hasIcon) {
    auto* image = new QLabel(dlg);
    image->setObjectName("Image");
    image->setPixmap(dlg->style()->standardIcon(IconOf(kind), nullptr, dlg).pixmap(iconSize));
    image->setGeometry(horzMargin, vertMargin, iconSize, iconSize);
  }
  auto* message = new QLabel(dlg);
  message->setObjectName("Message");
  // Shows markup in the message as typed instead of interpreting it.
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  message->setText(text);
  message->setGeometry(horzMargin + (hasIcon ? iconSize + horzSpacing : 0), vertMargin,
                       textRect.width(), textRect.height());

  // Enter presses OK, else Yes, else Retry; Escape Cancel, else No, else OK.
  auto pick = [&](std::initializer_list<TMsgDlgBtn> order) -> TMsgDlgBtn {
    for (TMsgDlgBtn b : order)
      if (buttons.Contains(b)) return b;
    // Help stands for "none" here, since the loop below never makes it the default or cancel
    // button.
    return TMsgDlgBtn::mbHelp;
  };
  const TMsgDlgBtn defaultKind = pick({TMsgDlgBtn::mbOK, TMsgDlgBtn::mbYes, TMsgDlgBtn::mbRetry});
  const TMsgDlgBtn cancelKind = pick({TMsgDlgBtn::mbCancel, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbOK});

  int x = (clientWidth - groupWidth) / 2;
  const int y = iconTextHeight + vertMargin + vertSpacing;
  for (TMsgDlgBtn b : kinds) {
    auto* button = new QPushButton(AnsiToQString(Info(b).Caption), dlg);
    button->setObjectName(Info(b).Name);
    button->setGeometry(x, y, buttonWidth, buttonHeight);
    // Otherwise a focused button would take Enter over from the default one.
    button->setAutoDefault(false);
    x += buttonWidth + buttonSpacing;
    const int32_t result = Info(b).Result;
    if (b != TMsgDlgBtn::mbHelp) {
      // With dlg as context the connection ends with the form; result is captured by value because
      // it lives for one pass only.
      QObject::connect(button, &QPushButton::clicked, dlg, [dlg, result] { dlg->done(result); });
      if (b == defaultKind) {
        button->setDefault(true);
        button->setFocus();
      }
      // With OK alone, the same button is default and cancel, so Escape returns mrOk.
      if (b == cancelKind) dlg->FCancelButton = button;
    }
  }
  return form;
}
