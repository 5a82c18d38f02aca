#pragma once
// The program switch registry: every configurable value is a switch, a name in
// a section with a text value, looked up in four sources (per-user settings
// store, common INI, application INI, command line; a later non-empty value
// wins), with macros from the section MACROS and the caller's default.
//
// Usage: ProgramSwitch()->GetParameter("LOGLEVEL", "", "N")->AsString().
// The registry owns every holder it returns; read it at once, never keep it.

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
  void ClearLists();
  // NAME, allowed values, default, description of every registered switch.
  struct TSwitchInfo {
    std::string Name, AllowedValues, Default, Description;
  };
  std::vector<TSwitchInfo> RegisteredSwitches() const;

  // The overview of registered switches ("Liste der registrierten Schalter" ...).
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
  void ReadSourceSwitches();
  void LocateFiles();
  void ApplyLocationSwitch(const std::string& name);
  std::string ExpandMacros(std::string value);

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
};

// The one registry of the process, made on the first call.
sofProgramSwitch* ProgramSwitch();

// Start-up of the switch unit: makes the registry, registers the ten built-in
// switches, then SystemPath and PrivatePath. Shutdown frees the registry.
void InitProgramSwitchUnit();
void DoneProgramSwitchUnit();
