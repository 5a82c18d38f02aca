// Test entry for code above the switch registry: a core application object,
// the global log and the switch registry, started as the program starts them.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "uCommandLine.h"
#include "uLog.h"
#include "uProgramSwitch.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  SetCommandLineEntries({});
  InitLogUnit();
  InitProgramSwitchUnit();
  int rc = RUN_ALL_TESTS();
  DoneProgramSwitchUnit();
  DoneLogUnit();
  return rc;
}
