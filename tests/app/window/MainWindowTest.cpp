// The main window under the offscreen platform, driven like a user would.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <stdexcept>

#include "GuiTestSupport.h"
#include "NutritionDb.h"
#include "SwitchSupport.h"
#include "TestSupport.h"
#include "cError.h"
#include "fError.h"
#include "fImportDGEPC.h"
#include "fUndo.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uImportDGEPC.h"
#include "uLocale.h"
#include "uMsg.h"
#include "uVersion.h"

using testsupport::NutritionDb;
using testsupport::ScopedEnv;

namespace {

const char* const kFixture =
    "RG 1\r\nrg Suppen\r\n@\r\n"
    "ER A100\r\nna Apfel_roh 125\r\nnw ZE 0,5_g\r\nnw ZF 1_g\r\n@\r\n"
    "ER B200\r\nna Brot\r\nnw ZW 35000_mg\r\n@\r\n"
    "RR R1\r\nbz 4 Apfel_Brot\r\nan Teig_kneten\r\nzt A100 150\r\nzt B2009 10\r\nzt 0815 "
    "5\r\n@\r\n";

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ReloadFormatSettings();
    Source = Db.Dir().File("export.txt");
    testsupport::WriteFile(Source, kFixture);
    Db.Exec(
        "insert into tblherkunft (herkunftcd, bezeichnung, nichtaendern) values "
        "('A', 'Alpha', 'N'), ('B', 'Beta', NULL), ('C', 'Gesperrt', 'J')");
    Switches = std::make_unique<guitest::SwitchUnit>(std::vector<std::string>{
        "[DATA].Provider=Provider=SQLite", "[DATA].Server=Data Source=" + Db.Path(),
        "ReportFile=" + Db.Dir().File("run.txt"), "LOGLEVEL=A"});
    InitMessageUnit();
    InitErrorDialogUnit();
    InitVersionUnit();
    Import = std::make_unique<TImportDGEPC>();
    Import->Initialize();
    Import->CreateMainWindow();
    Form = Import->MainForm();
    // Every message box is answered with OK, its text kept.
    MessageController->SetShowHook([this](TMessageForm& dialog) {
      Boxes.push_back(QStringToAnsi(dialog.findChild<QLabel*>("Message")->text()));
      dialog.done(mrOk);
    });
  }
  void TearDown() override {
    Import.reset();
    DoneVersionUnit();
    DoneErrorDialogUnit();
    DoneMessageUnit();
    Switches.reset();
    ReloadFormatSettings();
  }
  void Start() { QTest::mouseClick(Form->pbConvert, Qt::LeftButton); }
  std::vector<std::string> StatusLines() {
    std::vector<std::string> lines;
    for (const QString& l : Form->mlFailure->toPlainText().split('\n'))
      lines.push_back(QStringToAnsi(l));
    return lines;
  }

  ScopedEnv All{"LC_ALL", ""};
  ScopedEnv Numeric{"LC_NUMERIC", "de_DE.UTF-8"};
  NutritionDb Db;
  std::string Source;
  std::unique_ptr<guitest::SwitchUnit> Switches;
  std::unique_ptr<TImportDGEPC> Import;
  TfrmImportDGEPC* Form = nullptr;
  std::vector<std::string> Boxes;
};

}  // namespace

