// Test entry for the database layer: a core application object and the
// framework's log, as the program has them at start-up.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestSupport.h"
#include "uLog.h"

int main(int argc, char** argv) {
  testsupport::KeepOffTheSessionBus();
  QCoreApplication app(argc, argv);
  InitLogUnit();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  DoneLogUnit();
  return result;
}
