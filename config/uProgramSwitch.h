#pragma once
// The program switch registry: every configurable value is a switch, a name in
// a section with a text value, looked up in four sources (per-user settings
// store, common INI, application INI, command line; a later non-empty value
// wins), with macros from the section MACROS and the caller's default.
//
// Usage: ProgramSwitch()->GetParameter("LOGLEVEL", "", "N")->AsString().
// The registry owns every holder it returns; read it at once, never keep it:
// the next look-up of the same section and name frees it.
//
// The sources' entries come as a list (argument entries, INI lines), so a "/"
// inside a value is content. Main thread only.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "uSingleton.h"
#include "uSwitchSources.h"

class sofProgramSwitch : public TSingleton {
 public:
  // Raises Exception "Mehrfache Registrierung des Schalters: NAME ist nicht möglich!"
  // for a name registered already (letter case ignored).
  void RegisterSwitch(const std::string& name, const std::string& allowedValues,
                      const std::string& defaultValue, const std::string& description);
  // An empty section means "PARAMETERS". Never returns null.
  TBasisParameter* GetParameter(const std::string& name, const std::string& section = {},
                                const std::string& defaultValue = {});
  // The enabled sources' answer, no macros, no default, no cache.
  std::string GetRawValue(const std::string& name, const std::string& section);
  // How many questions the sources have been asked (each may read a file).
  long long SourceReads() const { return FSourceReads; }
  void ClearLists();
  // NAME, allowed values, default, description of every registered switch.
  struct TSwitchInfo {
    std::string Name, AllowedValues, Default, Description;
  };
  std::vector<TSwitchInfo> RegisteredSwitches() const;

  // The overview of "/?" and the registered switches, one line each, lines
  // ended by "\n" (Windows-1252): "Liste der registrierten Schalter", then per
  // switch "/" NAME and its "     Opt: ", "     Default: " and
  // "     Beschreibung: " lines.
  std::string SwitchOverview() const;

  // Where the sources read (for diagnostics and tests).
  bool UseRegistry() const { return FUseRegistry; }
  bool UseCommonIni() const { return FUseCommonIni; }
  bool UseIni() const { return FUseIni; }
  bool UseCommandLine() const { return FUseCommandLine; }
  const TINIParameter& IniSource() const { return *FIniParameter; }
  const TINIParameter& CommonIniSource() const { return *FCommonIniParameter; }
  const TRegistryParameter& RegistrySource() const { return *FRegistryParameter; }

 protected:
  void Init() override;
  void Done() override;

 private:
  friend class TSingleton;
  sofProgramSwitch() = default;

  void ReadSourceSwitches();
  void LocateFiles();
  void ApplyLocationSwitch(const std::string& name);
  std::string ExpandMacros(std::string value);
  // The sources whose flag is set, in the order registry, common INI,
  // application INI, command line.
  std::vector<TParameter*> EnabledSources() const;
  std::string Ask(TParameter& source, const std::string& name, const std::string& section);

  std::unique_ptr<TNULLParameter> FNullParameter;
  std::unique_ptr<TCommandParameter> FCommandParameter;
  std::unique_ptr<TINIParameter> FCommonIniParameter;
  std::unique_ptr<TINIParameter> FIniParameter;
  std::unique_ptr<TRegistryParameter> FRegistryParameter;
  // Key "/" + name -> allowed values, default, description.
  std::vector<std::pair<std::string, std::vector<std::string>>> FSwitches;
  // Key "[SECTION].NAME" -> the holder most recently returned.
  std::vector<std::pair<std::string, std::unique_ptr<TBasisParameter>>> FValues;
  bool FUseRegistry = false;
  bool FUseCommonIni = false;
  bool FUseIni = false;
  bool FUseCommandLine = false;
  long long FSourceReads = 0;
};

// The one registry of the process, made on the first call: the sources then
// read the command line of uCommandLine.h, the INI files beside
// Application().ExeName() and the per-user store of Application().Title().
sofProgramSwitch* ProgramSwitch();

// Start-up of the switch unit: makes the registry, registers the ten built-in
// switches, then SystemPath and PrivatePath. Shutdown frees the registry; a
// later start-up makes a fresh one.
void InitProgramSwitchUnit();
void DoneProgramSwitchUnit();
