/*
 * Resolves named settings from up to four sources and keeps the list of registered switches. Init
 * builds the sources, then lets them decide which of them stay on and where the INI files and the
 * registry key lie; only after that are ordinary look-ups meaningful. A look-up runs through
 * GetRawValue, ExpandMacros and GetParameter, which stores the result in FValues and hands out a
 * pointer into it. Registration is separate: FSwitches feeds the duplicate check and the overview,
 * and GetParameter does not consult it, so a registered default takes effect only if the caller
 * passes it too.
 */
#include "uProgramSwitch.h"

#include <climits>

#include "uAnsi.h"
#include "uApplication.h"
#include "uCommandLine.h"
#include "uException.h"
#include "uFiles.h"
#include "uProgramSwitchConstant.h"
#include "uStringRoutines.h"

namespace {

// Limits nesting: a chain of ten macros, each naming the next, still resolves, while an eleventh
// leaves a pair after the last pass and the value ends empty.
constexpr int cMacroPasses = 10;
// No sound value grows beyond this while its macros expand; one that does
// refers to itself more than once and ends empty, like any other loop,
// before the work grows exponentially.
constexpr size_t cMaxExpandedValue = 64 * 1024;
constexpr char cParameters[] = "PARAMETERS";
constexpr char cMacros[] = "MACROS";

sofProgramSwitch* gProgramSwitch = nullptr;

// The first "%" of s and the next "%" after it (0-based).
bool FindMacroPair(const std::string& s, size_t& first, size_t& second) {
  first = s.find('%');
  if (first == std::string::npos) return false;
  second = s.find('%', first + 1);
  return second != std::string::npos;
}

}  // namespace

// All four flags start on because the switches that turn sources off must themselves be looked up
// in every source. ReadSourceSwitches has to run before LocateFiles, which consults only the
// sources still enabled.
void sofProgramSwitch::Init() {
  FUseRegistry = true;
  FUseCommonIni = true;
  FUseIni = true;
  FUseCommandLine = true;

  const std::string program = Application().ExeName();
  FNullParameter = std::make_unique<TNULLParameter>(std::string());
  FCommandParameter = std::make_unique<TCommandParameter>();
  FCommandParameter->SetCommandLine(CommandLineEntries());
  FIniParameter = std::make_unique<TINIParameter>(program);
  FCommonIniParameter = std::make_unique<TINIParameter>(ExtractFilePath(program) + "COMMONS");
  FRegistryParameter = std::make_unique<TRegistryParameter>();
  // With the title "Import" the key becomes "\Software\VELK\Import\"; REGPATH can replace it in
  // LocateFiles.
  FRegistryParameter->SetRootKey(SRegistryBase + Application().Title() + "\\");

  FSwitches.clear();
  FValues.clear();

  ReadSourceSwitches();
  LocateFiles();
}

// Frees every holder handed out and all sources, so no look-up may follow until Init has run
// again.
void sofProgramSwitch::Done() {
  ClearLists();
  FSwitches.shrink_to_fit();
  FValues.shrink_to_fit();
  FNullParameter.reset();
  FCommandParameter.reset();
  FCommonIniParameter.reset();
  FIniParameter.reset();
  FRegistryParameter.reset();
}

// The order is the precedence, since both callers let a later non-empty answer replace an earlier
// one. The pointers are borrowed from the members and last until Done.
std::vector<TParameter*> sofProgramSwitch::EnabledSources() const {
  std::vector<TParameter*> sources;
  if (FUseRegistry) sources.push_back(FRegistryParameter.get());
  if (FUseCommonIni) sources.push_back(FCommonIniParameter.get());
  if (FUseIni) sources.push_back(FIniParameter.get());
  if (FUseCommandLine) sources.push_back(FCommandParameter.get());
  return sources;
}

// GetValue takes no arguments, so name and section must be set on the source first. Macro and
// location questions count in FSourceReads as well.
std::string sofProgramSwitch::Ask(TParameter& source, const std::string& name,
                                  const std::string& section) {
  ++FSourceReads;
  source.SetName(name);
  source.SetSection(section);
  return source.GetValue();
}

