// Drives one import through the main window, as a user would with a click on
// "Start", under whatever Qt platform the environment names (offscreen in the
// benchmark). Takes the program's switches; Destination is typed into the
// origin box. Exit code 0 when the run ended normally.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>
#include <memory>

#include "fImportDGEPC.h"
#include "uAnsi.h"
#include "uCommandLine.h"
#include "uImportDGEPC.h"
#include "uProgramSwitch.h"
#include "uStartup.h"

int main(int argc, char** argv) {
  SetCommandLineArguments(argc, argv);
  StartFrameworkCore();
  int rc = 1;
  {
    std::unique_ptr<QCoreApplication> app = CreateApplicationObject(argc, argv, true);
    StartFrameworkGui();
    {
      TImportDGEPC import;
      import.Initialize();
      import.CreateMainWindow();
      TfrmImportDGEPC* form = import.MainForm();
      form->cmbHerkunft->lineEdit()->setText(
          AnsiToQString(ProgramSwitch()->GetParameter("Destination")->AsString()));
      form->pbConvert->click();
      const QString status = form->mlFailure->toPlainText();
      rc = status.contains("Ende ...") ? 0 : 1;
      if (rc != 0) std::fputs(status.toUtf8().constData(), stderr);
      form->close();
    }
    StopFrameworkGui();
  }
  StopFrameworkCore();
  return rc;
}
