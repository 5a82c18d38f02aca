// Test entry for the version tests with widgets: the program's own application
// object under the offscreen platform, and the units an interactive run starts
// (the switch unit is started per test).
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uGuiApplication.h"
#include "uLog.h"
#include "uMsg.h"
#include "uVersion.h"

int main(int argc, char** argv) {
  testsupport::KeepOffTheSessionBus();
  // Also when the build lists the tests, which runs without ctest's environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TGuiApplication app(argc, argv);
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
