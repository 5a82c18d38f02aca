#pragma once
// Helpers shared by the tests: scratch directories, environment overrides,
// file contents, and running a program as a process.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under the system's temp directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }  // ends with "/"
  std::string File(const std::string& name) const { return FPath + name; }

 private:
  std::string FPath;
};

// Sets (or, with nullopt, unsets) an environment variable for the object's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string FName;
  std::optional<std::string> FOld;
};

// Raw bytes of a file; empty when it does not exist.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// Lines of a file, split at CR LF / LF, without line ends.
std::vector<std::string> ReadLines(const std::string& path);

struct ProcessResult {
  int ExitCode = -1;
  bool Crashed = false;
  std::string StdOut;
  std::string StdErr;
};

// Runs program with args; env entries are added to (or override) the current
// environment. Waits at most timeoutMs.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {}, int timeoutMs = 120000,
                         const std::string& stdinText = {});

// Points the session bus at nothing, so that no test (nor a program it
// starts) reaches the keyring of whoever runs the tests; not inside
// with_keyring.sh. Every test main calls it first.
void KeepOffTheSessionBus();

// True inside tests/support/with_keyring.sh: a D-Bus session of the test's
// own with an unlocked GNOME Keyring.
bool InKeyringSession();
// The password another program of the desktop finds under the attributes
// importdgepc documents (secret-tool lookup), UTF-8; empty when none.
std::string KeyringLookup(const std::string& server, const std::string& database,
                          const std::string& user);

// Directory of the running test binary, with final "/".
std::string TestBinaryDir();
// Path of the built program (bin/importdgepc next to the tests' bin dir).
std::string ProgramPath();
// The source tree's root, with final "/" (from the build's definition).
std::string SourceDir();

// The lines of a text, sorted: a dump compared by its rows, not their order.
std::vector<std::string> SortedLines(const std::string& text);

// Every file and folder below dir, as paths relative to it, sorted.
std::vector<std::string> TreeEntries(const std::string& dir);

// The line without its "yyyy-mm-dd hh:nn:ss: " time stamp.
std::string StripTimeStamp(const std::string& line);

}  // namespace testsupport
