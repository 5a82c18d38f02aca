// The dialog "Datenbankverbindung" under the offscreen platform, with real
// database files and the real per-user store: at a start without a
// connection, on its own, and from the main window's "Datenbank...".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "GuiTestSupport.h"
#include "LoopbackServer.h"
#include "NutritionDb.h"
#include "OdbcDriverSupport.h"
#include "SwitchSupport.h"
#include "TestSupport.h"
#include "cDBConnection.h"
#include "cError.h"
#include "fDBConnection.h"
#include "fError.h"
#include "fImportDGEPC.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uCryptDecrypt.h"
#include "uFiles.h"
#include "uImportDGEPC.h"
#include "uLocale.h"
#include "uMsg.h"
#include "uProgramSwitch.h"
#include "uVersion.h"

using testsupport::NutritionDb;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;
using Items = std::vector<TDBConnectionController::TItem>;

namespace {

// The connects the tests give up end once their servers close; the process
// waits for them before its statics go (Qt SQL's registry among them).
class TConnectsEnd : public ::testing::Environment {
 public:
  // Google Test tears environments down after the last test, while static objects still exist. A
  // connect that is still running when the wait gives up fails the whole test program instead of
  // passing unnoticed.
  void TearDown() override { EXPECT_TRUE(ConnectAttemptsEnded(10000)); }
};
::testing::Environment* const gConnectsEnd = ::testing::AddGlobalTestEnvironment(new TConnectsEnd);

// One ER record and one RR record. After an import the tests count two rows in tbllebensmittel, so
// the recipe has a row there as well, and one row in tblrezept.
const char* const kExport =
    "RG 1\r\nrg Suppen\r\n@\r\n"
    "ER A100\r\nna Apfel_roh 125\r\nnw ZE 0,5_g\r\n@\r\n"
    "RR R1\r\nbz 4 Apfel_Suppe\r\nzt A100 150\r\n@\r\n";

// The first column of the first row, read without the program's layers.
std::string Scalar(const std::string& file, const std::string& sql) {
  // Stays in place when the file does not open, the query fails or no row comes back, so a failure
  // cannot be mistaken for an empty value.
  std::string result = "<none>";
  {
    // The inner block ends the life of the query and the connection object before removeDatabase.
    // Qt complains about a connection still in use and leaves its queries invalid if one of them
    // outlives the removal.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dbconnection-test");
    db.setDatabaseName(QString::fromStdString(file));
    if (db.open()) {
      QSqlQuery q(db);
      if (q.exec(QString::fromStdString(sql)) && q.next())
        result = q.value(0).toString().toStdString();
    }
  }
  QSqlDatabase::removeDatabase("dbconnection-test");
  return result;
}

// Returns the program's single-byte text, so the expected strings write an umlaut as one byte,
// such as \xE4, where the output of a process has the two UTF-8 bytes \xC3\xA4.
std::string Text(const QLabel* label) {
  return QStringToAnsi(label->text());
}

// Sends press and release as real events. When the button opens a modal dialog, the call returns
// after that dialog has closed, so whatever is to act on it must be scheduled beforehand.
void Click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

// Typed as a paste: QTest types ASCII only.
void Type(QLineEdit* edit, const std::string& utf8) {
  // insert() adds at the cursor, so the old text has to go first.
  edit->clear();
  edit->insert(QString::fromUtf8(utf8.c_str()));
}

// Gives the value of the first item with this name. The marker for a missing one keeps it apart
// from an item that is present but empty, which some cases expect.
std::string ItemValue(const Items& items, const std::string& name) {
  for (const auto& item : items)
    if (item.Name == name) return item.Value;
  return "<absent>";
}

// Runs fn on the connection dialog once it shows modally, from inside its
// loop; a dialog that fn leaves open is cancelled, so no test hangs on it.
void WhenDialogShows(std::function<void(TfrmDBConnection&)> fn) {
  // The timer fires once an event loop runs, which is the dialog's own loop when the caller opens
  // it next. fn is copied into the timer, but the locals it refers to are not, so the caller must
  // open the dialog before those go out of scope.
  QTimer::singleShot(0, [fn] {
    TfrmDBConnection* dialog = nullptr;
    guitest::WaitFor([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TfrmDBConnection*>(w); d && d->isVisible()) dialog = d;
      return dialog != nullptr;
    });
    // If no dialog appears, fn is skipped. Callers therefore start their result variables with
    // values that fail the later checks.
    if (!dialog) return;
    fn(*dialog);
    // fn may have closed the dialog itself, through "Speichern" for instance; rejecting it again
    // would overwrite its result.
    if (dialog->isVisible()) dialog->reject();
  });
}

// unixODBC reads its list of drivers once per process, so every test of this
// program sees the same one: SQLite's ODBC driver (where installed) under the
// names of SQL Server's drivers.
class OdbcDrivers : public ::testing::Environment {
 public:
  // Must run before the first use of unixODBC in this process, because a later change of the list
  // would go unseen. Google Test sets environments up ahead of all tests, which gives that order.
  void SetUp() override {
    const std::string library = odbctest::SQLiteOdbcLibrary();
    // Without the library the two names are still listed, with a path that leads nowhere. Tests
    // that just need the list can run; those that connect through it check for the library and
    // skip.
    const std::string driver = library.empty() ? "/nowhere/libtdsodbc.so" : library;
    WriteFile(FDir.File("odbcinst.ini"), "[ODBC Driver 18 for SQL Server]\nDriver=" + driver +
                                             "\n\n[FreeTDS]\nDriver=" + driver + "\n");
    // unixODBC looks for odbcinst.ini in the folder this variable names, so the drivers installed
    // on the machine do not appear in the list.
    setenv("ODBCSYSINI", FDir.Path().c_str(), 1);
  }
  static const TempDir& Dir() { return FDir; }

