#include "uStartup.h"

#include <QApplication>

#include "cError.h"
#include "uFormularTranslator.h"
#include "uGuiApplication.h"
#include "uLog.h"
#include "uMsg.h"
#include "uProgramSwitch.h"
#include "uSingleton.h"
#include "uVersion.h"

void StartFrameworkCore() {
  InitLogUnit();
  InitProgramSwitchUnit();
}

void StopFrameworkCore() {
  DoneProgramSwitchUnit();
  TSingleton::ReleaseInstances();
  DoneLogUnit();
}

std::unique_ptr<QCoreApplication> CreateApplicationObject(int& argc, char** argv,
                                                          bool interactive) {
  if (interactive) return std::make_unique<TGuiApplication>(argc, argv);
  return std::make_unique<QCoreApplication>(argc, argv);
}

void StartFrameworkGui() {
  InitFormularTranslatorUnit();
  InitErrorDialogUnit();
  InitMessageUnit();
  InitVersionUnit();
}

void StopFrameworkGui() {
  DoneVersionUnit();
  DoneMessageUnit();
  DoneErrorDialogUnit();
  DoneFormularTranslatorUnit();
}

void ShowUnhandledError(const std::exception& e) {
  if (TGuiApplication::HasExceptionHandler()) TGuiApplication::HandleException(nullptr, e);
}
