#pragma once
// Value holders that a switch look-up returns, and the sources it asks.
//
// Holders: TBasisParameter converts the text of a switch; TNULLParameter is the
// holder of "no value" (empty, 0, 0.0, false whatever it holds).
//
// Sources: TParameter keeps the name and section of the pending question
// (FName, FSection; the registry sets both, then calls GetValue). The command
// line and the INI files deliver a list of entries such as NAME=VALUE,
// NAME+, [SECTION].NAME=VALUE, which the entry parser reads; the per-user
// store delivers the value itself. Sources only read. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

class TBasisParameter {
 public:
  explicit TBasisParameter(std::string text) : FValue(std::move(text)) {}
  virtual ~TBasisParameter() = default;

  virtual std::string AsString() const;
  // Raise Exception "Format des Abschnittes und Parameters ist ungültig:" + the
  // conversion's message when the text is no number. AsFloat uses the user
  // locale's decimal separator.
  virtual int32_t AsInteger() const;
  virtual double AsFloat() const;
  // True for the empty text and for exactly "+".
  virtual bool AsBoolean() const;

 protected:
  std::string FValue;
};

class TNULLParameter : public TBasisParameter {
 public:
  using TBasisParameter::TBasisParameter;
  std::string AsString() const override { return std::string(); }
  int32_t AsInteger() const override { return 0; }
  double AsFloat() const override { return 0.0; }
  bool AsBoolean() const override { return false; }
};

// One entry as the parser reads it: section and name in upper case.
struct TParameterEntry {
  std::string Section;
  std::string Name;
  std::string Value;
};

class TParameter {
 public:
  virtual ~TParameter() = default;

  void SetName(std::string name) { FName = std::move(name); }
  void SetSection(std::string section) { FSection = std::move(section); }
  const std::string& Name() const { return FName; }
  const std::string& Section() const { return FSection; }

  // The entries of this source for the pending question.
  virtual std::vector<std::string> GetEntries() { return {}; }
  // The entries each introduced by "/", for display.
  virtual std::string GetParameterText();
  // The value of FName in FSection, or the empty text. The first matching
  // entry wins; a question for "?" yields "+" when an entry "?" is present.
  virtual std::string GetValue();

  // Section, name and value of one entry.
  static TParameterEntry ParseEntry(const std::string& entry);

 protected:
  std::string FName;
  std::string FSection;
};

// The command line: the entries of uCommandLine.h.
class TCommandParameter : public TParameter {
 public:
  void SetCommandLine(std::vector<std::string> entries) { FCommandLine = std::move(entries); }
  const std::vector<std::string>& CommandLine() const { return FCommandLine; }
  std::vector<std::string> GetEntries() override { return FCommandLine; }

 private:
  std::vector<std::string> FCommandLine;
};

// An INI file FIniPath + FIniFile. The entries are the KEY=VALUE lines of
// section FSection; reading them resets FSection to "PARAMETERS", so the
// entries, which name no section of their own, are matched by key alone.
// A missing file, section or key gives no entries.
class TINIParameter : public TParameter {
 public:
  // FIniPath := directory of path + "/", FIniFile := file name of path with
  // the extension ".ini". Raises Exception "Fehler während der Suche der INI
  // Datei:" + message when the path cannot be split.
  explicit TINIParameter(const std::string& path);

  const std::string& IniPath() const { return FIniPath; }
  const std::string& IniFile() const { return FIniFile; }
  void SetIniPath(std::string path) { FIniPath = std::move(path); }
  void SetIniFile(std::string file) { FIniFile = std::move(file); }
  std::string FileName() const { return FIniPath + FIniFile; }

  std::vector<std::string> GetEntries() override;

 private:
  std::string FIniFile;
  std::string FIniPath;
};

// The per-user store (uRegistry.h): the value named FName of the key
// FRootKey + FSection + "\", exactly as stored; no parsing.
class TRegistryParameter : public TParameter {
 public:
  const std::string& RootKey() const { return FRootKey; }
  void SetRootKey(std::string rootKey) { FRootKey = std::move(rootKey); }

  std::string GetParameterText() override;
  std::string GetValue() override { return GetParameterText(); }

 private:
  std::string FRootKey;
};
