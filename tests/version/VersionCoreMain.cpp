// Test entry for the version tests of an unattended run: a core application
// object (no widget can be made) and the units such a run starts (the switch
// unit is started per test).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestSupport.h"
#include "uLog.h"
#include "uMsg.h"
#include "uVersion.h"

int main(int argc, char** argv) {
  testsupport::KeepOffTheSessionBus();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  InitLogUnit();
  InitMessageUnit();
  InitVersionUnit();
  const int result = RUN_ALL_TESTS();
  DoneVersionUnit();
  DoneMessageUnit();
  DoneLogUnit();
  return result;
}
