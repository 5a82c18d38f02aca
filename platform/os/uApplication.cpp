/*
 * Derives the program's path and title from the running executable, pumps Qt events and asks the
 * system for the user's and the host's name. Each change of the path recomputes the title, so a
 * title of one's own must be set after it.
 */
#include "uApplication.h"

#include <QCoreApplication>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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

// Cuts at the first dot: "/opt/tool.v2.bin" gives "Tool". A name that begins with a dot ends up
// empty and is returned early, because substr(1) would throw on it.
std::string TApplication::DefaultTitle(const std::string& exeName) {
  std::string name = ExtractFileName(exeName);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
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

std::string CurrentUserName() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return FromSystemPath(pw->pw_name);
  for (const char* var : {"LOGNAME", "USER"})
    if (const char* v = std::getenv(var); v && *v) return FromSystemPath(v);
  return {};
}

std::string ComputerName() {
  // The last byte is withheld from the call and stays zero, so even a truncated name is
  // terminated.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return {};
  return FromSystemPath(host);
}
