/*
 * Keeps one process-wide application object, built on the first Application() call, that takes its
 * title from the executable path and pumps Qt events only while a Qt application exists.
 */
#include "uApplication.h"

#include <QCoreApplication>

#include <filesystem>

#include "uAnsi.h"
#include "uFiles.h"

TApplication::TApplication() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  SetExeName(ec ? std::string("importdgepc") : FromSystemPath(exe.string()));
}

void TApplication::SetExeName(std::string path) {
  FExeName = std::move(path);
  FTitle = DefaultTitle(FExeName);
}

std::string TApplication::DefaultTitle(const std::string& exeName) {
  std::string name = ExtractFileName(exeName);
  size_t dot = name.find('.');
  // The first dot cuts, not the last: "myTool.v2.bin" becomes "myTool", then "Mytool".
  if (dot != std::string::npos) name.resize(dot);
  // A name like ".x" is empty by now, and substr(1) would throw on it.
  if (name.empty()) return name;
  return AnsiUpperCase(name.substr(0, 1)) + AnsiLowerCase(name.substr(1));
}

void TApplication::ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

bool TApplication::Interactive() const {
  // Asked by class name so that this layer does not link Qt Widgets.
  QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && app->inherits("QApplication");
}

TApplication& Application() {
  static TApplication app;
  return app;
}
