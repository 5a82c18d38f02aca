#pragma once
// The application object: title, path of the running program, and the event
// pump. The Qt application object itself is made by main; this object only
// reaches it through QCoreApplication::instance().

#include <string>

class TApplication {
 public:
  TApplication();

  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string title) { FTitle = std::move(title); }

  // Full path of the running program (from /proc/self/exe).
  const std::string& ExeName() const { return FExeName; }
  // Lets a test place the program elsewhere (its INI files, its side files).
  // Resets the title to the default for that name.
  void SetExeName(std::string path);

  // Processes pending events when an event loop object exists; otherwise nothing.
  void ProcessMessages();
  // True when a QApplication exists, so widgets and dialogs may be shown.
  bool Interactive() const;

  // The default title for a program file: its name up to the first ".", first
  // letter in upper case, the others in lower case ("importdgepc" -> "Importdgepc").
  static std::string DefaultTitle(const std::string& exeName);

 private:
  std::string FTitle;
  std::string FExeName;
};

// The login name of the user running the program, and the host's name; empty
// when the system does not tell.
std::string CurrentUserName();
std::string ComputerName();

// The one application object of the process.
TApplication& Application();
