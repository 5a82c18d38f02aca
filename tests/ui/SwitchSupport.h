#pragma once
// The switch unit started over a scratch program directory and per-user store,
// with the given command line entries ("Scale=120"), for the test's lifetime.

#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "uApplication.h"
#include "uCommandLine.h"
#include "uProgramSwitch.h"

namespace guitest {

class SwitchUnit {
 public:
  explicit SwitchUnit(std::vector<std::string> entries = {}) {
    FOldExe = Application().ExeName();
    FOldTitle = Application().Title();
    Application().SetExeName(FProgramDir.File("importdgepc"));
    SetCommandLineEntries(std::move(entries));
    InitProgramSwitchUnit();
  }
  ~SwitchUnit() {
    DoneProgramSwitchUnit();
    SetCommandLineEntries({});
    Application().SetExeName(FOldExe);
    Application().SetTitle(FOldTitle);
  }
  SwitchUnit(const SwitchUnit&) = delete;
  SwitchUnit& operator=(const SwitchUnit&) = delete;

  // Where the program's INI files lie, and the per-user store's base
  // (XDG_CONFIG_HOME), each with a final "/".
  const std::string& ProgramDir() const { return FProgramDir.Path(); }
  const std::string& ConfigHome() const { return FConfigHome.Path(); }

 private:
  testsupport::TempDir FProgramDir;
  testsupport::TempDir FConfigHome;
  testsupport::ScopedEnv FXdg{"XDG_CONFIG_HOME", FConfigHome.Path()};
  std::string FOldExe;
  std::string FOldTitle;
};

}  // namespace guitest
