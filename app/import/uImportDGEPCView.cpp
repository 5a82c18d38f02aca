// What a run shows: the main window (status memo, progress bar, origin
// list, its buttons) or, unattended, standard output and the terminal progress.

#include "uImportDGEPC.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextBlock>
#include <QTextCursor>

#include <cstdio>

#include "DBExtender.h"
#include "cUndo.h"
#include "fImportDGEPC.h"
#include "fUndo.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uDBExtenderParam.h"
#include "uFinally.h"
#include "uImportUndo.h"
#include "uMsg.h"
#include "uOnOffSwitch.h"
#include "uProgramSwitch.h"
#include "uTerminalProgress.h"

// Status lines are collected and handed on in batches: the window's memo gets
// them when events are served (a line per food would cost more than the
// import), standard output each line in its final form.
void TImportDGEPC::ShowStatus(const std::string& text, bool newLine) {
  // With neither a window nor an unattended run there is nowhere to show a line, so it is dropped
  // before a closure is made.
  if (!FMainForm && !FAutoStart) return;
  Emit([this, text, newLine] { ShowStatusNow(text, newLine); });
}

// While FHoldOutput is set, output is queued instead of run, and it may run much later. The
// closures passed in therefore have to own copies of their texts, not references to the caller's
// locals.
void TImportDGEPC::Emit(std::function<void()> output) {
  if (FHoldOutput)
    FHeldOutput.push_back(std::move(output));
  else
    output();
}

void TImportDGEPC::ReleaseOutput() {
  FHoldOutput = false;
  // The queue is moved aside before it is run, with holding already switched off, so an output
  // that calls Emit itself runs at once and cannot change the vector being walked.
  std::vector<std::function<void()>> held = std::move(FHeldOutput);
  FHeldOutput.clear();
  FReleasingOutput = true;
  // Resets the flag even when an output throws, and makes up for the flushes that FlushStatus
  // leaves out while output is being released.
  TFinally released([this] {
    FReleasingOutput = false;
    std::fflush(stdout);
  });
  for (const std::function<void()>& output : held) output();
}

// newLine false replaces the newest line. That line is either still pending in FStatus or, after a
// flush, already in the memo, and the two cases are handled in that order.
void TImportDGEPC::ShowStatusNow(const std::string& text, bool newLine) {
  if (!newLine && !FStatus.empty()) {
    FStatus.back() = text;
    return;
  }
  // Nothing is pending here, so the line to replace is the memo's last block. Its text is selected
  // and overwritten in place.
  if (!newLine && FMainForm && !FMainForm->mlFailure->document()->isEmpty()) {
    QTextCursor cursor(FMainForm->mlFailure->document()->lastBlock());
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(AnsiToQString(text));
    return;
  }
  FStatus.push_back(text);
  // Unattended, a printed line cannot be taken back, so the newest one stays pending. After "A"
  // and a new line "B", A is printed and B waits; a following "C" with newLine false replaces B.
  if (!FMainForm && FStatus.size() > 1) {
    // Only the newest line may still change.
    const std::string last = std::move(FStatus.back());
    FStatus.pop_back();
    FlushStatus();
    FStatus.push_back(last);
  }
}

void TImportDGEPC::FlushStatus() {
  if (FStatus.empty()) return;
  if (FMainForm) {
    std::string text;
    for (const std::string& line : FStatus) {
      if (!text.empty()) text += '\n';
      text += line;
    }
    FMainForm->mlFailure->appendPlainText(AnsiToQString(text));
  } else {
    // The progress display is cleared first so that the status lines do not run into it on the
    // terminal.
    if (FProgress) FProgress->Clear();
    for (const std::string& line : FStatus) std::fprintf(stdout, "%s\n", AnsiToUtf8(line).c_str());
    if (!FReleasingOutput) std::fflush(stdout);
  }
  FStatus.clear();
}

void TImportDGEPC::WaitingForDatabase(long long waitedMs) {
  constexpr long long kFirst = 1000, kEvery = 5000;
  // A time below one second marks the start of another wait and sets the threshold back. With
  // steady calls the notices then come at about 1000, 6000 and 11000 ms.
  if (waitedMs < kFirst) FNextWaitNotice = kFirst;  // a new wait
  if (waitedMs >= FNextWaitNotice) {
    FNextWaitNotice += kEvery;
    const std::string text = "Warte auf die Datenbank ...";
    if (FProgress) FProgress->Clear();
    std::fprintf(stderr, "%s\n", AnsiToUtf8(text).c_str());
    std::fflush(stderr);
    if (FMainForm) {
      ShowStatus(text, true);
      FlushStatus();
    }
  }
  // The wait blocks the window's own event loop, so events are served here to keep it painted.
  if (FMainForm) Application().ProcessMessages();
}

void TImportDGEPC::ShowErrorBox(const std::string& text) {
  if (!FMainForm) return;
  MessageController->ShowDialog(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, -1, 0, 0);
}

