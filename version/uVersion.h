#pragma once
// The module version registry: which version of its database schema each
// module has put into the database (table TSYDBCHANGELOG, one row per
// registered version), and the check at a module's start that the database's
// major version fits the program's. A version text is the module name followed
// by major number, "." and sub-version ("CounterAdoPersistence1.1").
//
// Switches named after a module (RESET_<module>, ADJUST_<module>,
// VERSIONINFO_<module>, VERSIONINFO_ALL) are honoured only until the module was
// compared or registered in this process (HandledModules).
//
// The registry borrows its connection and owns its query. Database errors of
// its statements reach the caller unchanged (also when TSYDBCHANGELOG is
// missing). Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "uStringList.h"

class TADOConnection;
class TADOQuery;

class TVersionControl {
 public:
  // Shows the versions of all modules once per process when VERSIONINFO_ALL is
  // set (without a QApplication it writes one line to standard error instead).
  explicit TVersionControl(TADOConnection* connection);
  virtual ~TVersionControl();
  TVersionControl(const TVersionControl&) = delete;
  TVersionControl& operator=(const TVersionControl&) = delete;

  // Splits "Mod12.3" into Mod, 12, 3. A text after the last "." that is no
  // integer makes it part of the name ("Mod1.x" gives Mod1.x, 0, 0); missing
  // numbers are 0. The name is trimmed.
  static void ParseVersionText(const std::string& text, std::string& name, int32_t& major,
                               int32_t& minor);
  // Whether the module was compared or registered in this process (letter case ignored).
  static bool IsHandled(const std::string& name);
  static void MarkHandled(const std::string& name);

  // The newest registered version as NAME + major + "." + minor, upper-cased
  // name; NAME0.0 when the module has no row. Raises EApplicationError naming
  // the module and the table when the newest row lacks a version number.
  std::string ReadDBVersion(const std::string& name);
  // True when the database's major version equals the program's, or when the
  // module was handled already (then nothing is read). A mismatch with warn set
  // shows the German warning box through MessageController (which writes it
  // to standard error in a run without a QApplication) and returns once it is
  // closed. Marks the module as handled. Raises as ReadDBVersion.
  bool CheckVersion(const std::string& versionText, bool warn);
  // Inserts the version's row unless it exists; nothing when the module was
  // handled already. Marks the module as handled.
  void RegisterVersion(const std::string& versionText, const std::string& info);
  // Deletes every row of the module, whatever the letter case of its name.
  void DeleteModule(const std::string& versionText);

  // The switches RESET_, ADJUST_, VERSIONINFO_ + module name, on when "+";
  // false once the module was handled.
  bool ResetRequested(const std::string& versionText);
  bool AdjustRequested(const std::string& versionText);
  bool VersionInfoRequested(const std::string& versionText);
  // Shows the module's versions in the version dialog, modally. Without a
  // QApplication it writes one line to standard error instead.
  void ShowVersionInfo(const std::string& versionText);

  TADOConnection* Connection() const { return FConnection; }

  // The table of the registry.
  static constexpr const char* TableName = "TSYDBCHANGELOG";

 private:
  bool SwitchRequested(const std::string& prefix, const std::string& versionText);
  void OpenRead(const std::string& statement);

  TADOConnection* FConnection;
  std::unique_ptr<TADOQuery> FQuery;
};

// Upper-cased names of the modules compared or registered in this process.
// Made by InitVersionUnit, freed by DoneVersionUnit; null outside.
extern TStringList* HandledModules;
// The request to show all versions (VERSIONINFO_ALL) was considered once.
extern bool AllVersionsShown;

// Start-up makes an empty HandledModules and clears AllVersionsShown; shutdown
// frees the list. The registry raises when used outside.
void InitVersionUnit();
void DoneVersionUnit();
