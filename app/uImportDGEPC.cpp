#include "uImportDGEPC.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "DBExtender.h"
#include "cUndo.h"
#include "fImportDGEPC.h"
#include "fUndo.h"
#include "uADOCounterPers.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uDBExtenderParam.h"
#include "uDGEPCFile.h"
#include "uError.h"
#include "uFiles.h"
#include "uImportJournal.h"
#include "uImportUndo.h"
#include "uLocale.h"
#include "uMsg.h"
#include "uProgramSwitch.h"
#include "uQueryFactory.h"
#include "uSQLProvider.h"
#include "uTerminalProgress.h"
#include "uVersion.h"
#include "uuniquecounter.h"

namespace {

const char* const kNotiz =
    "\xDC"
    "bernahme aus DGE PC";

std::string NowText() {
  return FormatDateTime("dd.mm.yyyy hh:MM:ss", Now());
}

// Runs a function on leaving the scope, also during unwinding.
template <class F>
class TFinally {
 public:
  explicit TFinally(F f) : FF(std::move(f)) {}
  ~TFinally() { FF(); }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

 private:
  F FF;
};

// Special nutrient codes whose values the derived rows use.
struct TSpecialValues {
  double ZW = 0, GJ = 0, GCAL = 0, ZE = 0, ZF = 0, ZK = 0, ZA = 0, ZM = 0, ZO = 0, KA = 0;
  void Remember(const std::string& code, double v) {
    if (code == "ZW")
      ZW = v;
    else if (code == "GJ")
      GJ = v;
    else if (code == "GCAL")
      GCAL = v;
    else if (code == "ZE")
      ZE = v;
    else if (code == "ZF")
      ZF = v;
    else if (code == "ZK")
      ZK = v;
    else if (code == "ZA")
      ZA = v;
    else if (code == "ZM")
      ZM = v;
    else if (code == "ZO")
      ZO = v;
    else if (code == "KA")
      KA = v;
  }
};

// A dry run: one transaction around the whole run, rolled back when the run
// ends, however it ends (a killed process leaves it to the engine's own
// roll-back). Whatever the run changed in this object's memory of the
// database goes back with it: the categories it found or made, and the
// modules whose version it registered (a later real run must register them
// again).
class TDryRunScope {
 public:
  TDryRunScope(TADOConnection& connection, int& currentCategory, int& rootCategory)
      : FTransaction(connection),
        FCurrentCategory(currentCategory),
        FRootCategory(rootCategory),
        FSavedCurrent(currentCategory),
        FSavedRoot(rootCategory) {
    if (HandledModules) FSavedModules = *HandledModules;
  }
  ~TDryRunScope() {
    FCurrentCategory = FSavedCurrent;
    FRootCategory = FSavedRoot;
    if (HandledModules) *HandledModules = FSavedModules;
  }
  TDryRunScope(const TDryRunScope&) = delete;
  TDryRunScope& operator=(const TDryRunScope&) = delete;

 private:
  TTransaction FTransaction;  // never committed
  int& FCurrentCategory;
  int& FRootCategory;
  int FSavedCurrent;
  int FSavedRoot;
  TStringList FSavedModules;
};

}  // namespace

TImportDGEPC::TImportDGEPC() {
  Application().SetTitle("Import DGE/PC 1.0");
  // Message boxes that a run without a window cannot show (the version
  // warning of the counter table) go to the report and error files as well.
  if (MessageController)
    MessageController->SetHeadlessSink([this](const std::string& text, TMsgDlgType) {
      FEchoReports = false;
      Report(text, true);
      FEchoReports = true;
    });
  Connect();
}

TImportDGEPC::~TImportDGEPC() {
  if (MessageController) MessageController->SetHeadlessSink(nullptr);
  FCounter.reset();
  Disconnect();
  FMainFormOwner.reset();
}

// ---------------------------------------------------------------- connection

void TImportDGEPC::Connect() {
  FConnection = std::make_unique<TADOConnection>();
  FConnection->SetLoginPrompt(false);
  // Every statement the engine receives, for diagnosis and replay.
  const std::string trace = ProgramSwitch()->GetParameter("SQLTrace", {}, {})->AsString();
  if (!trace.empty()) {
    try {
      FConnection->SetStatementTrace(trace);
    } catch (const std::exception& e) {
      Report(e.what(), true);
    }
  }
  try {
    FConnectionSetup = std::make_unique<TDBExtenderParam>(FConnection.get(), "DATA");
    FConnection->Open();
  } catch (const std::exception& e) {
    FConnectError = std::current_exception();
    Report(
        std::string("Die Verbindung mit der Datenbank konnte nicht aufgebaut werden: ") + e.what(),
        true);
  }
}