 private:
  // Static, so the folder outlives all tests; the variable set above points into it until the
  // process ends.
  static inline TempDir FDir;
};
::testing::Environment* const kOdbcDrivers = ::testing::AddGlobalTestEnvironment(new OdbcDrivers);

// Common ground of the dialog tests. A test calls StartUnits first, writes settings if it needs
// them, and then makes either the dialog alone or the whole program in Import. Message boxes do
// not wait for a user: their texts collect in Boxes, which a test clears when it wants to count
// afresh.
class DBConnection : public ::testing::Test {
 protected:
  // The entries act as the command line and so outrank the stored settings. The report file goes
  // into the scratch folder, and the program's error file run.err is found beside it.
  void StartUnits(std::vector<std::string> entries = {}) {
    // Reads the number formats again now that the fixture's environment variables are in place.
    ReloadFormatSettings();
    entries.push_back("ReportFile=" + Dir.File("run.rep"));
    entries.push_back("LOGLEVEL=A");
    // The switches come first, ahead of the units for messages, errors and version; TearDown takes
    // everything down in the opposite order.
    Switches = std::make_unique<guitest::SwitchUnit>(std::move(entries));
    InitMessageUnit();
    InitErrorDialogUnit();
    InitVersionUnit();
    // Boxes are answered at once: Yes/No ones with Answer, the others with OK.
    MessageController->SetShowHook([this](TMessageForm& box) {
      // The text is recorded before OnBox runs, and the box is still open at that moment, so OnBox
      // sees the program in the middle of its work.
      Boxes.push_back(QStringToAnsi(box.findChild<QLabel*>("Message")->text()));
      if (OnBox) OnBox();
      // The presence of a Yes button tells a question from a notice. Answer may also be mrNo or
      // mrCancel; a notice gets OK whatever Answer says.
      box.done(box.findChild<QPushButton*>("Yes") ? Answer : mrOk);
    });
  }
  // The program and the dialog go first, while the units they use still exist. Each reset does
  // nothing when the test never made that object.
  void TearDown() override {
    Import.reset();
    Dialog.reset();
    DoneVersionUnit();
    DoneErrorDialogUnit();
    DoneMessageUnit();
    Switches.reset();
    ReloadFormatSettings();
  }
  std::string StoreFile() const { return Switches->ConfigHome() + "VELK/Importdgepc.conf"; }
  // Needs StartUnits, since the path comes from Switches. Call it before the dialog or
  // Import->Initialize, so that the text is there when the settings are read.
  void WriteStore(const std::string& text) const {
    std::filesystem::create_directories(Switches->ConfigHome() + "VELK");
    WriteFile(StoreFile(), text);
  }
  // The dialog as the program makes it, shown without a modal loop.
  TfrmDBConnection& OpenDialog() {
    // On a second call the new dialog is built first and the old one is then deleted, so
    // references and pointers from the earlier call must not be used afterwards.
    Dialog = std::make_unique<TfrmDBConnection>();
    Dialog->show();
    return *Dialog;
  }
  void PickFile(TfrmDBConnection& dialog, const std::string& file) {
    // Stands in for the file chooser, which would wait for a user. The file is captured by value,
    // and the answer stays installed for later clicks until another one replaces it.
    dialog.Controller()->AskDatabaseFile = [file] { return std::optional<std::string>(file); };
    Click(dialog.pbBrowse);
  }

  // Members are built in the order of their declaration, so both variables are set before the rest
  // and restored after the rest is gone. LC_ALL is emptied because a value there would override
  // LC_NUMERIC.
  ScopedEnv All{"LC_ALL", ""};
  ScopedEnv Numeric{"LC_NUMERIC", "de_DE.UTF-8"};
  TempDir Dir;
  std::unique_ptr<guitest::SwitchUnit> Switches;
  std::unique_ptr<TImportDGEPC> Import;
  std::unique_ptr<TfrmDBConnection> Dialog;
  std::vector<std::string> Boxes;
  // Called for each message box while it is set. A test whose function refers to its own locals
  // has to clear it before they end.
  std::function<void()> OnBox;
  int32_t Answer = mrYes;
};

}  // namespace

