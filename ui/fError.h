#pragma once
// The error dialog "frmException": shows an application error level by level,
// with optional details, and saves it to a log file. The form only forwards
// its events to its TErrorController, which it owns.

#include <QDialog>

#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TErrorController;

class TfrmException : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmException(QWidget* parent = nullptr);
  ~TfrmException() override;

  TErrorController* Controller() const { return FController.get(); }
  // Widens the check box and the level label to their captions when needed.
  void FitCaptions();

  QLabel* img;
  QPlainTextEdit* mlError;
  QCheckBox* cbDetails;
  QLabel* lblLevelText;
  QLabel* lblLevelNumber;
  QPushButton* pbPrevious;
  QPushButton* pbNext;
  QPushButton* pbClose;
  QPushButton* pbSave;

 protected:
  bool event(QEvent* event) override;

 private:
  void FormActivate();
  void cbDetailsClick();
  void pbPreviousClick();
  void pbNextClick();
  void pbCloseClick();
  void pbSaveClick();

  std::unique_ptr<TErrorController> FController;
};

// The one error dialog; null until CreateErrorDialog made it, and always in a
// run without a QApplication.
extern TfrmException* frmException;
// Makes frmException when it does not exist yet and a QApplication does.
void CreateErrorDialog();
// Destroys frmException (before the QApplication goes).
void DestroyErrorDialog();