void TImportDGEPC::Disconnect() {
  // The wrappers' pooled queries refer to the connection, so they go before it.
  if (FConnection) FConnection->Close();
  FConnectionSetup.reset();
  FExtender.reset();
  FConnection.reset();
}

bool TImportDGEPC::CheckConnection() {
  if (FConnection && FConnection->Connected() && Extender()) return true;
  const std::string text = "Die Verbindung mit der Datenbank konnte nicht aufgebaut werden!";
  Report(text, true);
  if (FAutoStart) return false;
  if (FMainForm) FMainForm->mlFailure->appendPlainText(AnsiToQString(text));
  ShowErrorBox(text);
  return false;
}

TDBExtender* TImportDGEPC::Extender() const {
  if (FExtender) return FExtender.get();
  return FConnectionSetup.get();
}

void TImportDGEPC::CreateCounter() {
  FCounter.reset();
  FCounter = std::make_unique<TUniqueCounter>(
      new TADOCounterPersistence(FConnection.get(), "TSYCOUNTER"), true);
}

// ---------------------------------------------------------------- reporting

void TImportDGEPC::Report(const std::string& message, bool toErrorLog) {
  TImport::Report(message, toErrorLog);
  if (toErrorLog && FRunning) ++FSummary.Problems;
  // Unattended, problems also reach the person who started the run.
  if (FAutoStart && toErrorLog && FEchoReports) {
    if (FProgress) FProgress->Clear();
    std::fprintf(stderr, "%s\n", AnsiToUtf8(message).c_str());
    std::fflush(stderr);
  }
}

void TImportDGEPC::ReportAndShow(const std::string& text) {
  FEchoReports = false;
  Report(text, true);
  FEchoReports = true;
  ShowStatus(text, true);
}

// Status lines are collected and handed on in batches: the window's memo gets
// them when events are served (a line per food would cost more than the
// import), standard output each line in its final form.
void TImportDGEPC::ShowStatus(const std::string& text, bool newLine) {
  if (!FMainForm && !FAutoStart) return;
  if (!newLine && !FStatus.empty()) {
    FStatus.back() = text;
    return;
  }
  if (!newLine && FMainForm && !FMainForm->mlFailure->document()->isEmpty()) {
    QTextCursor cursor(FMainForm->mlFailure->document()->lastBlock());
    cursor.movePosition(QTextCursor::StartOfBlock);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(AnsiToQString(text));
    return;
  }
  FStatus.push_back(text);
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
    if (FProgress) FProgress->Clear();
    for (const std::string& line : FStatus) std::fprintf(stdout, "%s\n", AnsiToUtf8(line).c_str());
    std::fflush(stdout);
  }
  FStatus.clear();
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

void TImportDGEPC::ReportRunError(const std::exception& e) {
  FlushStatus();
  if (FProgress) FProgress->Clear();
  const std::string chain = ErrorChainText(e);
  FEchoReports = false;
  size_t start = 0;
  for (size_t p; (p = chain.find('\n', start)) != std::string::npos; start = p + 1)
    Report(chain.substr(start, p - start), true);
  Report(chain.substr(start), true);
  FEchoReports = true;
  std::fprintf(stderr, "%s\n", AnsiToUtf8(chain).c_str());
  std::fflush(stderr);
  FRunFailed = true;
}

// ---------------------------------------------------------------- window

void TImportDGEPC::CreateMainWindow() {
  FMainFormOwner = std::make_unique<TfrmImportDGEPC>();
  FMainForm = FMainFormOwner.get();
  FMainForm->OnStartClick = [this] { StartClick(); };
  FMainForm->OnClose = [this] {
    RestoreMissingAfterDryRun();
    SaveMissingList();
  };
  FMainForm->OnDatabaseClick = [this] { DatabaseClick(); };
  FMainForm->OnUndoClick = [this] { UndoClick(); };
  FMainForm->cbDryRun->setChecked(ProgramSwitch()->GetParameter("DryRun", "", "")->AsBoolean());
  FExtender = std::make_unique<TDBExtenderParam>(FConnection.get(), "DATA");
  FMainForm->odSource->setText(AnsiToQString(FSource));
  LoadOrigins();
  LoadMissingList();
  MissingToForm();
  FMainForm->show();
}