TEST_F(MainWindow, RunsWithAnExistingOrigin) {
  QComboBox* box = Form->cmbHerkunft;
  ASSERT_EQ(box->count(), 2);  // locked origins are not offered
  EXPECT_EQ(box->itemText(0), "Alpha");
  EXPECT_EQ(box->itemText(1), "Beta");
  EXPECT_EQ(box->currentIndex(), -1);
  EXPECT_EQ(box->currentText(), "");
  EXPECT_EQ(Form->windowTitle(), "Import DGEPC");

  Form->odSource->setText(QString::fromStdString(Source));
  box->setCurrentIndex(1);
  Start();
  EXPECT_TRUE(Boxes.empty());
  std::vector<std::string> lines = StatusLines();
  ASSERT_EQ(lines.size(), 9u) << Form->mlFailure->toPlainText().toStdString();
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(R"(Start \.\.\.\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")));
  EXPECT_EQ(lines[1], "Kategorie: Kundendaten");
  EXPECT_EQ(lines[2], "Kategorie: Suppen");
  EXPECT_EQ(lines[3], "Lebensmittel: A100 Apfel roh... ok");
  EXPECT_EQ(lines[4], "Lebensmittel: B200 Brot... ok");
  EXPECT_EQ(lines[5], "Rezept: R1 Apfel Brot...");
  EXPECT_EQ(lines[6], "Nicht gefunden: 0815");
  EXPECT_EQ(lines[7],
            "Zusammenfassung: Kategorien neu 2, Lebensmittel neu 2, vorhanden 0, Rezepte neu 1, "
            "ersetzt 0, Zutaten 2, nicht gefunden 1, Probleme 1");
  EXPECT_EQ(lines[8].rfind("Ende ...", 0), 0u);
  EXPECT_EQ(Form->mlMissing->toPlainText(), "B2009=B200\n0815=");
  // The bar ends on the last line taken into a block; the closing "@" is not counted.
  EXPECT_EQ(Form->gpbBar->maximum(), 19);
  EXPECT_EQ(Form->gpbBar->value(), 18);
  EXPECT_EQ(Db.Scalar("select distinct herkunftcd from tbllebensmittel where lebensmittelcd "
                      "in ('A100', 'B200', 'R1')"),
            "B");
  EXPECT_EQ(Db.Scalar("select count(*) from tblherkunft"), "3");
  EXPECT_TRUE(Form->pbConvert->isEnabled());
  guitest::SaveScreenshot(Form, "main_window");

  // Closing the window saves the missing list.
  Form->close();
  EXPECT_EQ(testsupport::ReadFile(Db.Dir().File("run.mis")), "B2009=B200\r\n0815=\r\n");
}

TEST_F(MainWindow, TypedOriginIsCreatedWithItsQuoteDoubled) {
  Form->odSource->setText(QString::fromStdString(Source));
  QTest::keyClicks(Form->cmbHerkunft->lineEdit(), "D'Amico");
  Start();
  EXPECT_EQ(Db.Rows("select herkunftcd, bezeichnung, nichtaendern, standardgruppe, serial from "
                    "tblherkunft where herkunftcd like 'D%'"),
            std::vector<std::string>{"D'Amico|D'Amico|N|N|1"});
  EXPECT_EQ(Db.Scalar("select count(*) from tbllebensmittel where herkunftcd='D''Amico'"), "3");
}

TEST_F(MainWindow, EmptyFileFieldShowsBothBoxesAndWritesNothing) {
  Form->cmbHerkunft->setCurrentIndex(0);
  Start();
  EXPECT_EQ(Boxes, (std::vector<std::string>{"Quelle (Source) muss angegeben sein!",
                                             "Importieren ist fehlgeschlagen!"}));
  EXPECT_EQ(Form->gpbBar->value(), Form->gpbBar->maximum());
  EXPECT_EQ(Db.Scalar("select count(*) from tbllebensmittel"), "0");
  EXPECT_EQ(Db.Scalar("select count(*) from katrezkategorie"), "0");
  EXPECT_EQ(testsupport::ReadLines(Db.Dir().File("run.err")).size(), 1u);
}

TEST_F(MainWindow, SecondRunClearsTheStatusButKeepsTheMissingList) {
  Form->odSource->setText(QString::fromStdString(Source));
  Form->cmbHerkunft->setCurrentIndex(0);
  Start();
  Form->mlMissing->appendPlainText("USER=EDIT");
  // A click that arrives while the run is busy starts nothing: a run nested
  // inside the first would add its own "Ende ..." line.
  bool clickedWhileBusy = false;
  QTimer::singleShot(0, [&] {
    clickedWhileBusy = !Form->pbConvert->isEnabled();
    Import->StartClick();
  });
  Start();
  EXPECT_TRUE(clickedWhileBusy);
  std::vector<std::string> lines = StatusLines();
  auto count = [&](const char* prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("Start ..."), 1);
  EXPECT_EQ(count("Ende ..."), 1);
  EXPECT_EQ(lines[1], "Kategorie: Kundendaten");
  EXPECT_EQ(Form->mlMissing->toPlainText(), "B2009=B200\n0815=\nUSER=EDIT");
  EXPECT_EQ(Db.Scalar("select count(*) from tblrezept"), "1");
}