// The first start of a new user: no settings, a friendly text in place of an error, a new database
// made from the dialog, and an import into it. The dialog, the store and the main window all take
// part in one process.
TEST_F(DBConnection, StartWithoutConnectionOpensItAndANewDatabaseImports) {
  StartUnits();
  Import = std::make_unique<TImportDGEPC>();
  Import->Initialize();
  const std::string db = Dir.File("neu/naehrwerte.db");
  std::string reason;
  std::string proposal;
  // Both flags start as true, the value that fails below, so the test cannot pass if the dialog
  // never showed.
  bool details = true;
  bool errorDialog = true;
  WhenDialogShows([&](TfrmDBConnection& dialog) {
    errorDialog = frmException && frmException->isVisible();
    if (dialog.pnlReason->isVisible()) reason = Text(dialog.lblReason);
    proposal = QStringToAnsi(dialog.odFile->text());
    details = dialog.pbDetails->isVisible();
    // The answer must be installed before the click on pbCreate, which asks for the file name at
    // once.
    dialog.Controller()->AskNewDatabaseFile = [&] { return std::optional<std::string>(db); };
    Click(dialog.pbCreate);
    guitest::SaveScreenshot(&dialog, "db_connection_embedded");
    Click(dialog.pbSave);
  });
  // Opens the dialog and runs its loop; the function prepared above does its clicks inside this
  // call.
  ASSERT_TRUE(Import->EnsureConnection());
  EXPECT_FALSE(errorDialog);
  // Nothing configured yet: a welcome and a proposal, no engine text.
  EXPECT_EQ(reason,
            "Es ist noch keine Datenbank eingerichtet. Legen Sie eine neue Datenbank an oder "
            "w\xE4hlen Sie eine vorhandene.");
  EXPECT_FALSE(details);
  // The proposal lies in the user's home folder, while the test stores its database elsewhere, so
  // the answer to pbCreate has to win over the proposed name.
  EXPECT_EQ(proposal, HomeDirectory() + "/importdgepc/naehrwerte.db");
  EXPECT_EQ(Boxes, std::vector<std::string>{"Datenbank angelegt: " + db});
  // The whole file is compared: creating and saving writes these two entries and no others, in
  // particular no empty entries for a server.
  EXPECT_EQ(ReadFile(StoreFile()),
            "[DATA]\nProvider=Provider=SQLite\nServer=Data Source=" + db + "\n");

  Import->CreateMainWindow();
  TfrmImportDGEPC* form = Import->MainForm();
  const std::string source = Dir.File("export.txt");
  WriteFile(source, kExport);
  form->odSource->setText(QString::fromStdString(source));
  // Typed into the edit field of the box, because the new database has no such origin to choose.
  // The rows counted below carry it as their herkunftcd.
  QTest::keyClicks(form->cmbHerkunft->lineEdit(), "Neu");
  Click(form->pbConvert);
  // Still the one box from creating the database: the import asked nothing and reported no error.
  EXPECT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Scalar(db, "select count(*) from tbllebensmittel where herkunftcd = 'Neu'"), "2");
  EXPECT_EQ(Scalar(db, "select count(*) from tblrezept"), "1");
}

// A configured database that does not exist: the dialog offers the error's details, and cancelling
// it makes the run fail. The error must reach the error file exactly once, although it is shown in
// the dialog as well.
TEST_F(DBConnection, CancelEndsTheRunAndDetailsShowTheChain) {
  StartUnits(
      {"[DATA].Provider=Provider=SQLite", "[DATA].Server=Data Source=" + Dir.File("fehlt.db")});
  Import = std::make_unique<TImportDGEPC>();
  Import->Initialize();
  std::string shown;
  bool deeperLevel = false;
  WhenDialogShows([&](TfrmDBConnection& dialog) {
    // A second timer inside the first, since pbDetails opens the error dialog modally and its
    // click does not return until that dialog closes. Scheduled before the click, it fires in the
    // inner loop.
    QTimer::singleShot(0, [&] {
      // The dialog fills itself when it becomes active.
      guitest::WaitFor([] {
        return frmException && frmException->isVisible() &&
               !frmException->mlError->toPlainText().isEmpty();
      });
      if (!frmException) return;
      shown = QStringToAnsi(frmException->mlError->toPlainText());
      // An enabled pbPrevious means that the chain holds another error below the one shown. The
      // outer text ends with a colon, and the cause is on that next level.
      deeperLevel = frmException->pbPrevious->isEnabled();
      // Ends the inner loop, so the click on pbDetails returns and pbCancel can follow.
      frmException->close();
    });
    Click(dialog.pbDetails);
    Click(dialog.pbCancel);
  });
  EXPECT_FALSE(Import->EnsureConnection());
  EXPECT_TRUE(Import->RunFailed());  // main ends with exit code 2
  EXPECT_EQ(shown, "Die Verbindung mit der Datenbank konnte nicht aufgebaut werden:");
  EXPECT_TRUE(deeperLevel);
  // The program object is gone before its error file is read, so anything written while it shuts
  // down is counted too.
  Import.reset();
  const std::string errors = ReadFile(Dir.File("run.err"));
  EXPECT_NE(errors.find("Die Verbindung mit der Datenbank konnte nicht aufgebaut werden: Cannot "
                        "open the SQLite database \"" +
                        Dir.File("fehlt.db") + "\": the file does not exist"),
            std::string::npos)
      << errors;
  // Written once, at the start, not again when the dialog is cancelled.
  size_t count = 0;
  // Each hit is counted and the search goes on one character behind it. With a single occurrence
  // the second search gives npos and the count stays at 1.
  for (size_t p = 0; (p = errors.find("the file does not exist", p)) != std::string::npos; ++p)
    ++count;
  EXPECT_EQ(count, 1u) << errors;
  EXPECT_FALSE(testsupport::Exists(StoreFile()));
}

// Every label and button of either page has an access key (Alt+letter), and
// no two visible ones share it.
TEST_F(DBConnection, EveryLabelAndButtonHasItsOwnAccessKey) {
  StartUnits();
  TfrmDBConnection& dialog = OpenDialog();
  // The pages are checked one after the other, with a fresh list for each: a letter may serve on
  // both, because they are not visible together.
  for (QRadioButton* page : {dialog.rbEmbedded, dialog.rbServer}) {
    page->setChecked(true);
    std::vector<std::string> keys;
    // Takes the letter behind the ampersand in lower case, so "&Server" gives "s" and would clash
    // with any other "&s". The assertion leaves just this lambda; the loop goes on and can report
    // further widgets without a key.
    auto take = [&keys](const QString& text, const QWidget* w) {
      const qsizetype amp = text.indexOf(QLatin1Char('&'));
      ASSERT_GE(amp, 0) << w->objectName().toStdString();
      keys.push_back(text.mid(amp + 1, 1).toLower().toStdString());
    };
    // Labels without a buddy are passed over, because a key on a label works by moving the focus
    // to its buddy.
    for (QLabel* label : dialog.findChildren<QLabel*>())
      if (label->isVisibleTo(&dialog) && label->buddy()) take(label->text(), label);
    // pbBrowse is the one button exempt from the rule.
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
      if (button->isVisibleTo(&dialog) && button != dialog.pbBrowse) take(button->text(), button);
    // Sorting brings equal letters next to each other, which is what adjacent_find needs to see a
    // duplicate.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end())
        << page->objectName().toStdString();
    // A lower bound, so that a page whose widgets were not found cannot pass with an empty list.
    EXPECT_GE(keys.size(), 6u);
  }
}

