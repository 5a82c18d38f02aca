// The missing list: ingredient codes without a food, with the replacements
// the user writes after the "=", in the memo "Fehlend" and in its file.

#include "uImportDGEPC.h"

#include <QPlainTextEdit>

#include "fImportDGEPC.h"
#include "uAnsi.h"
#include "uFiles.h"
#include "uProgramSwitch.h"

void TImportDGEPC::RestoreMissingAfterDryRun() {
  if (!FMissingBeforeDryRun) return;
  // What the user wrote into the memo since the dry run ended is kept.
  if (FMainForm && QStringToAnsi(FMainForm->mlMissing->toPlainText()) == FMissingAfterDryRun)
    FMainForm->mlMissing->setPlainText(AnsiToQString(*FMissingBeforeDryRun));
  FMissingBeforeDryRun.reset();
}

void TImportDGEPC::MissingAppend(const std::string& line) {
  FMissing.Add(line);
  if (FMainForm) FMainForm->mlMissing->appendPlainText(AnsiToQString(line));
}

void TImportDGEPC::MissingSetValue(const std::string& name, const std::string& value) {
  FMissing.SetValue(name, value);
  MissingToForm();
}

void TImportDGEPC::MissingToForm() {
  if (!FMainForm) return;
  std::string text;
  for (int i = 0; i < FMissing.Count(); ++i) {
    if (i) text += '\n';
    text += FMissing[i];
  }
  FMainForm->mlMissing->setPlainText(AnsiToQString(text));
}

void TImportDGEPC::LoadMissingList() {
  FMissingFileName = ProgramSwitch()->GetParameter("MissingList", {}, {})->AsString();
  if (Trim(FMissingFileName).empty()) FMissingFileName = ChangeFileExt(FReportFileName, ".mis");
  FMissing.Clear();
  if (FileExists(FMissingFileName)) FMissing.LoadFromFile(FMissingFileName);
}

void TImportDGEPC::SaveMissingList() {
  if (FMissingFileName.empty()) return;
  if (FMainForm) {
    // The memo is the list the user edits.
    FMissing.SetText(QStringToAnsi(FMainForm->mlMissing->toPlainText()));
  }
  try {
    FMissing.SaveToFile(FMissingFileName);
  } catch (const std::exception& e) {
    NoteWriteFailure(FMissingFileName, e.what());
    throw;
  }
}
