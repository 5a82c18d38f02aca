// The run: connection, reporting, the order of a run from its checks to its
// summary, the origin, the block pass.

#include "uImportDGEPC.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>

#include "DBExtender.h"
#include "fImportDGEPC.h"
#include "uADOCounterPers.h"
#include "uADODB.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uBlockBatch.h"
#include "uCommandLine.h"
#include "uDBExtenderParam.h"
#include "uDGEPCFile.h"
#include "uError.h"
#include "uFiles.h"
#include "uFinally.h"
#include "uFoodPlanner.h"
#include "uImportJournal.h"
#include "uImportUndo.h"
#include "uLocale.h"
#include "uMsg.h"
#include "uOnOffSwitch.h"
#include "uProgramSwitch.h"
#include "uQueryFactory.h"
#include "uSwitchSources.h"
#include "uTerminalProgress.h"
#include "uVersion.h"
#include "uuniquecounter.h"

namespace {

std::string NowText() {
  return FormatDateTime("dd.mm.yyyy hh:MM:ss", Now());
}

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
  // Hidden, for diagnosis: /StatementCache- prepares every statement anew.
  if (Trim(ProgramSwitch()->GetParameter("StatementCache", {}, {})->AsString()) == "-")
    FConnection->SetStatementCache(false);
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

void TImportDGEPC::Report(const std::string& message, bool toErrorLog) {
  if (toErrorLog && FRunning) ++FSummary.Problems;
  // Unattended, problems also reach the person who started the run.
  const bool echo = FAutoStart && toErrorLog && FEchoReports;
  Emit([this, message, toErrorLog, echo] {
    TImport::Report(message, toErrorLog);
    if (echo) {
      if (FProgress) FProgress->Clear();
      std::fflush(stdout);  // what stood before it stays before it in a joint log
      std::fprintf(stderr, "%s\n", AnsiToUtf8(message).c_str());
      std::fflush(stderr);
    }
  });
}

void TImportDGEPC::ReportAndShow(const std::string& text) {
  FEchoReports = false;
  Report(text, true);
  FEchoReports = true;
  ShowStatus(text, true);
}

void TImportDGEPC::ReportRunError(const std::exception& e) {
  FlushStatus();
  if (FProgress) FProgress->Clear();
  const std::string chain = ErrorChainText(e);
  // The error is one problem, however many lines its chain has.
  const int problems = FSummary.Problems + 1;
  FEchoReports = false;
  size_t start = 0;
  for (size_t p; (p = chain.find('\n', start)) != std::string::npos; start = p + 1)
    Report(chain.substr(start, p - start), true);
  Report(chain.substr(start), true);
  FEchoReports = true;
  std::fprintf(stderr, "%s\n", AnsiToUtf8(chain).c_str());
  std::fflush(stderr);
  if (FMainForm) FMainForm->mlFailure->appendPlainText(AnsiToQString(chain));
  if (FRunning) FSummary.Problems = problems;
  // In the window the run's error is shown; the program goes on.
  if (!FMainForm) FRunFailed = true;
}

void TImportDGEPC::DoImport() {
  // The window stays responsive during a run; a second click starts nothing.
  if (FRunning) return;
  FRunning = true;
  FUnits.clear();  // the database may have changed since the last run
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
      if (FMissingBeforeDryRun)
        FMissingAfterDryRun = QStringToAnsi(FMainForm->mlMissing->toPlainText());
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
  FSummaryShown = false;
  FRecipesThisRun.clear();
  FFoodsThisRun.clear();
  FCodeCapacity.reset();
  // Every switch is checked before anything is written.
  try {
    dgepc::ExportNumberFormat(ProgramSwitch()->GetParameter("DecimalSeparator")->AsString(),
                              FormatSettings());
    FEncoding = dgepc::ExportEncoding(ProgramSwitch()->GetParameter("Encoding")->AsString());
    FJournalRuns = JournalRunsSwitch();
    FDryRun = FMainForm ? FMainForm->cbDryRun->isChecked() : OnOffSwitch("DryRun", false);
    FJournalOn = OnOffSwitch("ImportJournal", true);
    FFoodPlannerOn = OnOffSwitch("FoodPlanner", true);
  } catch (const std::exception& e) {
    RunEndedBy(e, false);
    return;
  }
  if (!ValidateSource() || !CheckConnection()) {
    if (FMainForm) {
      FMainForm->gpbBar->setValue(FMainForm->gpbBar->maximum());
      ShowErrorBox("Importieren ist fehlgeschlagen!");
    }
    if (FAutoStart) FRunFailed = true;
    return;
  }
  // A reason left from outside a run is not this run's.
  FConnection->TakeTransactionEndedReason();
  FConnection->SetLockWaitHook([this](long long waitedMs) { WaitingForDatabase(waitedMs); });
  TFinally noWaitHook([this] {
    if (FConnection) FConnection->SetLockWaitHook(nullptr);
  });
  // Begun before the origin is chosen: a new origin is not kept either.
  std::optional<TDryRunScope> dryRun;
  if (FDryRun) {
    dryRun.emplace(*FConnection, FCurrentCategory, FRootCategory);
    if (FMainForm) FMissingBeforeDryRun = QStringToAnsi(FMainForm->mlMissing->toPlainText());
  }
  bool started = false;
  try {
    if (FMainForm) {
      ChooseOriginInteractive();
    } else {
      ChooseOriginUnattended();
      if (FRunFailed) return;
    }
    ShowStatus("Start ..." + NowText() + (FDryRun ? " (Probelauf)" : ""), true);
    started = true;
    // The file is read and checked before anything is written.
    LoadFile();
    for (const std::string& problem : FLoadProblems) ReportAndShow(problem);
    ImportLoadedFile();
  } catch (const std::exception& e) {
    // The error first, then the summary that counts it, then the journal's end.
    RunEndedBy(e, started);
  }
}

void TImportDGEPC::RunEndedBy(const std::exception& e, bool started) {
  const std::string ended = FConnection ? FConnection->TakeTransactionEndedReason() : "";
  std::exception_ptr error = std::current_exception();
  if (!ended.empty()) {
    // The engine's own reason comes first: what followed it only shows its effects.
    try {
      RaiseError(&e, "Die Datenbank hat den Lauf abgebrochen: " + ended);
    } catch (const std::exception&) {
      error = std::current_exception();
    }
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& reported) {
    ReportRunError(reported);
  }
  if (started && !FSummaryShown) {
    ShowSummary();
    try {
      EndJournal(true);
    } catch (const std::exception&) {
      // The error that ended the run is the one reported.
    }
  }
  FJournal.reset();
  FlushStatus();
  // The window shows the error in its dialog as well.
  if (FMainForm) std::rethrow_exception(error);
}

void TImportDGEPC::ImportLoadedFile() {
  CreateCounter();
  if (FJournalOn)
    FJournal = std::make_unique<TImportJournal>(FConnection.get(), *FCounter, FSource, FOrigin);
  else
    FJournal = TImportJournal::WithoutJournal(FConnection.get(), *FCounter, FSource, FOrigin);
  CheckRowsComeBack();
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
  ProcessBlocks();
  ShowSummary();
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

void TImportDGEPC::UndoUnattended() {
  if (!CheckConnection()) {
    FRunFailed = true;
    return;
  }
  const bool dryRun = OnOffSwitch("DryRun", false);
  TImportUndo undo(FConnection.get());
  try {
    std::string result = undo.Undo(FUndo, dryRun, [this](int done, int total) {
      if (total != FProgressMax) SetProgressMax(total);
      SetProgress(done);
    });
    if (dryRun) result = "Probelauf (nichts gespeichert). " + result;
    Report(result, false);
    if (FProgress) FProgress->Clear();
    std::fprintf(stdout, "%s\n", AnsiToUtf8(result).c_str());
    std::fflush(stdout);
  } catch (const EUndoRefused& e) {
    Report(e.Message(), true);
    FRunFailed = true;
  } catch (const std::exception& e) {
    if (undo.RunId() == 0) throw;
    RaiseError(&e, "Import Nr. " + IntToStr(undo.RunId()) +
                       " konnte nicht r\xFC"
                       "ckg\xE4ngig gemacht werden: " +
                       e.what());
  }
}

bool TImportDGEPC::UndoOnCommandLine() {
  for (const std::string& entry : CommandLineEntries()) {
    const TParameterEntry parsed = TParameter::ParseEntry(entry);
    if (parsed.Section == "PARAMETERS" && parsed.Name == "UNDO") return true;
  }
  return false;
}

void TImportDGEPC::ReadParameters() {
  FUndo = Trim(ProgramSwitch()->GetParameter("Undo")->AsString());
  // A script whose variable is unset passes "/Undo=": that is no import.
  const bool undo = !FUndo.empty() || UndoOnCommandLine();
  if (undo && !FAutoStart) {
    FUndo.clear();
    FUndoInWindow = true;
  } else if (undo) {
    if (!TImportUndo::ValidRunText(FUndo)) {
      Report(TImportUndo::InvalidRunText(FUndo), true);
      Report(Application().Title() + " beendet", false);
      Halt(2);
    }
    // An unattended undo takes back a run; it needs no export and no origin.
    return;
  }
  TImport::ReadParameters();
}

void TImportDGEPC::ImportBlock(const std::string& type) {
  if (type == "RG")
    ImportCategory();
  else if (type == "RR")
    ImportRecipe();
  else if (type == "ER")
    ImportFood();
  else
    Report("Unbekannter Typ: " + type, true);
}

TImportDGEPC::TBlockState TImportDGEPC::SaveBlockState() {
  FTakeBack.clear();
  return {FSummary,         FCodeCapacity, FMissing,
          FCurrentCategory, FRootCategory, FJournal ? FJournal->Seq() : 0};
}

void TImportDGEPC::Remember(std::function<void()> takeBack) {
  if (FBatch && FBatch->Open()) FTakeBack.push_back(std::move(takeBack));
}

void TImportDGEPC::DropHeld() {
  FHoldOutput = false;
  FHeldOutput.clear();
  FTakeBack.clear();
}

void TImportDGEPC::RestoreBlockState(const TBlockState& state) {
  for (auto it = FTakeBack.rbegin(); it != FTakeBack.rend(); ++it) (*it)();
  FTakeBack.clear();
  FSummary = state.Summary;
  FCodeCapacity = state.CodeCapacity;
  FMissing = state.Missing;
  FMissingIndex.clear();
  FMissingIndexed = 0;
  FCurrentCategory = state.CurrentCategory;
  FRootCategory = state.RootCategory;
  if (FJournal) FJournal->RewindTo(state.JournalSeq);
}

void TImportDGEPC::ShowSummary() {
  FSummaryShown = true;
  const std::string text = (FDryRun ? "Probelauf (nichts gespeichert). " : "") + FSummary.Text();
  ShowStatus(text, true);
  Report(text, false);
}

void TImportDGEPC::InsertOrigin(const std::string& origin) {
  Extender()->ExecuteSQL(
      "insert into TBLHERKUNFT  (herkunftcd, bezeichnung, nichtaendern, standardgruppe , serial) "
      "values (" +
      QuotedStr(origin) + "," + QuotedStr(origin) + ",'N','N',1)");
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
  auto refuseLocked = [&] {
    Report("Die Herkunft " + FDestination +
               " ist schreibgesch\xFCtzt (nichtaendern) und kann nicht als Ziel dienen!",
           true);
    FRunFailed = true;
  };
  if (factory->RecordCount("tblherkunft", "herkunftcd = " + q) > 0) return refuseLocked();
  code =
      factory->LookupValue("herkunftcd", "tblherkunft", "bezeichnung = " + q + " and " + offered);
  if (!code.IsNull()) {
    FOrigin = code.AsString();
    return;
  }
  // A locked origin named by its description is refused like one named by its
  // code, not created again as a second, unlocked origin of the same name.
  if (factory->RecordCount("tblherkunft", "bezeichnung = " + q) > 0) return refuseLocked();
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
  FLoadProblems.clear();
  std::string bytes = ReadFileBytes(FSource);
  // The line rule would end the text at a NUL byte and drop the rest unseen.
  if (const size_t line = dgepc::NulLine(bytes))
    throw EConvertError("Die Datei enth\xE4lt ein NUL-Zeichen in Zeile " +
                        IntToStr(static_cast<long long>(line)) + ".");
  dgepc::TExportText text = dgepc::DecodeExport(std::move(bytes), FEncoding);
  if (text.Utf8) Report("Zeichensatz: UTF-8", false);
  for (const size_t line : text.LossyLines)
    FLoadProblems.push_back("Zeile " + IntToStr(static_cast<long long>(line)) +
                            ": Ein Zeichen hat keine Entsprechung in Windows-1252 und wird als "
                            "\"?\" gespeichert.");
  FLines = std::move(text.Lines);
  FNumberFormat =
      dgepc::ExportNumberFormat(ProgramSwitch()->GetParameter("DecimalSeparator")->AsString(),
                                FormatSettings(), dgepc::FileDecimalSeparator(FLines));
  SetProgressMax(static_cast<int>(FLines.size()));
}

void TImportDGEPC::ProcessBlocks() {
  FBlock = std::make_unique<TStringList>();
  TFinally freeBlock([this] { FBlock.reset(); });
  FMissingIndex.clear();
  FMissingIndexed = 0;
  FBlock->Add("RG 0");
  FBlock->Add("rg Kundendaten");
  ImportCategory();
  FRootCategory = FCurrentCategory;

  const dgepc::TLineList& lines = FLines;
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
  const std::vector<dgepc::TBlockRange> blocks = dgepc::CutBlocks(lines);
  // For diagnosis, /FoodPlanner- works every food out on the run's own thread.
  if (FFoodPlannerOn)
    // The rows as stored are worth working out where the run began with
    // tables that take them (a batch that finds them later sums them itself).
    FPlanner = std::make_unique<TFoodPlanner>(lines, blocks, FNumberFormat, FOrigin,
                                              !FWrittenTables.empty());
  TFinally stopPlanner([this] { FPlanner.reset(); });
  // A dry run has its one transaction already; a real run writes its blocks
  // in batches. Should anything go wrong inside a batch (a block's error, a
  // full disk, a trigger that rolls back, a deadlock, a failed commit),
  // nothing of it is kept; its blocks are then done again from the state the
  // batch began with, each in a transaction of its own, up to and including
  // the block it ended in: the outcome is that of a run without batches.
  // Their output waits for the commit, so nothing is reported twice or for
  // rows that were not kept.
  TBlockBatch batch(*FConnection);
  TBlockState before;
  size_t alone = 0;  // blocks before this one are done without a batch
  FBatch = &batch;
  TFinally dropHeld([this] {
    FBatch = nullptr;
    DropHeld();
  });
  auto commit = [&] {
    if (!batch.Commit()) return false;
    ReleaseOutput();
    return true;
  };
  auto again = [&](size_t last) {
    FConnection->TakeTransactionEndedReason();
    RestoreBlockState(before);
    DropHeld();
    alone = last + 1;
    return batch.First();
  };
  for (size_t b = 0; b <= blocks.size(); ++b) {
    if (b == blocks.size()) {
      if (!batch.Open() || commit()) break;
      b = again(b - 1) - 1;
      continue;
    }
    const dgepc::TBlockRange& block = blocks[b];
    const std::string type(dgepc::Tag(lines[block.First]));
    FBlockRange = block;
    FBlockIndex = b;
    // A food reads its lines where they are.
    FBlock->Clear();
    if (type != "ER")
      for (size_t i = block.First; i < block.Last; ++i) FBlock->Add(std::string(lines[i]));
    taken = block.Last;
    // Asked once a block: a clock read for each of a million lines costs more
    // than the events it serves.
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
    if (!FDryRun && b >= alone && !batch.Open()) {
      before = SaveBlockState();
      batch.Begin(b);
      CheckRowsComeBack();
      FHoldOutput = true;
    }
    bool lost = false;
    try {
      ImportBlock(type);
      if (batch.Open() && batch.Written()) lost = !commit();
    } catch (const std::exception& e) {
      lost = batch.Open();
      if (!lost) {
        SetProgress(static_cast<int>(taken));
        // Where in the file the run ended is the first thing a user needs.
        RaiseError(&e, "Fehler im Block ab Zeile " +
                           IntToStr(static_cast<long long>(block.First) + 1) + " (" +
                           dgepc::Excerpt(lines[block.First]) + ")");
      }
    }
    if (lost) {
      batch.Abandon();
      b = again(b) - 1;
    }
  }
  SetProgress(static_cast<int>(taken));
  if (FMainForm) FlushStatus();
  Application().ProcessMessages();
}
