#pragma once
// The dialog "Datenbankverbindung": where the database of the [DATA] switches
// is set up without a text editor. Only controls and forwarding; the form owns
// its TDBConnectionController, which holds the behaviour. Needs a QApplication.

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TDBConnectionController;

class TfrmDBConnection : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDBConnection(QWidget* parent = nullptr);
  ~TfrmDBConnection() override;

  TDBConnectionController* Controller() const { return FController.get(); }

  // Why the dialog opened (a connection that failed); hidden without one.
  QFrame* pnlReason;
  QLabel* imgReason;
  QLabel* lblReason;
  QPushButton* pbDetails;

  QRadioButton* rbEmbedded;
  QRadioButton* rbServer;
  QStackedWidget* pgEngine;

  QWidget* tabEmbedded;
  QLabel* lblFile;
  QLineEdit* odFile;
  QPushButton* pbBrowse;
  QPushButton* pbCreate;

  QWidget* tabServer;
  QLabel* lblServer;
  QLineEdit* edServer;
  QLabel* lblDatabase;
  QLineEdit* edDatabase;
  QLabel* lblUser;
  QLineEdit* edUser;
  QLabel* lblPassword;
  QLineEdit* edPassword;
  QLabel* lblPasswordStore;  // where a password entered here is kept
  QLabel* lblDriver;
  QComboBox* cmbDriver;
  QLabel* lblDriverHint;
  QCheckBox* cbEncrypt;
  QCheckBox* cbTrustServerCertificate;

  QPushButton* pbTest;
  QPushButton* pbSave;
  QPushButton* pbCancel;

 private:
  std::unique_ptr<TDBConnectionController> FController;
};