void TImportDGEPC::SetProgressMax(int max) {
  FProgressMax = max;
  if (FMainForm) FMainForm->gpbBar->setMaximum(max);
  if (FProgress) FProgress->SetMax(max);
}

void TImportDGEPC::SetProgress(int position) {
  if (FMainForm) FMainForm->gpbBar->setValue(position);
  if (FProgress) FProgress->SetPosition(position);
}

void TImportDGEPC::CreateMainWindow() {
  FMainFormOwner = std::make_unique<TfrmImportDGEPC>();
  FMainForm = FMainFormOwner.get();
  FMainForm->OnStartClick = [this] { StartClick(); };
  // The order matters: SaveMissingList takes its text from the memo, so the list from before a dry
  // run has to be back in the memo first.
  FMainForm->OnClose = [this] {
    RestoreMissingAfterDryRun();
    SaveMissingList();
  };
  FMainForm->OnDatabaseClick = [this] { DatabaseClick(); };
  FMainForm->OnUndoClick = [this] { UndoClick(); };
  FMainForm->cbDryRun->setChecked(OnOffSwitch("DryRun", false));
  // LoadOrigins queries through FExtender, so this has to exist before it is called.
  FExtender = std::make_unique<TDBExtenderParam>(FConnection.get(), "DATA");
  FMainForm->odSource->setText(AnsiToQString(FSource));
  LoadOrigins();
  LoadMissingList();
  MissingToForm();
  FMainForm->show();
  if (FUndoInWindow) {
    const std::string text =
        "Undo wirkt nur im unbeaufsichtigten Lauf (/AutoStart=Y); im Fenster macht "
        "\"R\xFC"
        "ckg\xE4ngig...\" einen Import r\xFC"
        "ckg\xE4ngig.";
    Report(text, true);
    ShowStatus(text, true);
    FlushStatus();
  }
}

void TImportDGEPC::RunInteractive() {
  if (!EnsureConnection()) return;
  CreateMainWindow();
  QApplication::exec();
}

// FOriginCodes runs parallel to the entries of cmbHerkunft: entry i has code i. Only the codes are
// cleared here, so a caller that reloads has to clear the box first, or the indexes no longer fit.
void TImportDGEPC::LoadOrigins() {
  FOriginCodes.Clear();
  TADOQuery* q = FExtender->OpenQuery(
      "select * from tblherkunft with (nolock) where nichtaendern = 'N' or nichtaendern is "
      "null order by bezeichnung");
  for (q->First(); !q->Eof(); q->Next()) {
    FMainForm->cmbHerkunft->addItem(AnsiToQString(q->FieldByName("BEZEICHNUNG").AsString()));
    FOriginCodes.Add(q->FieldByName("HerkunftCD").AsString());
  }
  FExtender->ReleaseQuery(q);
  FMainForm->cmbHerkunft->setCurrentIndex(-1);
  FMainForm->cmbHerkunft->clearEditText();
}

void TImportDGEPC::StartClick() {
  DoImport();
}

void TImportDGEPC::PrepareRun() {
  if (!FMainForm) return;
  // Comes before the form is read, so that a run following a dry run does not start from the list
  // the dry run left.
  RestoreMissingAfterDryRun();
  FMainForm->gpbBar->setValue(0);
  FMainForm->mlFailure->clear();
  FMainForm->repaint();
  FSource = QStringToAnsi(FMainForm->odSource->text());
}

bool TImportDGEPC::ValidateSource() {
  // An unattended run passes even with an empty source; only the window insists on one here.
  if (FAutoStart || !FSource.empty()) return true;
  const std::string text = "Quelle (Source) muss angegeben sein!";
  Report(text, true);
  ShowErrorBox(text);
  return false;
}

void TImportDGEPC::UndoClick() {
  if (FRunning || !CheckConnection()) return;
  TfrmUndo dialog(FMainForm);
  try {
    dialog.Controller()->Load(FConnection.get());
  } catch (const EUndoRefused& e) {
    MessageController->ShowDialog(e.Message(), TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
    return;
  }
  dialog.exec();
  // No results means that nothing was undone, so the origin list and the user's selection stay as
  // they are.
  if (dialog.Controller()->Results().empty()) return;
  for (const std::string& result : dialog.Controller()->Results()) {
    Report(result, false);
    ShowStatus(result, true);
  }
  FlushStatus();
  // An origin the undo removed is no longer offered.
  FMainForm->cmbHerkunft->clear();
  LoadOrigins();
}

void TImportDGEPC::ChooseOriginInteractive() {
  QComboBox* box = FMainForm->cmbHerkunft;
  int index = box->currentIndex();
  // A typed text that differs from the selected entry counts as typed.
  if (index >= 0 && box->itemText(index) != box->currentText()) index = -1;
  // Without a selected entry the typed text itself becomes the new origin. Otherwise the index
  // leads to the code in FOriginCodes, not to the name shown.
  FNewOrigin = index == -1;
  FOrigin = FNewOrigin ? QStringToAnsi(box->currentText()) : FOriginCodes[index];
}
