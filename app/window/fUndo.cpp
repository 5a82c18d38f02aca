/*
 * Lays out the undo dialog and connects it to its controller. The constructor leaves the list
 * empty: the caller has to call Load on the controller with a connection before there is anything
 * to select. After that, a change of selection updates the button and the preview, and a click on
 * the undo button runs the whole undo inside the controller.
 */
#include "fUndo.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "cUndo.h"
#include "uAnsi.h"
#include "uGuiApplication.h"

TfrmUndo::TfrmUndo(QWidget* parent) : QDialog(parent) {
  setObjectName("frmUndo");
  setWindowTitle(
      AnsiToQString("Import r\xFC"
                    "ckg\xE4ngig machen"));
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);
  resize(820, 400);

  auto* layout = new QVBoxLayout(this);
  lblRuns = new QLabel(AnsiToQString("Importe im Journal, der neueste zuerst. R\xFC"
                                     "ckg\xE4ngig gemacht werden kann nur der neueste, der es "
                                     "noch nicht ist."),
                       this);
  lblRuns->setObjectName("lblRuns");
  lblRuns->setWordWrap(true);
  layout->addWidget(lblRuns);

  tlRuns = new QTreeWidget(this);
  tlRuns->setObjectName("tlRuns");
  tlRuns->setRootIsDecorated(false);
  tlRuns->setSelectionMode(QAbstractItemView::SingleSelection);
  // The order must match the columns array in TUndoController::Load, which fills the cells by
  // index 0 to 5 and puts the path's tool tip on column 2.
  tlRuns->setHeaderLabels({"Nr.", "Beginn", "Datei", "Herkunft", "Zusammenfassung", "Zustand"});
  // Load fits each column to its contents; a stretched last section would override that for
  // "Zustand".
  tlRuns->header()->setStretchLastSection(false);
  layout->addWidget(tlRuns, 1);

  mlPreview = new QPlainTextEdit(this);
  mlPreview->setObjectName("mlPreview");
  mlPreview->setReadOnly(true);
  // Caps the preview so that extra height goes to the list; longer texts scroll.
  mlPreview->setMaximumHeight(110);
  layout->addWidget(mlPreview);

  auto* buttons = new QHBoxLayout;
  pbUndo = new QPushButton(AnsiToQString("R\xFC"
                                         "ckg\xE4ngig machen"),
                           this);
  pbUndo->setObjectName("pbUndo");
  pbClose = new QPushButton(AnsiToQString("Schlie\xDF"
                                          "en"),
                            this);
  pbClose->setObjectName("pbClose");
  for (QPushButton* b : {pbUndo, pbClose}) b->setMinimumSize(75, 25);
  buttons->addStretch(1);
  buttons->addWidget(pbUndo);
  buttons->addWidget(pbClose);
  layout->addLayout(buttons);

  // Created works on pbUndo through the form, so the controls must exist by now.
  FController = TBaseController::Create<TUndoController>(this);
  connect(tlRuns, &QTreeWidget::itemSelectionChanged, this,
          [this] { GuardedCall(this, [this] { FController->SelectionChanged(); }); });
  connect(pbUndo, &QPushButton::clicked, this,
          [this] { GuardedCall(this, [this] { FController->UndoSelected(); }); });
  // Closes with the accepted result whether or not anything was undone; Results() of the
  // controller tells which undos were done.
  connect(pbClose, &QPushButton::clicked, this, [this] { accept(); });
}

TfrmUndo::~TfrmUndo() = default;