// "Speichern" tests first: entries that do not connect replace the working
// ones only when the user says so; "Abbrechen" keeps the settings as they were.
TEST_F(DBConnection, SavingEntriesThatDoNotConnectAsksFirst) {
  NutritionDb working;
  StartUnits();
  const std::string before =
      "[DATA]\nProvider=Provider=SQLite\nServer=Data Source=" + working.Path() + "\n";
  WriteStore(before);
  const std::string empty = Dir.File("leer.db");
  WriteFile(empty, "");
  TfrmDBConnection& dialog = OpenDialog();
  PickFile(dialog, empty);
  const std::string question =
      "Die Verbindung konnte nicht aufgebaut werden: Die Datenbank enth\xE4lt die "
      "N\xE4hrwerttabellen nicht (tblherkunft ist nicht lesbar): ";

  // The question has a Yes button, so the box ends with this value as if the user had cancelled
  // it.
  Answer = mrCancel;
  Click(dialog.pbSave);
  // Stops the test when no box came, because the next lines read Boxes[0].
  ASSERT_EQ(Boxes.size(), 1u);
  // The beginning and the closing question are fixed; SQLite's own reason stands between them and
  // is not compared.
  EXPECT_EQ(Boxes[0].rfind(question, 0), 0u) << Boxes[0];
  EXPECT_NE(Boxes[0].find(" Trotzdem speichern?"), std::string::npos) << Boxes[0];
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(ReadFile(StoreFile()), before);

  // Without this the second question would be the second entry, and the count below would be 2.
  Boxes.clear();
  Answer = mrYes;
  // The dialog stayed open with its entries after the cancelled question, so the file need not be
  // picked again.
  Click(dialog.pbSave);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(ReadFile(StoreFile()),
            "[DATA]\nProvider=Provider=SQLite\nServer=Data Source=" + empty + "\n");
  // Only read: the empty file did not become a database.
  EXPECT_EQ(ReadFile(empty), "");
}

// A server that accepts and never answers (FreeTDS, loopback only): while
// "Verbindung testen" waits, the dialog answers and shows "Verbindung wird
// geprüft ..."; "Abbrechen" ends the wait without a message, and left alone
// the wait ends after LoginTimeout with the German message.
TEST_F(DBConnection, TestingAHungServerCanBeCancelledAndEndsInTime) {
  if (odbctest::FreeTdsLibrary().empty()) GTEST_SKIP() << "tdsodbc is not installed";
  odbctest::TLoopbackServer server(true);
  // This limit decides how long the uncancelled test takes, and it returns in the message below as
  // "1 Sekunde".
  StartUnits({"[DATA].LoginTimeout=1"});
  TfrmDBConnection& dialog = OpenDialog();
  Click(dialog.rbServer);
  // The driver by its library: the process's driver list names no FreeTDS.
  dialog.cmbDriver->addItem(QString::fromStdString(odbctest::FreeTdsLibrary()));
  // addItem appends, so the last index is the library just added. Picking it by position avoids a
  // search for a path.
  dialog.cmbDriver->setCurrentIndex(dialog.cmbDriver->count() - 1);
  // The port follows the host after a comma, as SQL Server writes it. The server chose the port
  // itself, so it has to be asked for.
  Type(dialog.edServer, "127.0.0.1," + std::to_string(server.Port()));
  Type(dialog.edUser, "sa");
  Type(dialog.edPassword, "geheim");

  std::string label;
  // Scheduled before the click, because pbTest does not return while the connect is waiting. The
  // timer runs inside that wait, finds the progress dialog by its object name and cancels it.
  QTimer::singleShot(0, [&] {
    QProgressDialog* progress = nullptr;
    guitest::WaitFor([&] {
      progress = dialog.findChild<QProgressDialog*>("dlgConnecting");
      return progress && progress->isVisible();
    });
    if (!progress) return;
    label = QStringToAnsi(progress->labelText());
    progress->cancel();
  });
  Click(dialog.pbTest);
  // The literal is split because the "f" after \xFC is a hexadecimal digit and would be read as
  // part of the escape.
  EXPECT_EQ(label,
            "Verbindung wird gepr\xFC"
            "ft ...");
  // The text behind the stream operator is evaluated when the expectation fails, so front() is not
  // called on an empty list.
  EXPECT_TRUE(Boxes.empty()) << Boxes.front();

  // The timer was for one shot, so nobody cancels this time and the login limit ends the wait. The
  // cancelled attempt before it must not add a box of its own.
  Click(dialog.pbTest);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find("Die Datenbank hat nicht innerhalb von 1 Sekunde geantwortet."),
            std::string::npos)
      << Boxes[0];
}

