// Test entry for code that needs no widgets: a core application object so that
// Qt's event machinery and locale data are available.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "TestSupport.h"

int main(int argc, char** argv) {
  testsupport::KeepOffTheSessionBus();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