TEST_F(MainWindow, WaitingForAnotherWriterIsShownAndTheWindowAnswers) {
  // Another program writes to the database and holds its lock.
  TADOConnection other;
  other.SetConnectionString(Db.ConnectionString());
  other.Open();
  other.BeginTrans();
  Form->odSource->setText(QString::fromStdString(Source));
  Form->cmbHerkunft->setCurrentIndex(0);
  // Timers fire only while the window answers; this one lets go once the
  // window has said that it waits and has painted.
  bool shown = false, painted = false;
  QTime deadline;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!other.InTransaction()) return;
    const std::vector<std::string> lines = StatusLines();
    shown = std::find(lines.begin(), lines.end(), "Warte auf die Datenbank ...") != lines.end();
    painted = !Form->grab().isNull();
    if (shown || QTime::currentTime() > deadline) other.CommitTrans();
  });
  deadline = QTime::currentTime().addSecs(30);
  poll.start(100);
  Start();
  poll.stop();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(painted);
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(StatusLines().back().rfind("Ende ...", 0), 0u);
  EXPECT_EQ(Db.Scalar("select count(*) from tblrezept"), "1");
}

// The statements SQLite holds prepared on the run's connection, with how
// often each ran: every kind of statement of a block runs from the cache.
TEST_F(MainWindow, TheRunsStatementKindsRunFromTheCache) {
  Form->odSource->setText(QString::fromStdString(Source));
  Form->cmbHerkunft->setCurrentIndex(0);
  Start();
  ASSERT_EQ(StatusLines().back().rfind("Ende ...", 0), 0u);
  TADOConnection::TResultSet live;
  Import->Connection()->OpenResultSet("select sql, run from sqlite_stmt", live);
  std::map<std::string, long long> runs;
  for (const auto& row : live.Rows) runs[row[0].AsString()] = row[1].AsInt64();
  // No statement held with its values in the text: each is a shape.
  for (const auto& [sql, run] : runs) {
    std::string text = sql;
    for (size_t escape; (escape = text.find(" escape '!'")) != std::string::npos;)
      text.erase(escape, 11);
    EXPECT_EQ(text.find('\''), std::string::npos) << sql;
  }
  // Each food ran the same statements again.
  for (const char* sql : {"Select count(*) from tbllebensmittel where lebensmittelcd=?",
                          "INSERT INTO tbllebensmittel (herkunftcd, lebensmittelcd, bezeichnung) "
                          "VALUES (?, ?, ?)"})
    EXPECT_GE(runs[sql], 2) << sql;
  // A recipe's counts before its deletes: held as a shape like the rest.
  EXPECT_TRUE(std::any_of(runs.begin(), runs.end(), [](const auto& run) {
    return run.first.rfind("select * from (select count(*) as n from tblrezeptzutat where", 0) == 0;
  }));
  // A recipe's look-ups are one statement, its shape from the cache too.
  long long lookups = 0;
  for (const auto& [sql, run] : runs)
    if (sql.rfind("Select lebensmittelcd, herkunftcd from tbllebensmittel Where (", 0) == 0)
      lookups += run;
  EXPECT_GE(lookups, 1);
}

// Should a recipe's counting statement fail, its deletes all run: the second
// run replaces the recipe as if the counts had found every table full.
TEST_F(MainWindow, ARecipeWhoseCountsFailStillReplacesItsRows) {
  Form->odSource->setText(QString::fromStdString(Source));
  Form->cmbHerkunft->setCurrentIndex(0);
  Start();
  ASSERT_EQ(StatusLines().back().rfind("Ende ...", 0), 0u);
  int refused = 0;
  Import->Connection()->OnWillExecute = [&](const std::string& sql) {
    if (sql.rfind("select * from (select count(*)", 0) == 0) {
      ++refused;
      throw std::runtime_error("refused");
    }
  };
  Start();
  Import->Connection()->OnWillExecute = nullptr;
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(StatusLines().back().rfind("Ende ...", 0), 0u);
  EXPECT_EQ(Db.Rows("select rezeptid from tblrezept"), std::vector<std::string>{"2"});
  EXPECT_EQ(Db.Rows("select distinct rezeptid from tblrezeptzutat"), std::vector<std::string>{"2"});
  EXPECT_EQ(Db.Rows("select rezeptid from rezhatkat"), std::vector<std::string>{"2"});
  EXPECT_EQ(Db.Scalar("select count(*) from tbllebensmittel where lebensmittelcd = 'R1'"), "1");
}