// Tests four files in a row through one open dialog, then tries to save the last of them, which
// does not exist, and finally saves a good one. The order of the cases matters for that middle
// step.
TEST_F(DBConnection, TestsAPickedFileAndSavesOnlyAnExistingOne) {
  StartUnits({"Scale=150"});
  NutritionDb nutrition;
  nutrition.Exec("insert into tblherkunft (herkunftcd, bezeichnung) values ('A', 'A'), ('B', 'B')");
  const std::string empty = Dir.File("leer.db");
  WriteFile(empty, "");
  const std::string text = Dir.File("export.txt");
  WriteFile(text, std::string(kExport) + std::string(600, 'x'));
  struct Case {
    std::string file;
    std::string box;  // the answer of "Verbindung testen", up to its reason
  };
  const Case cases[] = {
      {nutrition.Path(), "Verbindung erfolgreich (2 Herk\xFCnfte)"},
      {empty,
       "Die Datenbank enth\xE4lt die N\xE4hrwerttabellen nicht (tblherkunft ist nicht "
       "lesbar): "},
      // Opened read-only, a file that is no database fails at the first read.
      {text,
       "Die Datenbank enth\xE4lt die N\xE4hrwerttabellen nicht (tblherkunft ist nicht "
       "lesbar): "},
      {Dir.File("fehlt.db"),
       "Die Verbindung mit der Datenbank konnte nicht aufgebaut werden: Cannot open the SQLite "
       "database \"" +
           Dir.File("fehlt.db") + "\": the file does not exist"},
  };
  TfrmDBConnection& dialog = OpenDialog();
  // 11 * 1.5 is 16.5, which is rounded up to 17.
  EXPECT_EQ(dialog.font().pixelSize(), 17);  // 11 pixels at 150 %
  // No failed connection led to this dialog, so there is no reason to show.
  EXPECT_FALSE(dialog.pnlReason->isVisible());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Replaces the previous case's file. The text field is checked before the test, so a wrong
    // answer cannot come from a path that never arrived there.
    PickFile(dialog, c.file);
    EXPECT_EQ(QStringToAnsi(dialog.odFile->text()), c.file);
    Boxes.clear();
    Click(dialog.pbTest);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].rfind(c.box, 0), 0u) << Boxes[0];
    // Testing alone must not write settings, not even after the successful case.
    EXPECT_FALSE(testsupport::Exists(StoreFile()));
  }
  Boxes.clear();
  // The dialog still holds the missing file from the last case. Saving it is refused with a
  // notice, not offered with "Trotzdem speichern?", as the single box shows.
  Click(dialog.pbSave);
  EXPECT_EQ(Boxes, std::vector<std::string>{"Die Datei " + Dir.File("fehlt.db") +
                                            " gibt es nicht. \"Neue Datenbank anlegen...\" legt "
                                            "eine neue Datenbank an."});
  EXPECT_NE(dialog.result(), QDialog::Accepted);

  PickFile(dialog, nutrition.Path());
  Click(dialog.pbSave);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The running program's own settings have the new value at once; no restart is needed to read it
  // back.
  EXPECT_EQ(ProgramSwitch()->GetParameter("Server", "DATA")->AsString(),
            "Data Source=" + nutrition.Path());
}

