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

int TImportDGEPC::MissingIndexOfName(const std::string& name) {
  // The list only grows while the blocks run; a list that was replaced or cut
  // back (RestoreBlockState) is indexed anew.
  if (static_cast<size_t>(FMissing.Count()) < FMissingIndexed) {
    FMissingIndex.clear();
    FMissingIndexed = 0;
  }
  for (; FMissingIndexed < static_cast<size_t>(FMissing.Count()); ++FMissingIndexed) {
    const std::string& line = FMissing[static_cast<int>(FMissingIndexed)];
    const size_t p = line.find('=');
    // The first line of a name counts, as for IndexOfName.
    if (p != std::string::npos)
      FMissingIndex.emplace(AnsiUpperCase(line.substr(0, p)), static_cast<int>(FMissingIndexed));
  }
  const auto hit = FMissingIndex.find(AnsiUpperCase(name));
  return hit == FMissingIndex.end() ? -1 : hit->second;
}

void TImportDGEPC::MissingAppend(const std::string& line) {
  FMissing.Add(line);
  if (FMainForm) Emit([this, line] { FMainForm->mlMissing->appendPlainText(AnsiToQString(line)); });
}

void TImportDGEPC::MissingSetValue(const std::string& name, const std::string& value) {
  FMissing.SetValue(name, value);
  if (!FMainForm) return;
  // The list as it is now: output held back runs when the list has grown.
  const QString text = MissingText();
  Emit([this, text] { FMainForm->mlMissing->setPlainText(text); });
}

QString TImportDGEPC::MissingText() const {
  std::string text;
  for (int i = 0; i < FMissing.Count(); ++i) {
    if (i) text += '\n';
    text += FMissing[i];
  }
  return AnsiToQString(text);
}

void TImportDGEPC::MissingToForm() {
  if (FMainForm) FMainForm->mlMissing->setPlainText(MissingText());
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
