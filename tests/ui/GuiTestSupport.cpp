/*
 * Renders a widget to a PNG in a screenshots directory beside the test binaries' own, creating the
 * directory when needed, and returns the path.
 */
#include "GuiTestSupport.h"

#include <QDir>
#include <QPixmap>

#include "TestSupport.h"

namespace guitest {

std::string SaveScreenshot(QWidget* widget, const std::string& name) {
  const QString dir = QString::fromStdString(testsupport::TestBinaryDir() + "../screenshots");
  QDir().mkpath(dir);
  const QString path = QDir(dir).absoluteFilePath(QString::fromStdString(name + ".png"));
  widget->grab().save(path);
  return path.toStdString();
}

}  // namespace guitest
