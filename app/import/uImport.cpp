/*
 * Drives an import run from its switches: it opens the report and error logs, reads source and
 * destination, then hands over to the unattended or the interactive steps of the derived class.
 * Messages pass through Report, which queues them until Initialize has attached the log files.
 * Initialize must therefore run before the steps, and Execute sees to that. A stop through Halt
 * travels as a THalt exception.
 */
#include "uImport.h"

#include "uAnsi.h"
#include "uApplication.h"
#include "uFiles.h"
#include "uProgramSwitch.h"

namespace {
std::string Switch(const std::string& name, const std::string& section = {},
                   const std::string& def = {}) {
  return ProgramSwitch()->GetParameter(name, section, def)->AsString();
}
}  // namespace

TImport::TImport() : FErrorLog(std::make_unique<TLog>()), FReportLog(std::make_unique<TLog>()) {
  FErrorLog->SetLevel(2);
  FReportLog->SetLevel(2);
  ApplyLogLevel({});
}

TImport::~TImport() {
  // Inside a destructor the call reaches TImport's own Report, not an override. If the files were
  // never attached, the line is only queued and goes with the object.
  if (!FHalted) Report(Application().Title() + " beendet", false);
  FErrorLog.reset();
  FReportLog.reset();
}

int TImport::LogLevelFromSwitch(const std::string& value) {
  if (value == "E") return 0;
  if (value == "D") return 1;
  if (value == "A") return 2;
  if (value == "N") return 3;
  return -1;
}

void TImport::ApplyLogLevel(const std::string& section) {
  int level = LogLevelFromSwitch(Switch("LOGLEVEL", section, "N"));
  // An unknown value leaves the level set before; only the report log follows the switch, the
  // error log stays at 2.
  if (level >= 0) FReportLog->SetLevel(static_cast<uint8_t>(level));
}

std::string TImport::ReportFileOfSwitches() {
  const std::string file = Switch("ReportFile");
  if (!Trim(file).empty()) return file;
  return SideFileDirectory() + ChangeFileExt(ExtractFileName(Application().ExeName()), ".rep");
}

std::vector<std::string> TImport::SideFilesOfSwitches() {
  const std::string report = ReportFileOfSwitches();
  std::string missing = Switch("MissingList");
  // With a report "x.rep", the missing list defaults to "x.mis" and the error file is "x.err".
  if (Trim(missing).empty()) missing = ChangeFileExt(report, ".mis");
  std::vector<std::string> files = {report, ChangeFileExt(report, ".err"), missing};
  for (const char* name : {"SQLTrace", "GlobalLogFile"}) {
    const std::string file = Switch(name);
    if (!Trim(file).empty()) files.push_back(file);
  }
  return files;
}

void TImport::Initialize() {
  FReportFileName = ReportFileOfSwitches();
  FReportLog->AddWriter(std::make_unique<TFileLogWriter>(FReportFileName));
  FErrorFileName = ChangeFileExt(FReportFileName, ".err");
  FErrorLog->AddWriter(std::make_unique<TFileLogWriter>(FErrorFileName));
  ApplyLogLevel("PARAMETERS");
  // Set before the replay below: otherwise Report would append to FHeldBack while the loop walks
  // it.
  FFilesAttached = true;
  Report(Application().Title() + " gestartet", false);
  FAutoStart = Switch("AutoStart") == "Y";
  // Known only now: whether held-back problems also go to standard error.
  for (auto& [message, toError] : FHeldBack) Report(message, toError);
  FHeldBack.clear();
  // Comes last because it may halt the run, and its messages need the attached files and
  // FAutoStart.
  ReadParameters();
}

void TImport::ReadParameters() {
  FSource = Switch("Source");
  if (FSource.empty() && FAutoStart) {
    Report("Quelle (Source) muss angegeben sein, wenn AutoStart erw\xFCnscht ist!", true);
    // Written here because Halt keeps the destructor from writing the end line.
    Report(Application().Title() + " beendet", false);
    Halt(1);
  }
  FDestination = Switch("Destination");
  // An unattended run stores under the origin named here; without it there is
  // nothing to store under.
  if (FDestination.empty() && FAutoStart) {
    Report("Ziel (Destination) muss angegeben sein, wenn AutoStart erw\xFCnscht ist!", true);
    Report(Application().Title() + " beendet", false);
    Halt(1);
  }
}

void TImport::Report(const std::string& message, bool toErrorLog) {
  if (!FFilesAttached) {
    FHeldBack.emplace_back(message, toErrorLog);
    return;
  }
  FReportLog->Add(message, 2, {}, {});
  if (toErrorLog) FErrorLog->Add(message, 2, {}, {});
}

void TImport::Execute() {
  Initialize();
  if (FAutoStart) {
    DoImport();
  } else {
    RunInteractive();
    AfterInteractive();
  }
}

void TImport::Halt(int exitCode) {
  FHalted = true;
  throw THalt{exitCode};
}
