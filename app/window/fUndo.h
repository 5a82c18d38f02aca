#pragma once
// The dialog "Import rückgängig machen": the journaled runs, newest first, the
// button that takes the newest one back, and the preview of what that undo
// would do (or every conflict in its way). Only controls and forwarding;
// the form owns its TUndoController. Needs a QApplication.

#include <QDialog>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class TUndoController;

class TfrmUndo : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmUndo(QWidget* parent = nullptr);
  ~TfrmUndo() override;

  TUndoController* Controller() const { return FController.get(); }

  QLabel* lblRuns;
  QTreeWidget* tlRuns;        // Nr., Beginn, Datei, Herkunft, Zusammenfassung, Zustand
  QPlainTextEdit* mlPreview;  // what the undo of the selected run would do
  QPushButton* pbUndo;
  QPushButton* pbClose;

 private:
  std::unique_ptr<TUndoController> FController;
};
