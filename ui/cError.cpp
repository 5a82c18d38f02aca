/*
 * Shows an exception in a modal dialog and lets the user step through its recorded messages and
 * save them to a log. Created installs HandleError as the application's exception handler;
 * HandleError points FError at the error and runs the dialog. FLevelIndex selects what ShowLevel
 * displays: 0 to LevelCount() - 1 a recorded message, LevelCount() the error's own message. FError
 * is borrowed and set only while the dialog runs, so the methods that read it test for null.
 */
#include "cError.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>

#include <cstdio>

#include "fError.h"
#include "uAnsi.h"
#include "uException.h"
#include "uFiles.h"
#include "uFormularTranslator.h"
#include "uGuiApplication.h"
#include "uLocale.h"
#include "uMsg.h"

// Read by HandleError at each error, so a change takes effect the next time the dialog opens.
bool TranslateErrorDialog = false;

namespace {

// The controller whose HandleError is the application's exception handler.
TErrorController* InstalledController = nullptr;

// Memo text uses "\n" for every kind of line end.
QString MemoText(const std::string& text) {
  QString s = AnsiToQString(text);
  // Pairs go first; replacing single "\r" first would turn each "\r\n" into two line ends.
  s.replace("\r\n", "\n");
  s.replace('\r', '\n');
  return s;
}

// Lines as the memo shows them, wrapped lines counted one by one.
int VisibleLineCount(QPlainTextEdit* memo) {
  // The margin lies on both sides of the text, so it is taken off twice.
  const qreal width = memo->viewport()->width() - 2 * memo->document()->documentMargin();
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  int count = 0;
  for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
    QTextLayout layout(block.text(), memo->font());
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ++lines;
    }
    layout.endLayout();
    // An empty paragraph still takes up one line.
    count += std::max(lines, 1);
  }
  return count;
}

}  // namespace

TfrmException* TErrorController::Dialog() const {
  // The cast is unchecked: this controller must be created with a TfrmException as its form.
  return static_cast<TfrmException*>(FForm);
}

int TErrorController::LevelCount() const {
  return FError ? static_cast<int>(FError->Messages().size()) : 0;
}

void TErrorController::Created() {
  TBaseController::Created();
  TfrmException* dlg = Dialog();
  dlg->setWindowTitle("Fehler");
  dlg->lblLevelText->setText(AnsiToQString(std::string("Ebene") + ":"));
  dlg->cbDetails->setText(AnsiToQString("Details anzeigen"));
  dlg->pbPrevious->setText(AnsiToQString("&Vorheriger"));
  // The literal is split because the "c" after \xE4 is a hex digit and would be read as part of
  // the escape. The "e" after \xDF below needs the same.
  dlg->pbNext->setText(
      AnsiToQString("&N\xE4"
                    "chster"));
  dlg->pbClose->setText(
      AnsiToQString("&Schlie\xDF"
                    "en"));
  dlg->img->setPixmap(dlg->style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32));
  InstalledController = this;
  TGuiApplication::SetExceptionHandler(
      [this](QObject* sender, const std::exception& e) { HandleError(sender, e); });
}

TErrorController::~TErrorController() {
  // The installed handler captures this object and must go with it. If a later controller has
  // installed its own, that one stays.
  if (InstalledController == this) {
    TGuiApplication::SetExceptionHandler({});
    InstalledController = nullptr;
  }
}

