/*
 * Builds the connection dialog in code: a panel for the reason it opened, two radio buttons, a
 * stack with one page for each kind of database, and the row of buttons. The constructor first
 * makes all controls, then the controller that works on them, and connects the signals last. From
 * then on a signal passes through the forward lambda and GuardedCall into a controller method;
 * only "Abbrechen" closes the dialog without the controller.
 */
#include "fDBConnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "cDBConnection.h"
#include "uAnsi.h"
#include "uGuiApplication.h"

namespace {

// Creates a control under its Qt parent, which deletes it, and names it for lookups by object
// name. The requires test lets the same helper serve classes without setText, such as QFrame and
// QComboBox; a text given for one of those would be dropped silently.
template <class T>
T* Make(QWidget* parent, const char* name, const char* text = nullptr) {
  auto* w = new T(parent);
  w->setObjectName(name);
  if constexpr (requires { w->setText(QString()); })
    if (text) w->setText(AnsiToQString(text));
  return w;
}

}  // namespace

TfrmDBConnection::TfrmDBConnection(QWidget* parent) : QDialog(parent) {
  setObjectName("frmDBConnection");
  setWindowTitle(AnsiToQString("Datenbankverbindung"));
  // The dialog font of the program's other windows (8 point, 11 pixels).
  QFont f("Tahoma");
  // At 96 dpi, 8 point are 8 * 96 / 72 = 10.67 pixels, rounded to 11. A size in pixels does not
  // follow the screen's dpi as one in points would.
  f.setPixelSize(11);
  setFont(f);
  setMinimumWidth(420);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);

  pnlReason = Make<QFrame>(this, "pnlReason");
  pnlReason->setFrameShape(QFrame::StyledPanel);
  auto* reasonRow = new QHBoxLayout(pnlReason);
  reasonRow->setContentsMargins(6, 6, 6, 6);
  imgReason = Make<QLabel>(pnlReason, "imgReason");
  imgReason->setFixedSize(32, 32);
  imgReason->setAlignment(Qt::AlignTop);
  lblReason = Make<QLabel>(pnlReason, "lblReason");
  // QLabel guesses the format by default; plain text keeps a message with "<" or "&" in it from
  // being read as markup.
  lblReason->setTextFormat(Qt::PlainText);
  lblReason->setWordWrap(true);
  // Lets the user copy the message out of the dialog.
  lblReason->setTextInteractionFlags(Qt::TextSelectableByMouse);
  pbDetails = Make<QPushButton>(pnlReason, "pbDetails", "Detai&ls...");
  reasonRow->addWidget(imgReason, 0, Qt::AlignTop);
  reasonRow->addWidget(lblReason, 1);
  reasonRow->addWidget(pbDetails, 0, Qt::AlignTop);
  pnlReason->hide();
  layout->addWidget(pnlReason);

  auto* choice = new QHBoxLayout;
  rbEmbedded = Make<QRadioButton>(this, "rbEmbedded", "&Eingebettete Datenbank (Datei)");
  rbServer = Make<QRadioButton>(this, "rbServer", "SQL Se&rver");
  // The two radio buttons exclude each other because they share a parent. This choice agrees with
  // the stack, which shows the page added first, and it calls no handler because nothing is
  // connected yet.
  rbEmbedded->setChecked(true);
  choice->addWidget(rbEmbedded);
  choice->addWidget(rbServer);
  choice->addStretch(1);
  layout->addLayout(choice);

  pgEngine = Make<QStackedWidget>(this, "pgEngine");

  tabEmbedded = Make<QWidget>(pgEngine, "tabEmbedded");
  auto* embedded = new QVBoxLayout(tabEmbedded);
  embedded->setContentsMargins(0, 0, 0, 0);
  lblFile = Make<QLabel>(tabEmbedded, "lblFile", "&Datenbankdatei");
  auto* fileRow = new QHBoxLayout;
  fileRow->setSpacing(2);
  odFile = Make<QLineEdit>(tabEmbedded, "odFile");
  pbBrowse = Make<QPushButton>(tabEmbedded, "pbBrowse", "...");
  pbBrowse->setFixedWidth(25);
  fileRow->addWidget(odFile, 1);
  fileRow->addWidget(pbBrowse);
  pbCreate = Make<QPushButton>(tabEmbedded, "pbCreate", "&Neue Datenbank anlegen...");
  // A label's "&" letter only works through its buddy: Alt+D moves the focus to odFile.
  lblFile->setBuddy(odFile);
  embedded->addWidget(lblFile);
  embedded->addLayout(fileRow);
  embedded->addWidget(pbCreate, 0, Qt::AlignLeft);
  embedded->addStretch(1);
  pgEngine->addWidget(tabEmbedded);

  tabServer = Make<QWidget>(pgEngine, "tabServer");
  auto* server = new QFormLayout(tabServer);
  server->setContentsMargins(0, 0, 0, 0);
  lblServer = Make<QLabel>(tabServer, "lblServer", "Ser&ver");
  edServer = Make<QLineEdit>(tabServer, "edServer");
  edServer->setPlaceholderText(AnsiToQString("Host, Host,Port oder Host\\Instanz"));
  // Shares its letter D with lblFile. That works because only one page of the stack is visible at
  // a time; the other letters in this dialog differ from each other.
  lblDatabase = Make<QLabel>(tabServer, "lblDatabase", "&Datenbank");
  edDatabase = Make<QLineEdit>(tabServer, "edDatabase");
  lblUser = Make<QLabel>(tabServer, "lblUser", "&Benutzer");
  edUser = Make<QLineEdit>(tabServer, "edUser");
  lblPassword = Make<QLabel>(tabServer, "lblPassword", "&Kennwort");
  edPassword = Make<QLineEdit>(tabServer, "edPassword");
  edPassword->setEchoMode(QLineEdit::Password);
  lblPasswordStore = Make<QLabel>(tabServer, "lblPasswordStore");
  lblPasswordStore->setWordWrap(true);
  lblDriver = Make<QLabel>(tabServer, "lblDriver", "&ODBC-Treiber");
  cmbDriver = Make<QComboBox>(tabServer, "cmbDriver");
  lblDriverHint = Make<QLabel>(tabServer, "lblDriverHint");
  lblDriverHint->setWordWrap(true);
  lblDriverHint->hide();
  cbEncrypt = Make<QCheckBox>(tabServer, "cbEncrypt", "Verbindung verschl\xFCsseln (Encr&ypt)");
  cbTrustServerCertificate =
      Make<QCheckBox>(tabServer, "cbTrustServerCertificate",
                      "Server&zertifikat vertrauen (TrustServerCertificate)");
  // The rows follow the order in which the controls were created, which is also Qt's default tab
  // order. A new field should be created at its place, not just added here.
  server->addRow(lblServer, edServer);
  server->addRow(lblDatabase, edDatabase);
  server->addRow(lblUser, edUser);
  server->addRow(lblPassword, edPassword);
  // With no label the text stays in the field column, right under the password.
  server->addRow(nullptr, lblPasswordStore);
  server->addRow(lblDriver, cmbDriver);
  server->addRow(nullptr, lblDriverHint);
  server->addRow(nullptr, cbEncrypt);
  server->addRow(nullptr, cbTrustServerCertificate);
  lblServer->setBuddy(edServer);
  lblDatabase->setBuddy(edDatabase);
  lblUser->setBuddy(edUser);
  lblPassword->setBuddy(edPassword);
  lblDriver->setBuddy(cmbDriver);
  pgEngine->addWidget(tabServer);
  layout->addWidget(pgEngine, 1);

  auto* buttons = new QHBoxLayout;
  pbTest = Make<QPushButton>(this, "pbTest", "Verbindung &testen");
  pbSave = Make<QPushButton>(this, "pbSave", "&Speichern");
  pbCancel = Make<QPushButton>(this, "pbCancel", "Abbre&chen");
  // Enter in a line edit saves; when another push button has the focus, Enter presses that one.
  pbSave->setDefault(true);
  for (QPushButton* b : {pbTest, pbSave, pbCancel}) b->setMinimumSize(75, 25);
  buttons->addWidget(pbTest);
  buttons->addStretch(1);
  buttons->addWidget(pbSave);
  buttons->addWidget(pbCancel);
  layout->addLayout(buttons);

  // Has to come after the last control, since the controller reaches them through the form, and
  // before the connections, whose handlers use FController.
  FController = TBaseController::Create<TDBConnectionController>(this);

  // Turns a controller method into a slot without parameters; Qt drops the arguments of signals
  // such as toggled(bool). The handler is captured by copy because the slot outlives this call.
  auto forward = [this](auto handler) {
    return [this, handler] {
      GuardedCall(this, [this, handler] { (FController.get()->*handler)(); });
    };
  };
  // One connection is enough: rbEmbedded toggles on a switch in either direction. Connecting
  // rbServer as well would run EngineChanged twice for each switch.
  connect(rbEmbedded, &QRadioButton::toggled, this,
          forward(&TDBConnectionController::EngineChanged));
  connect(pbDetails, &QPushButton::clicked, this, forward(&TDBConnectionController::ShowDetails));
  connect(pbBrowse, &QPushButton::clicked, this, forward(&TDBConnectionController::BrowseFile));
  connect(pbCreate, &QPushButton::clicked, this, forward(&TDBConnectionController::CreateDatabase));
  // Also fires when code changes the index, for example from -1 to 0 when the first driver is
  // added to the empty box, so DriverChanged must cope with calls while the list is being filled.
  connect(cmbDriver, &QComboBox::currentIndexChanged, this,
          forward(&TDBConnectionController::DriverChanged));
  connect(pbTest, &QPushButton::clicked, this, forward(&TDBConnectionController::TestConnection));
  connect(pbSave, &QPushButton::clicked, this, forward(&TDBConnectionController::Save));
  connect(pbCancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Defined here, where TDBConnectionController is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
TfrmDBConnection::~TfrmDBConnection() = default;