void sofProgramSwitch::ReadSourceSwitches() {
  // Read while every source is on and the INI files are beside the program.
  const bool regOff = GetParameter("REGOFF", cParameters)->AsBoolean();
  const bool iniOff = GetParameter("INIOFF", cParameters)->AsBoolean();
  const bool commonIniOff = GetParameter("COMMONINIOFF", cParameters)->AsBoolean();
  const bool cmdOff = GetParameter("CMDOFF", cParameters)->AsBoolean();
  // The flags change only after all four answers are in, so a source being switched off still has
  // its say on the other three.
  FUseRegistry = !regOff;
  FUseIni = !iniOff;
  FUseCommonIni = !commonIniOff;
  FUseCommandLine = !cmdOff;
  // Drops the holders cached by the four look-ups above.
  ClearLists();
}

void sofProgramSwitch::ApplyLocationSwitch(const std::string& name) {
  // Each answer applies at once, so a source asked later already reads from
  // the location an earlier one set.
  for (TParameter* source : EnabledSources()) {
    std::string value = Ask(*source, name, cParameters);
    if (value.empty()) continue;
    if (name == "INIPATH") {
      std::string dir = IncludeTrailingPathDelimiter(value);
      FIniParameter->SetIniPath(dir);
      FCommonIniParameter->SetIniPath(dir);
    } else if (name == "INIFILE") {
      // "import" becomes "import.ini", while "import.ini" is kept as it is.
      FIniParameter->SetIniFile(Pos(".ini", value) != 0 ? value : value + ".ini");
    } else if (name == "REGPATH") {
      FRegistryParameter->SetRootKey(value + "\\");
    }
  }
}

// INIPATH and INIFILE can be set inside the very files they relocate, so the files are asked at
// their first location before the results are applied. Up to two rounds run, one for each enabled
// INI source, and the application INI is put back to d0 and f0 in between. The common INI's path
// carries the INIPATH result until the end.
void sofProgramSwitch::LocateFiles() {
  // The first locations, beside the program.
  const std::string d0 = FIniParameter->IniPath();
  const std::string f0 = FIniParameter->IniFile();

  if (FUseCommonIni) {
    ApplyLocationSwitch("INIPATH");
    const std::string p1 = FCommonIniParameter->IniPath();
    FCommonIniParameter->SetIniPath(d0);
    ApplyLocationSwitch("INIFILE");
    // p1 is the outcome of the INIPATH round. The common INI was put back to d0 meanwhile, so that
    // it answered INIFILE from its first location.
    if (p1 != d0) FCommonIniParameter->SetIniPath(ExpandFileName(p1));
  }
  FIniParameter->SetIniPath(d0);
  if (FUseIni) {
    ApplyLocationSwitch("INIPATH");
    // ApplyLocationSwitch moved both INI sources. Only the common INI keeps the new path here, and
    // the application INI returns to d0 to be asked for INIFILE.
    FIniParameter->SetIniPath(d0);
  }
  const std::string n1 = FIniParameter->IniFile();
  FIniParameter->SetIniFile(f0);
  if (FUseIni) ApplyLocationSwitch("INIFILE");
  if (FIniParameter->IniFile() == f0) {
    // The name f0 can mean that nobody answered or that the application INI itself names f0. Only
    // when that file has no entry does n1, the name from the common INI's round, come back.
    if (Ask(*FIniParameter, "INIFILE", cParameters).empty()) FIniParameter->SetIniFile(n1);
  }
  if (FIniParameter->IniPath() != FCommonIniParameter->IniPath()) {
    const std::string dir = ExpandFileName(FCommonIniParameter->IniPath());
    FIniParameter->SetIniPath(dir);
    FCommonIniParameter->SetIniPath(dir);
  }
  // Asked last, when both INI sources stand at their final place and can answer it from there.
  if (FUseRegistry) ApplyLocationSwitch("REGPATH");
}