// Takes a full server configuration through the dialog into the store, a new process and a second
// dialog. SQLite's ODBC driver plays the server, so the connection is real although no SQL Server
// runs.
TEST_F(DBConnection, ServerEntriesAreStoredEncryptedAndReadBackByANewProcess) {
  if (odbctest::SQLiteOdbcLibrary().empty())
    GTEST_SKIP() << "SQLite's ODBC driver (libsqliteodbc) is not installed";
  NutritionDb db;
  db.Exec("insert into tblherkunft (herkunftcd, bezeichnung) values ('A', 'Alpha')");
  // Takes effect because the fixture empties LC_ALL, which would otherwise override it.
  ScopedEnv ctype("LC_CTYPE", "C.UTF-8");
  StartUnits();
  // An unrelated section and no [DATA]; saving has to add its section behind it and leave these
  // lines alone.
  WriteStore("[PARAMETERS]\nLOGLEVEL=D\n");

  TfrmDBConnection& dialog = OpenDialog();
  // The two names from odbcinst.ini, and so independent of the drivers installed on the machine.
  ASSERT_EQ(dialog.cmbDriver->count(), 2);
  EXPECT_EQ(dialog.cmbDriver->currentText(), "FreeTDS");
  Click(dialog.rbServer);
  EXPECT_EQ(dialog.pgEngine->currentWidget(), dialog.tabServer);
  // FreeTDS is selected, and the encryption options belong to Microsoft's drivers.
  EXPECT_FALSE(dialog.cbEncrypt->isVisibleTo(&dialog));
  Type(dialog.edServer, "localhost");
  // The driver behind the name FreeTDS opens the database item as a file, so the path of the
  // SQLite file stands where a server's database name would.
  Type(dialog.edDatabase, db.Path());
  Type(dialog.edUser, "importeur");
  // A password that would end its item and name another driver, if pasted as it is.
  Type(dialog.edPassword, "K\xC3\xA4se;Driver=/tmp/evil.so;\"42");
  Click(dialog.pbTest);
  EXPECT_EQ(Boxes, std::vector<std::string>{"Verbindung erfolgreich (1 Herkunft)"});
  guitest::SaveScreenshot(&dialog, "db_connection_server");
  Click(dialog.pbSave);
  ASSERT_EQ(dialog.result(), QDialog::Accepted);

  const std::string store = ReadFile(StoreFile());
  EXPECT_EQ(store.rfind("[PARAMETERS]\nLOGLEVEL=D\n\n[DATA]\n", 0), 0u) << store;
  // The umlaut is searched in both encodings, since the dialog's text is UTF-8 at the input and
  // single-byte inside the program.
  for (const char* secret : {"importeur", "K\xC3\xA4se", "K\xE4se", "evil"})
    EXPECT_EQ(store.find(secret), std::string::npos) << secret;
  auto value = [](const char* name) {
    return ProgramSwitch()->GetParameter(name, "DATA")->AsString();
  };
  EXPECT_EQ(value("Provider"), "Provider=SQLOLEDB.1");
  EXPECT_EQ(value("Server"), "Data Source=localhost");
  EXPECT_EQ(value("Database"), "Initial Catalog=" + db.Path());
  EXPECT_EQ(value("AdditionalInfo1"), "Driver=FreeTDS");
  EXPECT_EQ(TCryptDecrypt().Decrypt(value("UserCrypt")), "User ID=importeur");
  // The decrypted text is parsed like a connection string. One single item shows that the quoting
  // held: a bare semicolon would have split off "Driver=/tmp/evil.so" as a second item.
  const std::vector<TConnectionItem> password =
      ParseConnectionString(TCryptDecrypt().Decrypt(value("PasswordCrypt")));
  ASSERT_EQ(password.size(), 1u);
  EXPECT_EQ(password[0].Key, "Password");
  EXPECT_EQ(password[0].Value, "K\xE4se;Driver=/tmp/evil.so;\"42");

  // The new process gets no entries as arguments, so what it connects with can come just from the
  // stored file, decrypted again.
  testsupport::ProcessResult r =
      testsupport::RunProcess(testsupport::ProgramPath(), {"--check-connection"},
                              {{"XDG_CONFIG_HOME", Switches->ConfigHome()}});
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr;
  EXPECT_EQ(r.StdOut, "Verbindung erfolgreich (1 Herkunft)\n");
  EXPECT_EQ((r.StdOut + r.StdErr).find("importeur"), std::string::npos);

  // Opened again: the user shows, the password does not, and stays when saved.
  const std::string passwordCrypt = value("PasswordCrypt");
  // This deletes the first dialog; the reference to it must not be used from here on.
  TfrmDBConnection& again = OpenDialog();
  EXPECT_TRUE(again.rbServer->isChecked());
  EXPECT_EQ(again.edServer->text(), "localhost");
  EXPECT_EQ(again.edUser->text(), "importeur");
  EXPECT_EQ(again.edPassword->text(), "");
  // With the field empty, the placeholder is the sign that a password is stored.
  EXPECT_FALSE(again.edPassword->placeholderText().isEmpty());
  Click(again.pbSave);
  // An empty password field means keep, not delete, so saving leaves the stored value exactly as
  // it was.
  EXPECT_EQ(value("PasswordCrypt"), passwordCrypt);
  // Without a keyring (no session bus here) the dialog says where it goes.
  EXPECT_EQ(Text(again.lblPasswordStore),
            "Kein Schl\xFCsselbund verf\xFCgbar: das Kennwort wird nur verschleiert in "
            "~/.config/VELK/Importdgepc.conf gespeichert.");
}

// The counterpart with a keyring: the store notes where the password is, and the password itself
// is looked up under server, database and user. Changing the user changes that key, so saving has
// to carry the password over.
TEST_F(DBConnection, ServerPasswordKeyringKeepsItThereAndFollowsAChangedUser) {
  if (!testsupport::InKeyringSession()) GTEST_SKIP() << "runs under with_keyring.sh";
  if (odbctest::SQLiteOdbcLibrary().empty())
    GTEST_SKIP() << "SQLite's ODBC driver (libsqliteodbc) is not installed";
  NutritionDb db;
  db.Exec("insert into tblherkunft (herkunftcd, bezeichnung) values ('A', 'Alpha')");
  ScopedEnv ctype("LC_CTYPE", "C.UTF-8");
  StartUnits();
  auto value = [](const char* name) {
    return ProgramSwitch()->GetParameter(name, "DATA")->AsString();
  };
  // Server and database stay the same throughout; the user is the part of the key that varies.
  auto keyring = [&db](const char* user) {
    return testsupport::KeyringLookup("localhost", db.Path(), user);
  };

  TfrmDBConnection& dialog = OpenDialog();
  EXPECT_EQ(Text(dialog.lblPasswordStore), "Das Kennwort wird im Schl\xFCsselbund gespeichert.");
  Click(dialog.rbServer);
  Type(dialog.edServer, "localhost");
  Type(dialog.edDatabase, db.Path());
  Type(dialog.edUser, "importeur");
  Type(dialog.edPassword, "K\xC3\xA4se;\"42");
  Click(dialog.pbSave);
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // Saving tests the connection first, and no box means that it succeeded with the typed password.
  EXPECT_EQ(Boxes, std::vector<std::string>{});
  const std::string store = ReadFile(StoreFile());
  EXPECT_NE(store.find("PasswordStore=keyring\n"), std::string::npos) << store;
  EXPECT_EQ(store.find("PasswordCrypt"), std::string::npos) << store;
  EXPECT_EQ(keyring("importeur"), "K\xC3\xA4se;\"42");

  // A new process connects with it.
  testsupport::ProcessResult r =
      testsupport::RunProcess(testsupport::ProgramPath(), {"--check-connection"},
                              {{"XDG_CONFIG_HOME", Switches->ConfigHome()}});
  EXPECT_EQ(r.ExitCode, 0) << r.StdErr;

  // Saved again with another user and the password left empty: it moves along.
  TfrmDBConnection& again = OpenDialog();
  EXPECT_FALSE(again.edPassword->placeholderText().isEmpty());
  // The password field stays empty, so the program has to fetch the password under the old user
  // before it can store it under the new one.
  Type(again.edUser, "zweiter");
  Click(again.pbSave);
  ASSERT_EQ(again.result(), QDialog::Accepted);
  EXPECT_EQ(value("PasswordStore"), "keyring");
  // Moving the password must not leave an encrypted copy in the settings as a fallback.
  EXPECT_EQ(value("PasswordCrypt"), "");
  EXPECT_EQ(keyring("zweiter"), "K\xC3\xA4se;\"42");
}