void TImportDGEPC::RunInteractive() {
  if (!EnsureConnection()) return;
  CreateMainWindow();
  QApplication::exec();
}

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
  RestoreMissingAfterDryRun();
  FMainForm->gpbBar->setValue(0);
  FMainForm->mlFailure->clear();
  FMainForm->repaint();
  FSource = QStringToAnsi(FMainForm->odSource->text());
}

bool TImportDGEPC::ValidateSource() {
  if (FAutoStart || !FSource.empty()) return true;
  const std::string text = "Quelle (Source) muss angegeben sein!";
  Report(text, true);
  ShowErrorBox(text);
  return false;
}

// ---------------------------------------------------------------- the run

void TImportDGEPC::DoImport() {
  // The window stays responsive during a run; a second click starts nothing.
  if (FRunning) return;
  FRunning = true;
  if (FMainForm) {
    FMainForm->pbConvert->setEnabled(false);
    FMainForm->cbDryRun->setEnabled(false);
    FMainForm->pbDatabase->setEnabled(false);
    FMainForm->pbUndo->setEnabled(false);
    FMainForm->mlMissing->setReadOnly(true);
  }
  if (FAutoStart) FProgress = std::make_unique<TTerminalProgress>();
  TFinally done([this] {
    FRunning = false;
    if (FMainForm) {
      FMainForm->pbConvert->setEnabled(true);
      FMainForm->cbDryRun->setEnabled(true);
      FMainForm->pbDatabase->setEnabled(true);
      FMainForm->pbUndo->setEnabled(true);
      // Disabling the button moved the focus on; back on "Start", Enter
      // starts the next run.
      FMainForm->pbConvert->setFocus();
      FMainForm->mlMissing->setReadOnly(false);
    }
    if (FProgress) FProgress->Finish();
    FlushStatus();
  });

  if (!FUndo.empty()) {
    UndoUnattended();
    return;
  }
  PrepareRun();
  FSummary = {};
  FNumberFormat = dgepc::ExportNumberFormat(
      ProgramSwitch()->GetParameter("DecimalSeparator")->AsString(), FormatSettings());
  FJournalRuns = JournalRunsSwitch();
  if (!ValidateSource() || !CheckConnection()) {
    if (FMainForm) {
      FMainForm->gpbBar->setValue(FMainForm->gpbBar->maximum());
      ShowErrorBox("Importieren ist fehlgeschlagen!");
    }
    if (FAutoStart) FRunFailed = true;
    return;
  }
  FDryRun = FMainForm ? FMainForm->cbDryRun->isChecked()
                      : ProgramSwitch()->GetParameter("DryRun", "", "")->AsBoolean();
  // Begun before the origin is chosen: a new origin is not kept either.
  std::optional<TDryRunScope> dryRun;
  if (FDryRun) {
    dryRun.emplace(*FConnection, FCurrentCategory, FRootCategory);
    if (FMainForm) FMissingBeforeDryRun = QStringToAnsi(FMainForm->mlMissing->toPlainText());
  }
  if (FMainForm) {
    ChooseOriginInteractive();
  } else {
    ChooseOriginUnattended();
    if (FRunFailed) return;
  }
  ShowStatus("Start ..." + NowText(), true);
  // Every run that started ends with its summary and its journal's end, one
  // that an error ends too.
  bool ended = false;
  TFinally finish([&] {
    if (ended) return;
    try {
      ShowSummary();
      EndJournal(true);
    } catch (const std::exception&) {
      // The error that ended the run is the one to report.
    }
    FJournal.reset();
  });
  CreateCounter();
  if (ProgramSwitch()->GetParameter("ImportJournal", "", "+")->AsBoolean())
    FJournal = std::make_unique<TImportJournal>(FConnection.get(), *FCounter, FSource, FOrigin);
  // A new origin is written once the journal can keep it.
  if (FNewOrigin) CreateOrigin();
  if (FMainForm)
    FMissing.SetText(QStringToAnsi(FMainForm->mlMissing->toPlainText()));
  else
    LoadMissingList();
  // The missing list is saved after every run, also one that an error ended;
  // a dry run leaves the saved list as it was.
  TFinally saveMissing([this] {
    if (FDryRun) return;
    try {
      SaveMissingList();
    } catch (const std::exception& e) {
      Report(e.what(), true);
    }
  });
  LoadFile();
  ProcessBlocks();
  ShowSummary();
  ended = true;
  EndJournal(false);
  FJournal.reset();
  ShowStatus("Ende ..." + NowText(), true);
}

