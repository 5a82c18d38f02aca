#pragma once
// Shared by the version tests: a fresh nutrition database with a connection
// of the program's own (every statement it is handed is recorded), the switch
// unit with the test's entries, an empty list of handled modules, and the
// text of every warning box. With a QApplication the warning box is really
// shown and closed with its OK button; without one its text arrives through
// the message controller's headless sink.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "NutritionDb.h"
#include "SwitchSupport.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uMsg.h"
#include "uVersion.h"

namespace versiontest {

// The warning's five lines, joined as the box shows them.
inline std::string WarningText(const std::string& dbVersion, const std::string& prgVersion) {
  return "Das System hat unterschiedliche Versionen zwischen der\r\n"
         "Datenbank und dem Modul \"CounterAdoPersistence\" festgestellt. Sie sollten das "
         "Programm beenden\r\n"
         "und den Administrator informieren!\r\n"
         "\r\n"
         "(Datenbankversion: " +
         dbVersion + ", Programmversion: " + prgVersion + ")";
}

class VersionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSwitches({});
    DoneVersionUnit();
    InitVersionUnit();
    Connection.SetConnectionString(Db.ConnectionString());
    Connection.Open();
    Connection.OnWillExecute = [this](const std::string& s) { Statements.push_back(s); };
    if (Application().Interactive()) {
      MessageController->SetShowHook([this](TMessageForm& box) {
        Warnings.push_back(QStringToAnsi(box.findChild<QLabel*>("Message")->text()));
        Captions.push_back(QStringToAnsi(box.windowTitle()));
        box.findChild<QPushButton*>("OK")->click();
      });
    } else {
      MessageController->SetHeadlessSink([this](const std::string& text, TMsgDlgType) {
        Warnings.push_back(text);
        Captions.push_back("(headless)");
      });
    }
  }
  void TearDown() override {
    MessageController->SetShowHook({});
    MessageController->SetHeadlessSink({});
    Connection.OnWillExecute = nullptr;
    Connection.Close();
    FSwitches.reset();
  }

  // Restarts the switch unit with these command line entries ("RESET_X+").
  void SetSwitches(std::vector<std::string> entries) {
    FSwitches.reset();
    FSwitches = std::make_unique<guitest::SwitchUnit>(std::move(entries));
  }
  // A version row; version, sub and info are SQL literals ("2", "NULL", "'a'").
  void AddRow(const std::string& module, const std::string& version, const std::string& sub,
              const std::string& info = "NULL") {
    Db.Exec("insert into TSYDBCHANGELOG (MODULE, DBVERSION, DBVERSIONSUB, INFO) values (" +
            QuotedStr(module) + ", " + version + ", " + sub + ", " + info + ")");
  }
  // MODULE|DBVERSION|DBVERSIONSUB|INFO of every row, in the order written.
  std::vector<std::string> VersionRows() const {
    return Db.Rows(
        "select MODULE, DBVERSION, DBVERSIONSUB, INFO from TSYDBCHANGELOG order by rowid");
  }

  testsupport::NutritionDb Db;
  TADOConnection Connection;
  std::vector<std::string> Statements;
  std::vector<std::string> Warnings;
  std::vector<std::string> Captions;

 private:
  std::unique_ptr<guitest::SwitchUnit> FSwitches;
};

}  // namespace versiontest