void TErrorController::HandleError(QObject* sender, const std::exception& e) {
  // Called before the EAbort test, so the callback also sees the aborts that are not shown.
  if (OnError) OnError(sender, e);
  if (dynamic_cast<const EAbort*>(&e)) return;
  TfrmException* dlg = Dialog();

  if (dlg->isVisible()) {
    // Raised by the dialog itself (a failed save): the dialog cannot show two
    // errors at once, and the one it shows stays.
    if (MessageController)
      MessageController->ShowDialog(ErrorChainText(e), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    else
      std::fprintf(stderr, "%s\n", AnsiToUtf8(ErrorChainText(e)).c_str());
    return;
  }

  // Declared at this level because error and FError may point into it until the dialog has closed.
  std::optional<EError> temporary;
  const EError* error = dynamic_cast<const EError*>(&e);
  if (!error) {
    temporary.emplace(ExceptionClassName(e) + ":" + "\r\n" + e.what());
    error = &*temporary;
  }
  FError = error;
  QApplication::beep();
  dlg->hide();
  if (FormularTranslator) {
    if (TranslateErrorDialog)
      FormularTranslator->RegisterForm(dlg);
    else
      FormularTranslator->UnregisterForm(dlg);
  }
  try {
    dlg->exec();
  } catch (const std::exception&) {
    // Cleared here as well, since raising leaves the method before the last line.
    FError = nullptr;
    RaiseError(error, error->Message());
  }
  // The error is not ours and ends with this call.
  FError = nullptr;
}

void TErrorController::Activate() {
  TfrmException* dlg = Dialog();
  // Starts one past the last recorded message, on the error's own. With 3 messages the index is 3,
  // the label shows 4, Next is disabled and Previous leads to index 2.
  FLevelIndex = LevelCount();
  if (QScreen* screen = dlg->screen() ? dlg->screen() : QGuiApplication::primaryScreen()) {
    const QRect s = screen->geometry();
    const QSize size = dlg->frameGeometry().size();
    dlg->move((s.width() - size.width()) / 2, (s.height() - size.height()) / 2);
  }
  UpdateButtons();
  ShowLevel();
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

// NextLevel and PreviousLevel do not check the range; these button states keep the index between 0
// and LevelCount(). With 3 messages Previous works at 1 to 3 and Next at 0 to 2.
void TErrorController::UpdateButtons() {
  TfrmException* dlg = Dialog();
  dlg->pbPrevious->setEnabled(FLevelIndex != 0);
  dlg->pbNext->setEnabled(LevelCount() > FLevelIndex);
  dlg->pbClose->setFocus();
}

void TErrorController::NextLevel() {
  ++FLevelIndex;
  UpdateButtons();
  ShowLevel();
}

void TErrorController::PreviousLevel() {
  --FLevelIndex;
  UpdateButtons();
  ShowLevel();
}

void TErrorController::ShowLevel() {
  TfrmException* dlg = Dialog();
  QPlainTextEdit* memo = dlg->mlError;
  // Switched off first so that the lines are later counted at the width without a scroll bar.
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->clear();
  if (!FError) return;

  QStringList lines;
  const auto& messages = FError->Messages();
  const TErrorLine* line = nullptr;
  if (FLevelIndex < 0 || FLevelIndex >= LevelCount()) {
    lines << MemoText(FError->Message());
    dlg->cbDetails->setEnabled(false);
  } else {
    line = &messages[static_cast<size_t>(FLevelIndex)];
    dlg->cbDetails->setEnabled(line->Details.has_value());
    lines << MemoText(line->Text);
  }
  // A disabled box keeps its check mark, so both states are tested. The mark then applies again at
  // the next level that has details.
  if (line && line->Details && dlg->cbDetails->isEnabled() && dlg->cbDetails->isChecked()) {
    lines << MemoText(std::string("Details") + ":");
    for (const std::string& detail : *line->Details) lines << MemoText(detail);
  }
  memo->setPlainText(lines.join('\n'));
  dlg->lblLevelNumber->setText(QString::number(FLevelIndex + 1));
  // Five lines go without a scroll bar; the sixth brings it.
  if (VisibleLineCount(memo) > 5) memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo->moveCursor(QTextCursor::Start);
}

std::string TErrorController::LogText() const {
  if (!FError) return {};
  // The leading line break separates this entry from text already in the file.
  std::string s = "\r\n" + DateTimeToStr(Now()) + ":" + "\r\n";
  for (const TErrorLine& line : FError->Messages()) {
    s += "---\r\n" + line.Text;
    // The details are written whether or not the dialog's check box is set.
    if (line.Details) {
      s += "\r\n  Details:\r\n";
      for (const std::string& detail : *line.Details) s += "  " + detail + "\r\n";
    }
  }
  s += "---\r\n" + FError->Message();
  return s;
}

std::optional<std::string> TErrorController::AskFileNameByDialog() const {
  QFileDialog dialog(Dialog(), AnsiToQString("Ausnahmefehler speichern"), ".",
                     AnsiToQString("Logdateien (*.log)"));
  // Chosen for saving, but the text is appended: no question about replacing.
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setDefaultSuffix("log");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QStringToAnsi(dialog.selectedFiles().first());
}

void TErrorController::SaveToLog() {
  if (!FError) return;
  // AskFileName, when set, replaces the file dialog. No answer or an empty name ends the save
  // without an error.
  std::optional<std::string> fileName = AskFileName ? AskFileName() : AskFileNameByDialog();
  if (!fileName || fileName->empty()) return;
  // Asked before writing, because the attempt itself may create the file; the answer only selects
  // the exception below.
  const bool existed = FileExists(*fileName);
  if (!AppendToFile(*fileName, LogText())) {
    if (existed) throw EFOpenError("Cannot open file \"" + *fileName + "\"");
    throw EFCreateError("Cannot create file \"" + *fileName + "\"");
  }
}

void InitErrorDialogUnit() {
  TranslateErrorDialog = false;
  CreateErrorDialog();
}

void DoneErrorDialogUnit() {
  // Unregistered while the form still exists, before DestroyErrorDialog runs.
  if (frmException && FormularTranslator) FormularTranslator->UnregisterForm(frmException);
  DestroyErrorDialog();
}