void TImportDGEPC::EndJournal(bool failed) {
  if (FJournal) FJournal->EndRun(failed, FSummary, FJournalRuns);
}

int TImportDGEPC::JournalRunsSwitch() {
  const std::string text = Trim(ProgramSwitch()->GetParameter("JournalRuns", "", "20")->AsString());
  int runs = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), runs);
  // Checked before anything is written, like the other switches of a run.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || runs < 1)
    throw Exception("JournalRuns=" + text + ": erwartet wird eine ganze Zahl ab 1.");
  return runs;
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

void TImportDGEPC::UndoUnattended() {
  if (!CheckConnection()) {
    FRunFailed = true;
    return;
  }
  try {
    const std::string result = TImportUndo(FConnection.get()).Undo(FUndo);
    Report(result, false);
    std::fprintf(stdout, "%s\n", AnsiToUtf8(result).c_str());
    std::fflush(stdout);
  } catch (const EUndoRefused& e) {
    Report(e.Message(), true);
    FRunFailed = true;
  }
}

void TImportDGEPC::ReadParameters() {
  FUndo = Trim(ProgramSwitch()->GetParameter("Undo")->AsString());
  // An unattended undo takes back a run; it needs no export and no origin.
  if (FAutoStart && !FUndo.empty()) return;
  FUndo.clear();
  TImport::ReadParameters();
}

void TImportDGEPC::ShowSummary() {
  const std::string text = (FDryRun ? "Probelauf (nichts gespeichert). " : "") + FSummary.Text();
  ShowStatus(text, true);
  Report(text, false);
}

void TImportDGEPC::RestoreMissingAfterDryRun() {
  if (!FMissingBeforeDryRun) return;
  if (FMainForm) FMainForm->mlMissing->setPlainText(AnsiToQString(*FMissingBeforeDryRun));
  FMissingBeforeDryRun.reset();
}

void TImportDGEPC::InsertOrigin(const std::string& origin) {
  Extender()->ExecuteSQL(
      "insert into TBLHERKUNFT  (herkunftcd, bezeichnung, nichtaendern, standardgruppe , serial) "
      "values (" +
      QuotedStr(origin) + "," + QuotedStr(origin) + ",'N','N',1)");
}

void TImportDGEPC::ChooseOriginInteractive() {
  QComboBox* box = FMainForm->cmbHerkunft;
  int index = box->currentIndex();
  // A typed text that differs from the selected entry counts as typed.
  if (index >= 0 && box->itemText(index) != box->currentText()) index = -1;
  FNewOrigin = index == -1;
  FOrigin = FNewOrigin ? QStringToAnsi(box->currentText()) : FOriginCodes[index];
}

void TImportDGEPC::ChooseOriginUnattended() {
  FNewOrigin = false;
  const std::string q = QuotedStr(FDestination);
  auto* factory = Extender()->QueryFactory();
  const std::string offered = "(nichtaendern = 'N' or nichtaendern is null)";
  Variant code =
      factory->LookupValue("herkunftcd", "tblherkunft", "herkunftcd = " + q + " and " + offered);
  if (!code.IsNull()) {
    FOrigin = code.AsString();
    return;
  }
  if (factory->RecordCount("tblherkunft", "herkunftcd = " + q) > 0) {
    Report("Die Herkunft " + FDestination +
               " ist schreibgesch\xFCtzt (nichtaendern) und kann nicht als Ziel dienen!",
           true);
    FRunFailed = true;
    return;
  }
  code =
      factory->LookupValue("herkunftcd", "tblherkunft", "bezeichnung = " + q + " and " + offered);
  if (!code.IsNull()) {
    FOrigin = code.AsString();
    return;
  }
  FOrigin = FDestination;
  FNewOrigin = true;
}

