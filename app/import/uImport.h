#pragma once
// TImport: the base of an import run. Owns the run's report and error logs,
// reads the run's switches, and chooses between the interactive run (main
// window) and the unattended one. Derived classes supply the steps.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "uLog.h"

// Thrown to end the process at once with an exit code; main catches it.
struct THalt {
  int ExitCode;
};

class TImport {
 public:
  virtual ~TImport();
  TImport(const TImport&) = delete;
  TImport& operator=(const TImport&) = delete;

  // Initialize, then DoImport when unattended, else RunInteractive and
  // AfterInteractive. Throws THalt when an unattended run lacks its input.
  void Execute();

  virtual void Initialize();
  virtual void RunInteractive() = 0;
  virtual void AfterInteractive() = 0;
  virtual void DoImport() = 0;
  virtual void ReadParameters();
  // Message at level 2 to the report log and, when toErrorLog, the error log.
  // Messages reported before Initialize attached the files are held back and
  // written right after the start line.
  virtual void Report(const std::string& message, bool toErrorLog);

  const std::string& ReportFileName() const { return FReportFileName; }
  const std::string& ErrorFileName() const { return FErrorFileName; }
  const std::string& Source() const { return FSource; }
  const std::string& Destination() const { return FDestination; }
  bool AutoStart() const { return FAutoStart; }

  // The report file that ReportFile names, else importdgepc.rep in the side
  // file directory (SideFileDirectory).
  static std::string ReportFileOfSwitches();
  // Every file a run writes beside the database, as the switches name them:
  // report, error file, missing list, statement trace, framework log.
  static std::vector<std::string> SideFilesOfSwitches();

  // The level of the report log for a LOGLEVEL value; -1 for an unknown value.
  static int LogLevelFromSwitch(const std::string& value);

 protected:
  TImport();
  // Stops the process with the exit code; the end line is not written again.
  [[noreturn]] void Halt(int exitCode);

  std::string FErrorFileName;
  std::string FReportFileName;
  std::unique_ptr<TLog> FErrorLog;
  std::unique_ptr<TLog> FReportLog;
  std::string FSource;
  std::string FDestination;
  bool FAutoStart = false;

 private:
  void ApplyLogLevel(const std::string& section);
  bool FFilesAttached = false;
  bool FHalted = false;
  std::vector<std::pair<std::string, bool>> FHeldBack;
};