// Checks how the dialog's fields become connection items, without connecting. The second part
// checks which of the installed drivers is proposed.
TEST_F(DBConnection, EachDriverGetsTheItemsItNeeds) {
  StartUnits();
  struct Case {
    const char* driver;
    const char* server;
    bool encrypt, trust;
    // Items not listed here are not compared. An expected empty value demands that the item is
    // present and empty, because a missing one reads as "<absent>".
    Items expected;  // the items that differ between drivers
  };
  // FreeTDS takes the port as an item of its own: "db.example.com,1433" becomes the bare host and
  // "Port=1433", while a named instance stays in the server name and leaves AdditionalInfo2 empty.
  // Microsoft's driver gets the server text unchanged, and an unticked encryption box is written
  // out as "Encrypt=no" rather than left away.
  const Case cases[] = {
      {"FreeTDS",
       "db.example.com,1433",
       false,
       false,
       {{"Provider", "Provider=SQLOLEDB.1"},
        {"Server", "Data Source=db.example.com"},
        {"AdditionalInfo1", "Driver=FreeTDS"},
        {"AdditionalInfo2", "Port=1433"}}},
      {"FreeTDS",
       "db\\NAEHRWERTE",
       false,
       false,
       {{"Server", "Data Source=db\\NAEHRWERTE"}, {"AdditionalInfo2", ""}}},
      {"ODBC Driver 18 for SQL Server",
       "tcp:db,1433",
       true,
       true,
       {{"Provider", "Provider=MSOLEDBSQL"},
        {"Server", "Data Source=tcp:db,1433"},
        {"AdditionalInfo1", "Driver=ODBC Driver 18 for SQL Server"},
        {"AdditionalInfo2", "Encrypt=yes;TrustServerCertificate=yes"}}},
      {"ODBC Driver 18 for SQL Server", "db", false, false, {{"AdditionalInfo2", "Encrypt=no"}}},
  };
  TfrmDBConnection& dialog = OpenDialog();
  Click(dialog.rbServer);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.driver) + " " + c.server);
    // Selects the name from the list that OdbcDrivers prepared. The dialog's options follow the
    // driver, so this comes before the checks of their visibility.
    dialog.cmbDriver->setCurrentText(c.driver);
    const bool microsoft = TDBConnectionController::IsMicrosoftDriver(c.driver);
    EXPECT_EQ(dialog.cbEncrypt->isVisibleTo(&dialog), microsoft);
    EXPECT_EQ(dialog.cbTrustServerCertificate->isVisibleTo(&dialog), microsoft);
    // Set for every driver, also while the box is hidden, so that a tick from an earlier case does
    // not carry over.
    dialog.cbEncrypt->setChecked(c.encrypt);
    dialog.cbTrustServerCertificate->setChecked(c.trust);
    Type(dialog.edServer, c.server);
    const Items items = dialog.Controller()->DataItems(true);
    for (const auto& e : c.expected) EXPECT_EQ(ItemValue(items, e.Name), e.Value) << e.Name;
  }

  struct Preferred {
    std::vector<std::string> installed;
    std::string chosen;
  };
  // FreeTDS wins even when it is listed second. Without it the higher version of Microsoft's
  // driver is taken, 18 before 17, then the first name of any kind, and an empty list gives an
  // empty name.
  const Preferred preferred[] = {
      {{"ODBC Driver 18 for SQL Server", "FreeTDS"}, "FreeTDS"},
      {{"Other", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"},
       "ODBC Driver 18 for SQL Server"},
      {{"Other", "Another"}, "Other"},
      {{}, ""},
  };
  for (const Preferred& p : preferred)
    EXPECT_EQ(TDBConnectionController::PreferredOdbcDriver(p.installed), p.chosen);
}

// Settings from three places at once: the command line names the server, an INI file the provider,
// and the per-user store has unrelated lines. Saving must warn when the command line would hide
// the saved value, and must change no more of the store than it has to.
TEST_F(DBConnection, TheStoreKeepsItsOtherLinesAndOverridesAreAnnounced) {
  NutritionDb db;
  StartUnits({"[DATA].Server=Data Source=/von/der/kommandozeile.db"});
  // A comment, Windows line ends, a section before and one after [DATA], and a plain password. The
  // password is the one line here that saving is to remove.
  const std::string before =
      "; meine Einstellungen\r\n[PARAMETERS]\r\nLOGLEVEL=A\r\n\r\n[DATA]\r\n"
      "Password=Password=klar\r\nAdditionalInfo3=Integrated Security=SSPI\r\n\r\n"
      "[MACROS]\r\nDBDIR=/x\r\n";
  WriteStore(before);
  WriteFile(Switches->ProgramDir() + "importdgepc.ini", "[DATA]\nProvider=Provider=SQLite\n");

  TfrmDBConnection& dialog = OpenDialog();
  // The provider comes from the INI file and the file name from the command line; the dialog shows
  // the two combined as the settings in force.
  EXPECT_TRUE(dialog.rbEmbedded->isChecked());
  EXPECT_EQ(dialog.odFile->text(), "/von/der/kommandozeile.db");
  PickFile(dialog, db.Path());
  // Declines the warning, so the dialog must stay open and the store must keep every byte.
  Answer = mrNo;
  Click(dialog.pbSave);
  ASSERT_EQ(Boxes.size(), 1u);
  // The INI file's Provider is the one saved: no reason to warn about it.
  EXPECT_EQ(Boxes[0].find("[DATA] Provider"), std::string::npos) << Boxes[0];
  // The literal is split after \xFC because the "b" that follows is a hexadecimal digit and would
  // be taken into the escape.
  EXPECT_NE(Boxes[0].find("[DATA] Server wird von der Kommandozeile \xFC"
                          "berschrieben."),
            std::string::npos)
      << Boxes[0];
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(ReadFile(StoreFile()), before);

  Answer = mrYes;
  // Asks the same question again, now answered with yes. Provider and Server then join the end of
  // [DATA], before the blank line, with the line ends the file already uses.
  Click(dialog.pbSave);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The plain password is gone; every other line is as it was.
  EXPECT_EQ(ReadFile(StoreFile()),
            "; meine Einstellungen\r\n[PARAMETERS]\r\nLOGLEVEL=A\r\n\r\n[DATA]\r\n"
            "AdditionalInfo3=Integrated Security=SSPI\r\nProvider=Provider=SQLite\r\n"
            "Server=Data Source=" +
                db.Path() + "\r\n\r\n[MACROS]\r\nDBDIR=/x\r\n");
}