void TImportDGEPC::CreateOrigin() {
  TTransaction transaction(*FConnection);
  try {
    InsertOrigin(FOrigin);
  } catch (const std::exception&) {
    if (FMainForm) throw;
    // Another run may have created the same new origin a moment ago.
    const Variant code = Extender()->QueryFactory()->LookupValue(
        "herkunftcd", "tblherkunft",
        "herkunftcd = " + QuotedStr(FOrigin) + " and (nichtaendern = 'N' or nichtaendern is null)");
    if (code.IsNull()) throw;
    FOrigin = code.AsString();
    transaction.Commit();
    return;
  }
  if (FJournal)
    FJournal->Inserted({"tblherkunft", {{"herkunftcd", Variant::FromString(FOrigin)}}, {}, {}},
                       "Herkunft " + FOrigin);
  transaction.Commit();
}

void TImportDGEPC::LoadFile() {
  FLines.LoadFromFile(FSource);
  SetProgressMax(FLines.Count());
}

void TImportDGEPC::ProcessBlocks() {
  FBlock = std::make_unique<TStringList>();
  TFinally freeBlock([this] { FBlock.reset(); });
  FBlock->Add("RG 0");
  FBlock->Add("rg Kundendaten");
  ImportCategory();
  FRootCategory = FCurrentCategory;

  const auto& lines = FLines.Items();
  // The window is kept responsive and the bar moves while the lines are taken:
  // events are served every few milliseconds, the bar and the status memo are
  // brought up to date ten times a second. Doing either for each of a million
  // lines would cost more than the import's own work.
  using Clock = std::chrono::steady_clock;
  constexpr auto kPumpInterval = std::chrono::milliseconds(15);
  constexpr auto kViewInterval = std::chrono::milliseconds(100);
  auto lastPump = Clock::now();
  auto lastView = lastPump;
  size_t taken = 0;
  for (const dgepc::TBlockRange& block : dgepc::CutBlocks(lines)) {
    const std::string type(dgepc::Tag(lines[block.First]));
    FBlock->Clear();
    for (size_t i = block.First; i < block.Last; ++i) {
      FBlock->Add(lines[i]);
      taken = i + 1;
      const auto now = Clock::now();
      if (now - lastPump >= kPumpInterval) {
        lastPump = now;
        if (now - lastView >= kViewInterval) {
          lastView = now;
          SetProgress(static_cast<int>(taken));
          if (FMainForm) FlushStatus();
        }
        Application().ProcessMessages();
      }
    }
    try {
      if (type == "RG")
        ImportCategory();
      else if (type == "RR")
        ImportRecipe();
      else if (type == "ER")
        ImportFood();
      else
        Report("Unbekannter Typ: " + type, true);
    } catch (const std::exception& e) {
      SetProgress(static_cast<int>(taken));
      // Where in the file the run ended is the first thing a user needs.
      RaiseError(&e, "Fehler im Block ab Zeile " +
                         IntToStr(static_cast<long long>(block.First) + 1) + " (" +
                         dgepc::Excerpt(lines[block.First]) + ")");
    }
  }
  SetProgress(static_cast<int>(taken));
  if (FMainForm) FlushStatus();
  Application().ProcessMessages();
}

// ---------------------------------------------------------------- categories

void TImportDGEPC::ImportCategory() {
  if (FBlock->Count() < 2) throw Exception("Der Kategorie-Block hat keine Namenszeile.");
  const std::string name(dgepc::Value((*FBlock)[1]));
  try {
    FCurrentCategory =
        Extender()
            ->QueryFactory()
            ->LookupValue("rezkategorieid", "katrezkategorie", "bezeichnung = " + QuotedStr(name))
            .AsInteger();
  } catch (const std::exception&) {
    FCurrentCategory = 0;
  }
  ShowStatus("Kategorie: " + name, true);
  if (FCurrentCategory != 0) return;
  const int id = FCounter->NextValue("KATREZKATEGORIE.REZKATEGORIEID").AsInteger();
  // A run on another workstation may have created the name since the look-up.
  // Asked again inside a transaction (on SQLite it holds the write lock until
  // the insert is committed), a name is created once; the key taken stays unused.
  TTransaction transaction(*FConnection);
  int existing = 0;
  try {
    existing =
        Extender()
            ->QueryFactory()
            ->LookupValue("rezkategorieid", "katrezkategorie", "bezeichnung = " + QuotedStr(name))
            .AsInteger();
  } catch (const std::exception&) {
  }
  if (existing != 0) {
    FCurrentCategory = existing;
    transaction.Commit();
    return;
  }
  FCurrentCategory = id;
  std::string statement;
  if (FRootCategory == 0) {
    statement = "insert into katrezkategorie (rezkategorieid, bezeichnung, notiz) values (" +
                IntToStr(id) + "," + QuotedStr(name) + "," + QuotedStr(kNotiz) + ")";
    FRootCategory = id;
  } else {
    statement =
        "insert into katrezkategorie (rezkategorieid, bezeichnung, notiz, parent) values (" +
        IntToStr(id) + "," + QuotedStr(name) + "," + QuotedStr(kNotiz) + "," +
        IntToStr(FRootCategory) + ")";
  }
  Extender()->ExecuteSQL(statement);
  if (FJournal)
    FJournal->Inserted({"katrezkategorie", {{"rezkategorieid", Variant::FromInt(id)}}, {}, {}},
                       "Kategorie " + name);
  transaction.Commit();
  ++FSummary.CategoriesNew;
}

