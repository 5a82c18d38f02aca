#pragma once
// The main window "Import DGEPC". Only controls and forwarding: the clicks on
// "Start" and "Datenbank..." and closing the window call the handlers that
// TImportDGEPC sets.

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;

// A file-name edit with a browse button that opens a file dialog.
class TFilenameEdit : public QWidget {
  Q_OBJECT
 public:
  explicit TFilenameEdit(QWidget* parent = nullptr);
  QString text() const;
  void setText(const QString& text);
  QLineEdit* Edit() const { return FEdit; }
  QToolButton* Button() const { return FButton; }
  // The dialog's filter, e.g. "Dateien (*)".
  void SetFilter(const QString& filter) { FFilter = filter; }

 private:
  void Browse();
  QLineEdit* FEdit;
  QToolButton* FButton;
  QString FFilter;
};

class TfrmImportDGEPC : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmImportDGEPC(QWidget* parent = nullptr);

  QWidget* pnlMain;
  QLabel* lblSource;
  TFilenameEdit* odSource;
  QLabel* lblHerkunft;
  QComboBox* cmbHerkunft;
  QCheckBox* cbDryRun;  // "Nur Probelauf": the run is rolled back at its end
  QTabWidget* pgStatus;
  QWidget* Status;
  QPlainTextEdit* mlFailure;
  QWidget* tabFehlend;
  QPlainTextEdit* mlMissing;
  QProgressBar* gpbBar;
  QPushButton* pbConvert;
  QPushButton* pbUndo;      // the list of journaled runs, after "Start"
  QPushButton* pbDatabase;  // the connection dialog

  std::function<void()> OnStartClick;
  std::function<void()> OnDatabaseClick;
  std::function<void()> OnUndoClick;
  std::function<void()> OnClose;

 protected:
  void closeEvent(QCloseEvent* event) override;
};