// An empty answer never erases an earlier one: registry "A", common INI empty, application INI "B"
// and command line empty give "B".
std::string sofProgramSwitch::GetRawValue(const std::string& name, const std::string& section) {
  std::string result;
  for (TParameter* source : EnabledSources()) {
    std::string value = Ask(*source, name, section);
    if (!value.empty()) result = std::move(value);
  }
  return result;
}

// Replaces each %NAME% by its value from section MACROS: with DIR set to "c:\data", "%DIR%\log"
// becomes "c:\data\log". One unknown or empty macro empties the whole value, which lets
// GetParameter fall back to its default. A single "%" without a partner is left as text.
std::string sofProgramSwitch::ExpandMacros(std::string value) {
  size_t first, second;
  if (!FindMacroPair(value, first, second)) return value;
  // The sources do not change during one look-up: each macro is asked once.
  std::vector<std::pair<std::string, std::string>> known;
  auto macroValue = [&](const std::string& name) -> const std::string& {
    for (const auto& entry : known)
      if (entry.first == name) return entry.second;
    known.emplace_back(name, GetRawValue(name, cMacros));
    // This reference points into known and can dangle once another macro is added, so the caller
    // must finish with it before asking for the next.
    return known.back().second;
  };
  for (int pass = 0; pass < cMacroPasses; ++pass) {
    // The pairs are taken from a copy, so that a pass expands only the
    // references present when it began; each pair found is passed over.
    const std::string copy = value;
    for (size_t from = 0; (first = copy.find('%', from)) != std::string::npos &&
                          (second = copy.find('%', first + 1)) != std::string::npos;
         from = second + 1) {
      const std::string name = copy.substr(first + 1, second - first - 1);
      const std::string& inserted = macroValue(name);
      if (inserted.empty()) return std::string();
      const std::string reference = "%" + name + "%";
      // The first occurrence may lie in text inserted just before. With A = "%B%" and B = "b",
      // "%A% %B%" turns into "%B% %B%" and then "b %B%"; the next pass resolves the rest.
      size_t at = value.find(reference);
      if (at == std::string::npos) continue;
      // The reference was found in value, so the unsigned subtraction cannot wrap. Testing before
      // the replacement keeps the oversized string from being built.
      if (value.size() - reference.size() + inserted.size() > cMaxExpandedValue)
        return std::string();
      value.replace(at, reference.size(), inserted);
    }
    if (!FindMacroPair(value, first, second)) return value;
  }
  return std::string();
}

TBasisParameter* sofProgramSwitch::GetParameter(const std::string& name, const std::string& section,
                                                const std::string& defaultValue) {
  const std::string sect = section.empty() ? std::string(cParameters) : section;
  std::string value = ExpandMacros(GetRawValue(name, sect));
  const std::string key = "[" + AnsiUpperCase(sect) + "]." + AnsiUpperCase(name);
  // This exit comes before the erase below, so a holder stored earlier under the same key stays
  // alive. The null holder is shared by all such look-ups.
  if (value.empty() && defaultValue.empty()) return FNullParameter.get();

  for (auto it = FValues.begin(); it != FValues.end(); ++it)
    if (AnsiSameText(it->first, key)) {
      FValues.erase(it);
      break;
    }
  // The default is stored as given, without macro expansion. Each holder is its own heap object,
  // so growth of FValues does not move those returned for other keys.
  FValues.emplace_back(key,
                       std::make_unique<TBasisParameter>(value.empty() ? defaultValue : value));
  return FValues.back().second.get();
}

void sofProgramSwitch::RegisterSwitch(const std::string& name, const std::string& allowedValues,
                                      const std::string& defaultValue,
                                      const std::string& description) {
  const std::string key = "/" + name;
  for (const auto& entry : FSwitches)
    if (AnsiSameText(entry.first, key))
      throw Exception(StringReplaceAll(SDuplicateSwitch, "%s", name));
  // RegisteredSwitches reads these three strings by position, so their order must match there.
  FSwitches.emplace_back(key, std::vector<std::string>{allowedValues, defaultValue, description});
}