TEST_F(MainWindow, AfterARunTheFocusIsBackOnStartAndEnterStartsTheNext) {
  Form->odSource->setText(QString::fromStdString(Source));
  Form->cmbHerkunft->setCurrentIndex(0);
  Form->pbConvert->setFocus();
  QTest::keyClick(Form->pbConvert, Qt::Key_Return);
  EXPECT_EQ(Db.Rows("select rezeptid from tblrezept"), std::vector<std::string>{"1"});
  // Disabled during the run, the button lost the focus to the file field.
  EXPECT_EQ(Form->focusWidget(), Form->pbConvert);
  QTest::keyClick(Form->focusWidget(), Qt::Key_Return);
  EXPECT_EQ(Db.Rows("select rezeptid from tblrezept"), std::vector<std::string>{"2"});
  EXPECT_EQ(StatusLines().back().rfind("Ende ...", 0), 0u);
}

// Tab leaves the missing list as it leaves every other field; a tab that
// arrives anyway (pasted) is text of its line, never a NAME=VALUE separator.
TEST_F(MainWindow, TabLeavesTheMissingListAndAPastedTabIsText) {
  Form->pgStatus->setCurrentWidget(Form->tabFehlend);
  Form->mlMissing->setFocus();
  QTest::keyClicks(Form->mlMissing, "NEU");
  QTest::keyClick(Form->mlMissing, Qt::Key_Tab);
  EXPECT_NE(Form->focusWidget(), Form->mlMissing);
  QTest::keyClicks(Form->mlMissing, "X");  // no tab went into the line before it
  EXPECT_EQ(Form->mlMissing->toPlainText(), "NEUX");

  Form->mlMissing->setPlainText("0815\tB200");
  Form->odSource->setText(QString::fromStdString(Source));
  Form->cmbHerkunft->setCurrentIndex(0);
  Start();
  // "0815\tB200" names no entry: 0815 is not found and gets an entry of its own.
  EXPECT_EQ(Form->mlMissing->toPlainText(), "0815\tB200\nB2009=B200\n0815=");
  Form->close();
  EXPECT_EQ(testsupport::ReadFile(Db.Dir().File("run.mis")),
            "0815\tB200\r\nB2009=B200\r\n0815=\r\n");
}

TEST_F(MainWindow, AnErrorOfTheRunOpensTheErrorDialog) {
  Form->odSource->setText(QString::fromStdString(Db.Dir().File("no-such-file.txt")));
  Form->cmbHerkunft->setCurrentIndex(0);
  std::string shown;
  QTimer::singleShot(0, [&] {
    guitest::WaitFor([] { return frmException && frmException->isVisible(); });
    guitest::WaitFor(
        [] {
          return !frmException->findChild<QPlainTextEdit*>("mlError")->toPlainText().isEmpty();
        },
        3000);
    if (frmException) {
      shown = frmException->findChild<QPlainTextEdit*>("mlError")->toPlainText().toStdString();
      frmException->close();
    }
  });
  Start();
  EXPECT_NE(shown.find("no-such-file.txt"), std::string::npos) << shown;
  EXPECT_TRUE(Form->pbConvert->isEnabled());
  std::vector<std::string> lines = StatusLines();
  EXPECT_EQ(lines[0].rfind("Start ...", 0), 0u);
  EXPECT_EQ(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.rfind("Ende", 0) == 0; }),
            lines.end());
}

