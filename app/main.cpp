// Entry point: framework start-up in a fixed order, one import run, shutdown in
// reverse order. Exit codes: 0 normal end, 1 Source or Destination missing in
// an unattended run, 2 the run failed. "--help", "--encrypt", "--create-db",
// "--store-password" and "--check-connection" do their one job and end before the run.

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "uADODB.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uCommandLine.h"
#include "uConnectionCheck.h"
#include "uCreateDB.h"
#include "uError.h"
#include "uHelp.h"
#include "uImportDGEPC.h"
#include "uLog.h"
#include "uPasswordStore.h"
#include "uProgramSwitch.h"
#include "uSingleton.h"
#include "uStartup.h"

namespace {

bool HasDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

int RunImport(bool interactive) {
  int exitCode = 0;
  std::unique_ptr<TImportDGEPC> import;
  try {
    import = std::make_unique<TImportDGEPC>();
    import->Execute();
    if (import->RunFailed()) exitCode = 2;
  } catch (const THalt& halt) {
    exitCode = halt.ExitCode;
  } catch (const std::exception& e) {
    exitCode = 2;
    if (import)
      import->ReportRunError(e);
    else
      std::fprintf(stderr, "%s\n", AnsiToUtf8(ErrorChainText(e)).c_str());
    if (interactive) ShowUnhandledError(e);
  }
  import.reset();
  return exitCode;
}

int RunProgram(int argc, char** argv) {
  SetCommandLineArguments(argc, argv);
  StartFrameworkCore();
  if (HelpRequested()) {
    std::string text = ProgramSwitch()->SwitchOverview() + "\n" + ImportSwitchHelp();
    std::fputs(AnsiToUtf8(text).c_str(), stdout);
    StopFrameworkCore();
    return 0;
  }
  if (EncryptRequested()) {
    const int exitCode = RunEncrypt();
    StopFrameworkCore();
    return exitCode;
  }
  if (const std::optional<std::string> file = CreateDbArgument(argc, argv)) {
    const int exitCode = RunCreateDB(*file);
    StopFrameworkCore();
    return exitCode;
  }
  if (StorePasswordRequested()) {
    const int exitCode = RunStorePassword();
    StopFrameworkCore();
    return exitCode;
  }
  if (CheckConnectionRequested()) {
    const int exitCode = RunCheckConnection(argc, argv);
    StopFrameworkCore();
    return exitCode;
  }
  if (!SideFilesSafe()) {
    StopFrameworkCore();
    return 2;
  }
  AttachGlobalLogFile();
  const bool interactive = ProgramSwitch()->GetParameter("AutoStart")->AsString() != "Y";
  if (interactive && !HasDisplay()) {
    std::fputs(
        "Kein Bildschirm verf\xC3\xBCgbar (DISPLAY ist nicht gesetzt). Ohne Fenster importiert "
        "/AutoStart=Y /Source=DATEI /Destination=HERKUNFT.\n",
        stderr);
    StopFrameworkCore();
    return 2;
  }
  int exitCode;
  {
    std::unique_ptr<QCoreApplication> app = CreateApplicationObject(argc, argv, interactive);
    StartFrameworkGui();
    exitCode = RunImport(interactive);
    StopFrameworkGui();
  }
  StopFrameworkCore();
  // A report line, trace or list that was lost fails a run that went well.
  const int writeFailure = ReportWriteFailures();
  return exitCode == 0 ? writeFailure : exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  const int exitCode = RunProgram(argc, argv);
  // A connect abandoned at its deadline may still wait in its driver (a hung
  // server); when it returns, it closes its connection through Qt SQL, whose
  // registry the static destructors take. So the process ends without them.
  if (!ConnectAttemptsEnded(100)) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
  }
  return exitCode;
}