// ---------------------------------------------------------------- foods

void TImportDGEPC::WriteNutrient(const std::string& code, double value,
                                 const std::string& nutrient) {
  Extender()->ExecuteSQL(
      "insert into tblnaehrwert (herkunftcd,lebensmittelcd,wert,naehrwertcd) values (" +
      QuotedStr(FOrigin) + "," + QuotedStr(code) + "," + TMSSQLProvider().FloatToSQL(value) + "," +
      QuotedStr(nutrient) + ")");
}

void TImportDGEPC::ImportFood() {
  const TStringList& block = *FBlock;
  const std::string code(dgepc::Value(block[0]));
  TQueryFactory* factory = Extender()->QueryFactory();
  // A food is written whole or not at all: an error that ends the run inside
  // the block rolls its rows back, so a later run imports it completely. The
  // existence check is part of the transaction, so two runs that meet the same
  // new code at once write it once.
  TTransaction transaction(*FConnection);
  if (factory->RecordCount("tbllebensmittel", "lebensmittelcd=" + QuotedStr(code)) >= 1) {
    ++FSummary.FoodsExisting;
    return;
  }
  if (block.Count() < 2)
    throw Exception("Der Lebensmittel-Block " + code + " hat keine Namenszeile.");

  // The nutrient codes whose rows were written, for the journal.
  std::vector<std::string> written;
  auto writeNutrient = [&](double value, const std::string& nutrient) {
    WriteNutrient(code, value, nutrient);
    written.push_back(nutrient);
  };
  const dgepc::TFoodNameLine nameLine = dgepc::ParseFoodNameLine(dgepc::Value(block[1]));
  if (nameLine.HasGP) {
    try {
      writeNutrient(StrToFloat(nameLine.GPText, FNumberFormat), "GP");
    } catch (const std::exception&) {
      // A missing or unreadable portion size only loses the GP row.
    }
  }
  const std::string name = dgepc::Underscores(nameLine.Name);
  Extender()->ExecuteSQL(
      "insert into tbllebensmittel (herkunftcd,lebensmittelcd,bezeichnung) values (" +
      QuotedStr(FOrigin) + "," + QuotedStr(code) + "," + QuotedStr(name) + ")");
  ShowStatus("Lebensmittel: " + code + " " + name + "...", true);

  TSpecialValues v;
  for (int i = 2; i < block.Count(); ++i) {
    dgepc::TNutrientLine line = dgepc::ParseNutrientLine(dgepc::Value(block[i]), FNumberFormat);
    std::string dimension;
    try {
      dimension = factory->LookupFieldValues("dimensioncd", "katnaehrwert",
                                             "naehrwertcd = " + QuotedStr(line.Code), true);
    } catch (const std::exception& e) {
      RaiseError(&e, "Der N\xE4hrwert " + line.Code +
                         " ist in katnaehrwert nicht (oder ohne Einheit) vorhanden.");
    }
    if (line.Unit != dimension) {
      if ((line.Unit == "g" && dimension == "mg") || (line.Unit == "mg" && dimension == "\xB5g"))
        line.Value *= 1000;
      else
        Report("Fehlende Umrechnung: " + line.Unit + " --> " + dimension, true);
      // A finite value can overflow here, and no statement can store that.
      if (!std::isfinite(line.Value))
        throw EConvertError("Der Wert des N\xE4hrwerts " + line.Code +
                            " ist nach der Umrechnung in " + dimension + " zu gro\xDF.");
    }
    writeNutrient(line.Value, line.Code);
    v.Remember(line.Code, line.Value);
  }

  // Derived rows; the database may refuse one (a code given as 0 is derived
  // a second time), which loses only that row.
  auto writeDerived = [&](double value, const char* nutrient) {
    try {
      writeNutrient(value, nutrient);
    } catch (const std::exception&) {
    }
  };
  if (v.ZW == 0) {
    v.ZW = 100000 - v.ZE - v.ZF - v.ZK - v.ZM - v.ZA;
    writeDerived(v.ZW, "ZW");
  }
  if (v.GJ == 0) {
    v.GJ = (17 * v.ZE + 37 * v.ZF + 17 * v.ZK - 7 * v.KA + 13 * v.ZO + 29 * v.ZA) / 1000;
    writeDerived(v.GJ, "GJ");
  }
  if (v.GCAL == 0) writeDerived(v.GJ / 4.1868, "GCAL");
  if (FJournal) {
    const std::string label = "Lebensmittel " + FOrigin + "/" + code;
    const std::vector<std::pair<std::string, Variant>> key = {
        {"herkunftcd", Variant::FromString(FOrigin)},
        {"lebensmittelcd", Variant::FromString(code)}};
    FJournal->Inserted({"tbllebensmittel", key, {}, {}}, label);
    FJournal->Inserted({"tblnaehrwert", key, "naehrwertcd", written}, label);
  }
  transaction.Commit();
  ++FSummary.FoodsNew;
  ShowStatus("Lebensmittel: " + code + " " + name + "... ok", false);
}