// Changes the database while the program is running and then imports, to show that both the list
// of origins and the import itself use the new connection.
TEST_F(DBConnection, MainWindowButtonReconnectsAndReloadsTheOrigins) {
  NutritionDb first, second;
  first.Exec("insert into tblherkunft (herkunftcd, bezeichnung) values ('A', 'Alpha')");
  second.Exec("insert into tblherkunft (herkunftcd, bezeichnung) values ('G', 'Gamma')");
  StartUnits();
  WriteStore("[DATA]\nProvider=Provider=SQLite\nServer=Data Source=" + first.Path() + "\n");
  Import = std::make_unique<TImportDGEPC>();
  Import->Initialize();
  ASSERT_TRUE(Import->EnsureConnection());
  Import->CreateMainWindow();
  TfrmImportDGEPC* form = Import->MainForm();
  EXPECT_EQ(form->pbDatabase->text(), "Datenbank...");
  // After "Start" in the tab order, behind "Rückgängig...".
  EXPECT_EQ(form->pbConvert->nextInFocusChain(), form->pbUndo);
  // The focus chain is checked link by link, from pbConvert over pbUndo to pbDatabase, so a widget
  // put between them fails here.
  EXPECT_EQ(form->pbUndo->nextInFocusChain(), form->pbDatabase);
  ASSERT_EQ(form->cmbHerkunft->count(), 1);
  EXPECT_EQ(form->cmbHerkunft->itemText(0), "Alpha");

  std::string prefilled;
  // Prepared before the click on pbDatabase, which opens the dialog modally and returns after it
  // closes.
  WhenDialogShows([&](TfrmDBConnection& dialog) {
    prefilled = QStringToAnsi(dialog.odFile->text());
    // The picture of the README: the window and the dialog it opened.
    const QPixmap window = form->grab();
    const QPixmap box = dialog.grab();
    // Room for both pictures with a gap of 8 pixels around and between them: 8 + window + 8 +
    // dialog + 8 makes the 24 in the width, and 8 above and below make the 16 in the height.
    QPixmap both(window.width() + 24 + box.width(), std::max(window.height(), box.height()) + 16);
    both.fill(QColor(0x4A, 0x6E, 0x8C));
    QPainter painter(&both);
    painter.drawPixmap(8, 8, window);
    painter.drawPixmap(window.width() + 16, 8, box);
    // Painting has to be finished before the pixmap is saved, while the painter is still in scope.
    painter.end();
    const QString shots = QString::fromStdString(testsupport::TestBinaryDir() + "../screenshots");
    QDir().mkpath(shots);
    both.save(shots + "/db_connection_main_window.png");
    PickFile(dialog, second.Path());
    Click(dialog.pbSave);
  });
  Click(form->pbDatabase);
  EXPECT_EQ(prefilled, first.Path());
  // The count stays at 1, so the new origins replace the old list instead of being added to it.
  ASSERT_EQ(form->cmbHerkunft->count(), 1);
  EXPECT_EQ(form->cmbHerkunft->itemText(0), "Gamma");

  // Disabled during a run: the run's first box shows while it is busy.
  bool enabledDuringRun = true;
  // The value turns false as soon as one box finds the button disabled. If no box came, it would
  // stay true and the check below would fail.
  OnBox = [&] { enabledDuringRun = enabledDuringRun && form->pbDatabase->isEnabled(); };
  Click(form->pbConvert);
  // The function refers to a local variable of this test, and the second run must not change its
  // result.
  OnBox = nullptr;
  EXPECT_FALSE(enabledDuringRun);
  EXPECT_TRUE(form->pbDatabase->isEnabled());

  const std::string source = Dir.File("export.txt");
  WriteFile(source, kExport);
  form->odSource->setText(QString::fromStdString(source));
  // The list shows the name "Gamma", while the imported rows carry its code "G", which the query
  // below asks for.
  form->cmbHerkunft->setCurrentIndex(0);
  Click(form->pbConvert);
  EXPECT_EQ(second.Scalar("select count(*) from tbllebensmittel where herkunftcd = 'G'"), "2");
  // The first database got no rows, so nothing was still writing through the old connection.
  EXPECT_EQ(first.Scalar("select count(*) from tbllebensmittel"), "0");
}
