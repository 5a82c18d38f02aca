// Test entry for code above the switch registry: a core application object,
// the global log, the switch registry, the message controller and the list of
// handled module versions, started as an unattended run starts them (message
// boxes then go to standard error).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestSupport.h"
#include "uCommandLine.h"
#include "uLog.h"
#include "uMsg.h"
#include "uProgramSwitch.h"
#include "uVersion.h"

int main(int argc, char** argv) {
  testsupport::KeepOffTheSessionBus();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  SetCommandLineEntries({});
  InitLogUnit();
  InitProgramSwitchUnit();
  InitMessageUnit();
  InitVersionUnit();
  int rc = RUN_ALL_TESTS();
  DoneVersionUnit();
  DoneMessageUnit();
  DoneProgramSwitchUnit();
  DoneLogUnit();
  return rc;
}
