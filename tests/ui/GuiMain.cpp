// Test entry for widget tests: the program's own application object under the
// offscreen platform, and the framework units the program starts.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "uGuiApplication.h"
#include "uLog.h"

int main(int argc, char** argv) {
  testsupport::KeepOffTheSessionBus();
  // Also when the build lists the tests, which runs without ctest's environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  InitLogUnit();
  int result = RUN_ALL_TESTS();
  DoneLogUnit();
  return result;
}