TEST_F(MainWindow, DryRunShowsTheRunAndKeepsNothing) {
  // The check box follows the origin box in the tab order.
  EXPECT_EQ(guitest::NextTabStop(Form->cmbHerkunft), static_cast<QWidget*>(Form->cbDryRun));
  const std::string before = Db.Dump();
  // A replacement that does not exist: the dry run marks it, and a run that
  // starts from the marked entry passes over it without a word.
  Form->mlMissing->setPlainText("USER=EDIT\nB2009=X99");
  Form->odSource->setText(QString::fromStdString(Source));
  QTest::keyClicks(Form->cmbHerkunft->lineEdit(), "Neu");
  Form->cbDryRun->setChecked(true);
  Start();
  std::vector<std::string> lines = StatusLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - std::strlen(" (Probelauf)")), " (Probelauf)");
  EXPECT_EQ(lines[lines.size() - 2],
            "Probelauf (nichts gespeichert). Zusammenfassung: Kategorien neu 2, Lebensmittel neu "
            "2, vorhanden 0, Rezepte neu 1, ersetzt 0, Zutaten 1, nicht gefunden 2, Probleme 2");
  EXPECT_EQ(Db.Dump(), before);
  // The memo shows the dry run's entries until the next run.
  const QString marked = "USER=EDIT\nB2009=X99 <<-- unbekannte Ersetzung\n0815=";
  EXPECT_EQ(Form->mlMissing->toPlainText(), marked);
  EXPECT_FALSE(testsupport::Exists(Db.Dir().File("run.mis")));

  // The next run starts from the list as it was, so it reports the unknown
  // replacement again, and really writes.
  Form->cbDryRun->setChecked(false);
  Start();
  lines = StatusLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Nicht gefunden Ersatz: X99 f\xFCr B2009"),
            lines.end())
      << Form->mlMissing->toPlainText().toStdString();
  EXPECT_EQ(lines[0].find("Probelauf"), std::string::npos);
  EXPECT_EQ(Form->mlMissing->toPlainText(), marked);
  EXPECT_EQ(Db.Scalar("select count(*) from tbllebensmittel where herkunftcd = 'Neu'"), "3");
  EXPECT_EQ(Db.Scalar("select parent is null from katrezkategorie where bezeichnung = "
                      "'Kundendaten'"),
            "1");

  // Closing after a dry run saves the list as it was before it.
  Form->mlMissing->setPlainText("USER=EDIT");
  Form->cmbHerkunft->setCurrentIndex(0);
  Form->cbDryRun->setChecked(true);
  Start();
  EXPECT_EQ(Form->mlMissing->toPlainText(), "USER=EDIT\nB2009=B200\n0815=");
  Form->close();
  EXPECT_EQ(testsupport::ReadFile(Db.Dir().File("run.mis")), "USER=EDIT\r\n");
}

// The natural course: a dry run, the user fills in a replacement for what it
// did not find, unticks the box and starts. The edit is the real run's.
TEST_F(MainWindow, WhatTheUserWritesAfterADryRunIsKept) {
  Form->odSource->setText(QString::fromStdString(Source));
  QTest::keyClicks(Form->cmbHerkunft->lineEdit(), "Neu");
  Form->cbDryRun->setChecked(true);
  Start();
  ASSERT_EQ(Form->mlMissing->toPlainText(), "B2009=B200\n0815=");
  Form->mlMissing->setPlainText("B2009=B200\n0815=A100");
  Form->cbDryRun->setChecked(false);
  Start();
  EXPECT_EQ(Form->mlMissing->toPlainText(), "B2009=B200\n0815=A100");
  EXPECT_EQ(
      Db.Rows("select lebensmittelcd || ' ' || grammmenge from tblrezeptzutat order by lfdnr"),
      (std::vector<std::string>{"A100 150.0", "B200 10.0", "A100 5.0"}));
  Form->close();
  EXPECT_EQ(testsupport::ReadFile(Db.Dir().File("run.mis")), "B2009=B200\r\n0815=A100\r\n");
}

