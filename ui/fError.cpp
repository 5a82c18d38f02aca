/*
 * Builds the error dialog in code and routes its events to the controller. The constructor lays
 * out the widgets at fixed pixel positions, connects the buttons and then creates the controller;
 * from then on clicks and window activation end in controller calls, except Close, which the form
 * handles itself. One global instance is made by CreateErrorDialog and freed by
 * DestroyErrorDialog.
 */
#include "fError.h"

#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include "cError.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uGuiApplication.h"

TfrmException* frmException = nullptr;

namespace {

template <class T>
T* Make(QWidget* parent, const char* name, int left, int top, int width, int height) {
  // The parent widget owns the new one, so the form's raw pointers need no delete.
  auto* w = new T(parent);
  w->setObjectName(name);
  w->setGeometry(left, top, width, height);
  return w;
}

}  // namespace

TfrmException::TfrmException(QWidget* parent) : QDialog(parent) {
  setObjectName("frmException");
  setWindowTitle("Fehler");
  // The layout is in pixels of the original 8-point dialog font (11 pixels).
  QFont f = font();
  f.setPixelSize(11);
  setFont(f);
  // The positions below are constants that do not follow a resize. They fit this size: the right
  // column ends at 217 + 100 = 317, the bottom row at 135 + 25 = 160.
  setFixedSize(328, 164);

  img = Make<QLabel>(this, "img", 8, 8, 32, 32);
  mlError = Make<QPlainTextEdit>(this, "mlError", 56, 8, 257, 65);
  mlError->setReadOnly(true);
  mlError->setFrameShape(QFrame::NoFrame);
  mlError->setFocusPolicy(Qt::NoFocus);
  mlError->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mlError->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Five lines of the dialog font fill the memo's 65 pixels, as in the original.
  mlError->document()->setDocumentMargin(0);
  mlError->setContentsMargins(2, 0, 0, 0);
  cbDetails = Make<QCheckBox>(this, "cbDetails", 9, 82, 97, 17);
  cbDetails->setText(AnsiToQString("Details anzeigen"));
  lblLevelText = Make<QLabel>(this, "lblLevelText", 248, 82, 34, 13);
  lblLevelText->setText(AnsiToQString("Ebene:"));
  lblLevelNumber = Make<QLabel>(this, "lblLevelNumber", 296, 82, 21, 13);
  lblLevelNumber->setAlignment(Qt::AlignRight | Qt::AlignTop);
  lblLevelNumber->setText("0");
  pbPrevious = Make<QPushButton>(this, "pbPrevious", 9, 103, 100, 25);
  pbPrevious->setText(AnsiToQString("&Vorheriger"));
  pbNext = Make<QPushButton>(this, "pbNext", 113, 103, 100, 25);
  // The literal is split because "c" is a hex digit and would be read as part of the escape \xE4;
  // the same holds for the "e" after \xDF below.
  pbNext->setText(
      AnsiToQString("&N\xE4"
                    "chster"));
  pbClose = Make<QPushButton>(this, "pbClose", 217, 103, 100, 25);
  pbClose->setText(
      AnsiToQString("&Schlie\xDF"
                    "en"));
  pbClose->setDefault(true);
  pbSave = Make<QPushButton>(this, "pbSave", 9, 135, 100, 25);
  pbSave->setText(AnsiToQString("S&peichern"));
  // In a QDialog, push buttons are auto-default, and a focused one would take over the Enter key.
  // Turning this off leaves Enter with pbClose.
  for (QPushButton* b : {pbPrevious, pbNext, pbClose, pbSave}) b->setAutoDefault(false);

  connect(cbDetails, &QCheckBox::clicked, this,
          [this] { GuardedCall(this, [this] { cbDetailsClick(); }); });
  connect(pbPrevious, &QPushButton::clicked, this,
          [this] { GuardedCall(this, [this] { pbPreviousClick(); }); });
  connect(pbNext, &QPushButton::clicked, this,
          [this] { GuardedCall(this, [this] { pbNextClick(); }); });
  connect(pbClose, &QPushButton::clicked, this,
          [this] { GuardedCall(this, [this] { pbCloseClick(); }); });
  connect(pbSave, &QPushButton::clicked, this,
          [this] { GuardedCall(this, [this] { pbSaveClick(); }); });

  // Created last, so the controller gets a form whose widgets all exist.
  FController = TBaseController::Create<TErrorController>(this);
  FitCaptions();
}

// Only ever widens. The level label starts at 248 and the number at 296, so its caption has 48
// pixels before the two overlap.
void TfrmException::FitCaptions() {
  // The pixel layout was made for a narrower font; a caption that needs more
  // room widens its control to the right, where the layout leaves space.
  for (QWidget* w : {static_cast<QWidget*>(cbDetails), static_cast<QWidget*>(lblLevelText)})
    w->resize(std::max(w->width(), w->sizeHint().width()), w->height());
}

// Defined here because the unique_ptr needs the complete TErrorController to delete it, and the
// header only declares that class.
TfrmException::~TfrmException() = default;

// WindowActivate arrives whenever the window becomes active, not just on first showing. The event
// still goes on to QDialog.
bool TfrmException::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) GuardedCall(this, [this] { FormActivate(); });
  return QDialog::event(event);
}

void TfrmException::FormActivate() {
  FController->Activate();
}

void TfrmException::cbDetailsClick() {
  FController->ShowLevel();
}

void TfrmException::pbPreviousClick() {
  FController->PreviousLevel();
}

void TfrmException::pbNextClick() {
  FController->NextLevel();
}

void TfrmException::pbCloseClick() {
  close();
}

void TfrmException::pbSaveClick() {
  FController->SaveToLog();
}

void CreateErrorDialog() {
  // A second call keeps the existing dialog, and a run that is not interactive leaves the pointer
  // null.
  if (frmException || !Application().Interactive()) return;
  frmException = new TfrmException();
}

void DestroyErrorDialog() {
  delete frmException;
  // Reset so that CreateErrorDialog can make a new dialog later.
  frmException = nullptr;
}