// Invalidates every pointer GetParameter returned except the shared null holder, and forgets the
// registered switches too.
void sofProgramSwitch::ClearLists() {
  FValues.clear();
  FSwitches.clear();
}

std::vector<sofProgramSwitch::TSwitchInfo> sofProgramSwitch::RegisteredSwitches() const {
  std::vector<TSwitchInfo> result;
  result.reserve(FSwitches.size());
  for (const auto& [key, lines] : FSwitches)
    result.push_back({key.substr(1), lines[0], lines[1], lines[2]});
  return result;
}

std::string sofProgramSwitch::SwitchOverview() const {
  std::string text = std::string(SSwitchListTitle) + "\n";
  // "/?" is not in FSwitches, so its entry is written by hand.
  text += "/?\n" + std::string(SSwitchDescription) + SDescHelp + "\n";
  for (const TSwitchInfo& info : RegisteredSwitches()) {
    text += "/" + info.Name + "\n";
    text += SSwitchOpt + info.AllowedValues + "\n";
    text += SSwitchDefault + info.Default + "\n";
    text += SSwitchDescription + info.Description + "\n";
  }
  return text;
}

sofProgramSwitch* ProgramSwitch() {
  if (!gProgramSwitch) gProgramSwitch = TSingleton::NewInstance<sofProgramSwitch>();
  return gProgramSwitch;
}

void InitProgramSwitchUnit() {
  // A second start-up without DoneProgramSwitchUnit in between throws at REGOFF, because the names
  // are still registered.
  sofProgramSwitch* switches = ProgramSwitch();
  const std::string title = Application().Title();
  const std::string program = Application().ExeName();

  // The program directory when the program file is Title + its extension. The
  // file carries no ".exe" here, so a search for the title alone could stop in
  // a directory name; the file name itself is compared instead.
  const std::string programFile = ExtractFileName(program);
  const std::string iniPath = AnsiSameText(programFile, title + ExtractFileExt(program))
                                  ? ExtractFilePath(program)
                                  : program;
  const std::string systemPath =
      DeleteCopy(program, static_cast<int32_t>(AnsiPosText(title, program)), INT32_MAX);

  switches->RegisterSwitch("REGOFF", SOptOnOff, SDefaultOff, SDescRegOff);
  switches->RegisterSwitch("INIOFF", SOptOnOff, SDefaultOff, SDescIniOff);
  switches->RegisterSwitch("COMMONINIOFF", SOptOnOff, SDefaultOff, SDescCommonIniOff);
  switches->RegisterSwitch("CMDOFF", SOptOnOff, SDefaultOff, SDescCmdOff);
  switches->RegisterSwitch("REGPATH", SOptRegPath, SRegistryBase + title + "\\", SDescRegPath);
  switches->RegisterSwitch("INIPATH", SOptPath, iniPath, SDescIniPath);
  switches->RegisterSwitch("INIFILE", SOptIniFile, title + ".ini", SDescIniFile);
  switches->RegisterSwitch("WRITEINI", SOptWrite, SDefaultWrite, SDescWriteIni);
  switches->RegisterSwitch("WRITEREG", SOptWrite, SDefaultWrite, SDescWriteReg);
  switches->RegisterSwitch("SHOWHIDDEN", SOptShowHidden, SDefaultShowHidden, SDescShowHidden);
  // The path settings.
  switches->RegisterSwitch("SystemPath", SOptPath, systemPath, SDescSystemPath);
  switches->RegisterSwitch("PrivatePath", SOptPath, systemPath, SDescPrivatePath);
}

void DoneProgramSwitchUnit() {
  sofProgramSwitch* switches = gProgramSwitch;
  // Cleared before the registry is freed, so that a later ProgramSwitch() makes a new one instead
  // of returning a dead pointer.
  gProgramSwitch = nullptr;
  TSingleton::FreeInstance(switches);
}