TEST_F(MainWindow, UndoListsTheRunsAndTakesTheNewestBack) {
  const std::vector<std::string> before =
      testsupport::SortedLines(Db.Dump(testsupport::kNutritionTables));
  // "Rückgängig..." follows "Start" and is off while a run is busy (the run's
  // first box shows then).
  EXPECT_EQ(guitest::NextTabStop(Form->pbConvert), static_cast<QWidget*>(Form->pbUndo));
  bool enabledDuringRun = true;
  MessageController->SetShowHook([&](TMessageForm& dialog) {
    enabledDuringRun = enabledDuringRun && Form->pbUndo->isEnabled();
    dialog.done(mrOk);
  });
  Start();
  EXPECT_FALSE(enabledDuringRun);
  EXPECT_TRUE(Form->pbUndo->isEnabled());

  Form->odSource->setText(QString::fromStdString(Source));
  QTest::keyClicks(Form->cmbHerkunft->lineEdit(), "Neu");
  Start();
  Form->cmbHerkunft->setCurrentIndex(0);
  Start();

  std::vector<std::string> questions;
  std::string preview, done;
  MessageController->SetShowHook([&](TMessageForm& dialog) {
    questions.push_back(QStringToAnsi(dialog.findChild<QLabel*>("Message")->text()));
    // The preview of the dry run is below the list while the question is asked.
    if (auto* undo = Form->findChild<TfrmUndo*>(); undo && preview.empty())
      preview = QStringToAnsi(undo->mlPreview->toPlainText());
    dialog.done(mrYes);
  });
  std::vector<std::string> listed;
  bool newestOnly = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = Form->findChild<TfrmUndo*>();
    ASSERT_TRUE(dialog && guitest::WaitFor([&] { return dialog->isVisible(); }));
    auto rows = [&] {
      std::vector<std::string> r;
      for (int i = 0; i < dialog->tlRuns->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = dialog->tlRuns->topLevelItem(i);
        r.push_back(QStringToAnsi(item->text(0) + "|" + item->text(3) + "|" + item->text(5)));
      }
      return r;
    };
    listed = rows();
    // Only the newest run can be chosen for undo.
    dialog->tlRuns->setCurrentItem(dialog->tlRuns->topLevelItem(1));
    newestOnly = !dialog->pbUndo->isEnabled();
    dialog->tlRuns->setCurrentItem(dialog->tlRuns->topLevelItem(0));
    QTest::mouseClick(dialog->pbUndo, Qt::LeftButton);
    // Afterwards the memo below the list shows what the undo did.
    done = QStringToAnsi(dialog->mlPreview->toPlainText());
    guitest::SaveScreenshot(dialog, "undo_dialog");
    dialog->tlRuns->setCurrentItem(dialog->tlRuns->topLevelItem(1));
    QTest::mouseClick(dialog->pbUndo, Qt::LeftButton);
    listed.push_back("--");
    for (const std::string& row : rows()) listed.push_back(row);
    QTest::mouseClick(dialog->pbClose, Qt::LeftButton);
  });
  QTest::mouseClick(Form->pbUndo, Qt::LeftButton);

  EXPECT_TRUE(newestOnly);
  // The run that found no file never started: it is not in the journal.
  EXPECT_EQ(listed, (std::vector<std::string>{"2|A|beendet", "1|Neu|beendet", "--",
                                              "2|A|r\xFC"
                                              "ckg\xE4ngig gemacht",
                                              "1|Neu|r\xFC"
                                              "ckg\xE4ngig gemacht"}));
  EXPECT_EQ(preview.rfind("Probelauf (nichts gespeichert). Import Nr. 2 r\xFC"
                          "ckg\xE4ngig gemacht: entfernt ",
                          0),
            0u)
      << preview;
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(done, preview.substr(preview.find("Import Nr. 2")));
  // The question shows the same figures.
  EXPECT_NE(questions[0].find(preview.substr(preview.find(": ") + 2)), std::string::npos)
      << questions[0];
  EXPECT_EQ(questions[0].rfind("Import Nr. 2 (" + Source +
                                   ", Herkunft A) r\xFC"
                                   "ckg\xE4ngig machen?",
                               0),
            0u)
      << questions[0];
  std::vector<std::string> lines = StatusLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 1].rfind("Import Nr. 1 r\xFC"
                                          "ckg\xE4ngig gemacht: entfernt tblherkunft 1",
                                          0),
            0u)
      << lines.back();
  EXPECT_EQ(testsupport::SortedLines(Db.Dump(testsupport::kNutritionTables)), before);
  // The origin the undo removed is no longer offered.
  EXPECT_EQ(Form->cmbHerkunft->findText("Neu"), -1);
}

// Undo works unattended only: given to the window, the status memo says so
// and points at the button, instead of the switch being ignored.
TEST_F(MainWindow, UndoOnTheCommandLinePointsAtTheButton) {
  Import.reset();
  Switches.reset();
  Switches = std::make_unique<guitest::SwitchUnit>(std::vector<std::string>{
      "[DATA].Provider=Provider=SQLite", "[DATA].Server=Data Source=" + Db.Path(),
      "ReportFile=" + Db.Dir().File("run.txt"), "Undo=LAST"});
  Import = std::make_unique<TImportDGEPC>();
  Import->Initialize();
  Import->CreateMainWindow();
  Form = Import->MainForm();
  EXPECT_EQ(StatusLines(),
            std::vector<std::string>{
                "Undo wirkt nur im unbeaufsichtigten Lauf (/AutoStart=Y); im Fenster "
                "macht \"R\xFC"
                "ckg\xE4ngig...\" einen Import r\xFC"
                "ckg\xE4ngig."});
  EXPECT_EQ(Db.Scalar("select count(*) from sqlite_master where name like 'TSYIMPORT%'"), "0");
}