// ---------------------------------------------------------------- recipes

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
  FMissing.SaveToFile(FMissingFileName);
}

long long TImportDGEPC::DeleteRows(const std::string& statement, const std::string& table,
                                   const std::string& where, const std::string& label) {
  std::vector<journal::TRow> rows;
  if (FJournal) rows = FJournal->Capture(table, where);
  const long long count = Extender()->ExecuteSQL(statement + where);
  if (FJournal) FJournal->Deleted(table, rows, label);
  return count;
}

void TImportDGEPC::ImportRecipe() {
  const TStringList& block = *FBlock;
  std::string recipeCode, name, preparation;
  int portions = 0;
  std::vector<const std::string*> ingredients;
  for (const std::string& line : block.Items()) {
    const std::string_view tag = dgepc::Tag(line);
    const std::string_view value = dgepc::Value(line);
    if (tag == "RR") {
      recipeCode = std::string(value);
    } else if (tag == "bz") {
      dgepc::TRecipeHeader h = dgepc::ParseRecipeHeader(value);
      portions = h.Portions;
      name = std::move(h.Name);
    } else if (tag == "an") {
      preparation += ' ';
      preparation += dgepc::Underscores(value);
    } else if (tag == "zt") {
      ingredients.push_back(&line);
    }
  }

  ShowStatus("Rezept: " + recipeCode + " " + name + "...", true);
  TDBExtender* db = Extender();
  // The recipe's key is taken before its transaction: the counter keeps short
  // transactions of its own.
  const int id = FCounter->NextValue("TBLREZEPT.REZEPTID").AsInteger();
  // A recipe is replaced whole or not at all: a run that ends inside it keeps
  // the old recipe, and two runs writing the same recipe at once do not mix
  // their rows.
  TTransaction transaction(*FConnection);
  const std::string C = QuotedStr(FOrigin);
  const std::string R = QuotedStr(recipeCode);
  const std::string label = "Rezept " + FOrigin + "/" + recipeCode;
  const std::string recipe = "herkunftcd=" + C + " and  lebensmittelcd=" + R;
  const std::string recipeIds =
      "rezeptid in (select rezeptid from tblrezept with (nolock) where  " + recipe + ")";
  DeleteRows("delete from  tblnaehrwert where ", "tblnaehrwert", recipe, label);
  try {
    DeleteRows("delete from  tbllebensmittel where ", "tbllebensmittel", recipe, label);
  } catch (const std::exception&) {
  }
  DeleteRows("delete from rezhatkat where ", "rezhatkat", recipeIds, label);
  DeleteRows("delete from  tblrezeptzutat where ", "tblrezeptzutat", recipeIds, label);
  const bool replaced = DeleteRows("delete from  tblrezept where ", "tblrezept", recipe, label) > 0;
  bool foodRowWritten = true;
  try {
    db->ExecuteSQL(
        "insert into tbllebensmittel (herkunftcd, lebensmittelcd, bezeichnung) values (" + C + "," +
        R + "," + QuotedStr(name) + ")");
  } catch (const std::exception&) {
    // The old food row survived the delete above; it keeps its old name.
    foodRowWritten = false;
  }

  TADOQuery* q = db->OpenQuery("select * from tblrezept with (nolock) where 1<0");
  TFinally release([&] { db->ReleaseQuery(q); });
  q->Append();
  q->FieldByName("rezeptid").SetValue(Variant::FromInt(id));
  q->FieldByName("bezeichnung").SetValue(Variant::FromString(name));
  q->FieldByName("anleitung").SetValue(Variant::FromString(preparation));
  q->FieldByName("herkunftcd").SetValue(Variant::FromString(FOrigin));
  q->FieldByName("lebensmittelcd").SetValue(Variant::FromString(recipeCode));
  q->FieldByName("portionen").SetValue(Variant::FromInt(portions));
  q->Post();

  int lfdnr = 0;
  int written = 0;
  int notFound = 0;
  TQueryFactory* factory = db->QueryFactory();
  for (const std::string* line : ingredients) {
    const dgepc::TIngredientLine zt = dgepc::ParseIngredientLine(dgepc::Value(*line));
    std::string code = zt.Code;
    const std::string& fileCode = zt.Code;
    const int entry = FMissing.IndexOfName(code);
    if (entry >= 0) {
      std::string replacement = FMissing.ValueFromIndex(entry);
      if (!replacement.empty()) code = replacement;
    } else if (code.empty() || code[0] < '0' || code[0] > '9') {
      std::string prefix = code;
      std::string found;
      while (found.empty() && !prefix.empty()) {
        try {
          found =
              factory->LookupFieldValues("lebensmittelcd", "tbllebensmittel",
                                         "lebensmittelcd like " + QuotedStr(prefix + "%"), false);
        } catch (const std::exception&) {
          found.clear();
        }
        if (found.empty()) prefix.pop_back();
      }
      if (!found.empty() && found != fileCode) {
        code = found;
        MissingAppend(fileCode + "=" + found);
      }
    }
    try {
      const std::string herkunft = factory->LookupFieldValues(
          "herkunftcd", "tbllebensmittel", "lebensmittelcd=" + QuotedStr(code), false);
      const double amount = StrToFloat(zt.Amount, FNumberFormat);
      q->Close();
      q->SetSQLText("select * from tblrezeptzutat where 1<0");
      q->Open();
      q->Append();
      lfdnr += 10;
      q->FieldByName("lfdnr").SetValue(Variant::FromInt(lfdnr));
      q->FieldByName("herkunftcd").SetValue(Variant::FromString(herkunft));
      q->FieldByName("lebensmittelcd").SetValue(Variant::FromString(code));
      q->FieldByName("grammmenge").SetValue(Variant::FromFloat(amount));
      q->FieldByName("rezeptid").SetValue(Variant::FromInt(id));
      q->Post();
      ++written;
    } catch (const std::exception&) {
      q->Cancel();
      if (code == fileCode) {
        ReportAndShow("Nicht gefunden: " + code);
        if (FMissing.IndexOfName(code) < 0) MissingAppend(code + "=");
      } else if (code.find("<<--") == std::string::npos) {
        ReportAndShow("Nicht gefunden Ersatz: " + code + " f\xFCr " + fileCode);
        MissingSetValue(fileCode, code + " <<-- unbekannte Ersetzung");
      }
      ++notFound;
    }
  }
  try {
    db->ExecuteSQL("insert into rezhatkat (rezeptid, rezkategorieid) values (" + IntToStr(id) +
                   "," + IntToStr(FCurrentCategory) + ")");
  } catch (const std::exception&) {
  }
  if (FJournal) {
    if (foodRowWritten)
      FJournal->Inserted({"tbllebensmittel",
                          {{"herkunftcd", Variant::FromString(FOrigin)},
                           {"lebensmittelcd", Variant::FromString(recipeCode)}},
                          {},
                          {}},
                         label);
    // The recipe's key is new: every row that carries it is this run's.
    for (const char* table : {"tblrezept", "tblrezeptzutat", "rezhatkat"})
      FJournal->Inserted({table, {{"rezeptid", Variant::FromInt(id)}}, {}, {}}, label);
  }
  transaction.Commit();
  ++(replaced ? FSummary.RecipesReplaced : FSummary.RecipesNew);
  FSummary.Ingredients += written;
  FSummary.NotFound += notFound;
  if (notFound == 0) ShowStatus("Rezept: " + recipeCode + " " + name + "... ok", false);
}
