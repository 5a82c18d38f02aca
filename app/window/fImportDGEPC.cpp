/*
 * Builds the import window and the file-name edit it uses. The window holds no import logic: its
 * three buttons and its closing run std::function members through GuardedCall, and one that is not
 * set is simply skipped. Whoever owns the window sets these members after construction and reads
 * or fills the public controls directly.
 */
#include "fImportDGEPC.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "uAnsi.h"
#include "uGuiApplication.h"

// A line edit and a button in one row, the edit taking all spare width. The text can be typed
// freely, so it need not name an existing file.
TFilenameEdit::TFilenameEdit(QWidget* parent)
    : QWidget(parent), FEdit(new QLineEdit(this)), FButton(new QToolButton(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  FEdit->setObjectName("odSourceEdit");
  FButton->setObjectName("odSourceButton");
  FButton->setText("...");
  row->addWidget(FEdit, 1);
  row->addWidget(FButton);
  connect(FButton, &QToolButton::clicked, this, &TFilenameEdit::Browse);
}

QString TFilenameEdit::text() const {
  return FEdit->text();
}
void TFilenameEdit::setText(const QString& text) {
  FEdit->setText(text);
}

void TFilenameEdit::Browse() {
  // The dialog opens in the folder of the current file: "/data/in/a.txt" starts it in "/data/in".
  // A relative name is resolved against the working directory, and an empty edit leaves the choice
  // to Qt.
  QString start = FEdit->text().isEmpty() ? QString() : QFileInfo(FEdit->text()).absolutePath();
  QString file = QFileDialog::getOpenFileName(this, QString(), start, FFilter);
  // A cancelled dialog returns an empty string; the name already entered is then kept.
  if (!file.isEmpty()) FEdit->setText(file);
}

TfrmImportDGEPC::TfrmImportDGEPC(QWidget* parent) : QWidget(parent) {
  setObjectName("frmImportDGEPC");
  setWindowTitle("Import DGEPC");
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);
  resize(469, 403);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  pnlMain = new QWidget(this);
  pnlMain->setObjectName("pnlMain");
  // Margins of 8 + 8 and three gaps of 3 leave 97 - 25 = 72 pixels for the four rows, about 18
  // each. Another row here needs a greater height.
  pnlMain->setFixedHeight(97);
  auto* top = new QVBoxLayout(pnlMain);
  top->setContentsMargins(8, 8, 8, 8);
  top->setSpacing(3);
  lblSource = new QLabel("Importdatei", pnlMain);
  lblSource->setObjectName("lblSource");
  odSource = new TFilenameEdit(pnlMain);
  odSource->setObjectName("odSource");
  // Matches every file name, as "*.*" does on Windows.
  odSource->SetFilter("Dateien (*)");
  lblHerkunft = new QLabel("Speichern unter (Herkunft)", pnlMain);
  lblHerkunft->setObjectName("lblHerkunft");
  cmbHerkunft = new QComboBox(pnlMain);
  cmbHerkunft->setObjectName("cmbHerkunft");
  cmbHerkunft->setEditable(true);
  // Enter in the box would otherwise add the typed origin to the items; with this policy the list
  // holds only what code puts there.
  cmbHerkunft->setInsertPolicy(QComboBox::NoInsert);
  top->addWidget(lblSource);
  top->addWidget(odSource);
  top->addWidget(lblHerkunft);
  top->addWidget(cmbHerkunft);
  layout->addWidget(pnlMain);

  // Below the panel, so the panel keeps its height; next in the tab order.
  cbDryRun = new QCheckBox("Nur Probelauf (nichts speichern)", this);
  cbDryRun->setObjectName("cbDryRun");
  auto* dryRunRow = new QHBoxLayout;
  dryRunRow->setContentsMargins(8, 0, 8, 4);
  dryRunRow->addWidget(cbDryRun);
  layout->addLayout(dryRunRow);

  pgStatus = new QTabWidget(this);
  pgStatus->setObjectName("pgStatus");
  // Made without a parent, as addTab below hands the page to the tab widget, which then owns it.
  // The same goes for tabFehlend.
  Status = new QWidget;
  Status->setObjectName("Status");
  auto* statusLayout = new QVBoxLayout(Status);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  mlFailure = new QPlainTextEdit(Status);
  mlFailure->setObjectName("mlFailure");
  mlFailure->setReadOnly(true);
  mlFailure->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Works on a copy of the memo's own palette, so only the background changes and the other
  // colours stay.
  QPalette grey = mlFailure->palette();
  grey.setColor(QPalette::Base, QColor(0xC8, 0xC8, 0xC8));  // the system's scroll-bar grey
  mlFailure->setPalette(grey);
  statusLayout->addWidget(mlFailure);
  pgStatus->addTab(Status, "Status");
  tabFehlend = new QWidget;
  tabFehlend->setObjectName("tabFehlend");
  auto* missingLayout = new QVBoxLayout(tabFehlend);
  missingLayout->setContentsMargins(0, 0, 0, 0);
  mlMissing = new QPlainTextEdit(tabFehlend);
  mlMissing->setObjectName("mlMissing");
  mlMissing->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on, as in the read-only status memo: a tab typed into a
  // NAME=VALUE line would be saved as part of the name.
  mlMissing->setTabChangesFocus(true);
  missingLayout->addWidget(mlMissing);
  pgStatus->addTab(tabFehlend, "Fehlend");
  pgStatus->setCurrentIndex(0);
  layout->addWidget(pgStatus, 1);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(0, 4, 4, 4);
  gpbBar = new QProgressBar(this);
  gpbBar->setObjectName("gpbBar");
  gpbBar->setRange(0, 100);
  gpbBar->setValue(0);
  pbConvert = new QPushButton("Start", this);
  pbConvert->setObjectName("pbConvert");
  pbConvert->setFixedSize(75, 25);
  // Enter presses the focused button, as on the platform the window was made for.
  pbConvert->setAutoDefault(true);
  // The literal is split because \x takes in all hex digits that follow: with the "c" of "ckg"
  // joined on, \xFC would be read as \xFCC. The "n" after \xE4 is no hex digit and needs no split.
  pbUndo = new QPushButton(AnsiToQString("R\xFC"
                                         "ckg\xE4ngig..."),
                           this);
  pbUndo->setObjectName("pbUndo");
  pbUndo->setFixedHeight(25);
  pbUndo->setMinimumWidth(75);
  pbDatabase = new QPushButton("Datenbank...", this);
  pbDatabase->setObjectName("pbDatabase");
  pbDatabase->setFixedHeight(25);
  pbDatabase->setMinimumWidth(75);
  bottom->addWidget(gpbBar, 1);
  bottom->addWidget(pbConvert);
  bottom->addWidget(pbUndo);
  bottom->addWidget(pbDatabase);
  layout->addLayout(bottom);
  // Each call places its second control right after its first, so the pairs must be given in this
  // order to form the chain Start, undo, database.
  setTabOrder(pbConvert, pbUndo);
  setTabOrder(pbUndo, pbDatabase);

  connect(pbConvert, &QPushButton::clicked, this, [this] {
    GuardedCall(this, [this] {
      // Tested at the click and not when connecting, so the handler may be set or replaced later.
      // Calling an empty std::function would throw std::bad_function_call.
      if (OnStartClick) OnStartClick();
    });
  });
  connect(pbUndo, &QPushButton::clicked, this, [this] {
    GuardedCall(this, [this] {
      if (OnUndoClick) OnUndoClick();
    });
  });
  connect(pbDatabase, &QPushButton::clicked, this, [this] {
    GuardedCall(this, [this] {
      if (OnDatabaseClick) OnDatabaseClick();
    });
  });

  // No origin chosen at the start: the run reads item index -1 as "typed".
  cmbHerkunft->setCurrentIndex(-1);
  cmbHerkunft->clearEditText();
}

// OnClose runs first, while the window is still open and its controls can be read. It gets no
// event and so cannot refuse the closing; the base class then accepts it.
void TfrmImportDGEPC::closeEvent(QCloseEvent* event) {
  GuardedCall(this, [this] {
    if (OnClose) OnClose();
  });
  QWidget::closeEvent(event);
}
