/*
 * Supplies the file, environment and process plumbing that the tests run on. Scratch directories
 * and environment overrides are undone by their destructors. A child process starts from the
 * environment as it is at the call, so an override made earlier in the test reaches it too, and
 * the keyring lookup is such a child. The session bus guard changes the environment of the whole
 * test process, so it has to run before anything connects to the bus.
 */
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "importdgepc-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp writes the final name over the X characters, so it needs a writable, null-terminated
  // buffer.
  buf.push_back('\0');
  char* made = ::mkdtemp(buf.data());
  FPath = std::string(made ? made : tmpl.c_str()) + "/";
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : FName(std::move(name)) {
  // A variable that was not set leaves FOld without a value, which the destructor tells apart from
  // one set to an empty text. The old value is copied before setenv can invalidate the pointer.
  if (const char* old = std::getenv(FName.c_str())) FOld = old;
  if (value)
    ::setenv(FName.c_str(), value->c_str(), 1);
  else
    ::unsetenv(FName.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (FOld)
    ::setenv(FName.c_str(), FOld->c_str(), 1);
  else
    ::unsetenv(FName.c_str());
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool Exists(const std::string& path) {
  return fs::exists(path);
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string data = ReadFile(path), cur;
  for (size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    // Drops a CR only directly before LF; a lone CR stays in its line. "a\r\nb\rc" gives "a" and
    // "b\rc".
    if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // A last line without a line end still counts, while a final LF adds no empty line.
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, int timeoutMs,
                         const std::string& stdinText) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const auto& [k, v] : env) e.insert(QString::fromStdString(k), QString::fromStdString(v));
  p.setProcessEnvironment(e);
  QStringList qargs;
  for (const auto& a : args) qargs << QString::fromStdString(a);
  p.start(QString::fromStdString(program), qargs);
  ProcessResult r;
  // A program that does not start leaves ExitCode at -1 and Crashed false; the reason is in
  // StdErr.
  if (!p.waitForStarted(30000)) {
    r.StdErr = "could not start " + program;
    return r;
  }
  if (!stdinText.empty()) p.write(stdinText.data(), static_cast<qint64>(stdinText.size()));
  // Gives the child end of file on its input, so that one reading to the end does not wait until
  // the timeout.
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    // A child that exceeds its time is killed and waited for, so the output it wrote until then is
    // still collected below.
    p.kill();
    p.waitForFinished();
    r.Crashed = true;
  }
  r.StdOut = p.readAllStandardOutput().toStdString();
  r.StdErr = p.readAllStandardError().toStdString();
  if (p.exitStatus() == QProcess::CrashExit) r.Crashed = true;
  r.ExitCode = p.exitCode();
  return r;
}

std::string TestBinaryDir() {
  std::error_code ec;
  // The link names the running executable whatever the working directory is.
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return exe.parent_path().string() + "/";
}

std::string ProgramPath() {
  return TestBinaryDir() + "importdgepc";
}

std::string SourceDir() {
  return std::string(IMPORTDGEPC_SOURCE_DIR) + "/";
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = text.find('\n', start)) != std::string::npos; start = p + 1)
    lines.push_back(text.substr(start, p - start));
  // Keeps a last line without LF: "b\na" gives "a" and "b", and "b\na\n" gives the same.
  if (start < text.size()) lines.push_back(text.substr(start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> TreeEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.push_back(e.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string StripTimeStamp(const std::string& line) {
  // The unescaped dots between hours, minutes and seconds match any character, so "10:20:30" and
  // "10.20.30" are both removed. A line that does not begin with a stamp comes back unchanged.
  static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}.\d{2}.\d{2}: )");
  return std::regex_replace(line, stamp, "", std::regex_constants::format_first_only);
}

std::string KeyringLookup(const std::string& server, const std::string& database,
                          const std::string& user) {
  // GLib reads arguments in the locale's character set.
  return RunProcess("secret-tool",
                    {"lookup", "service", "importdgepc", "server", server, "database", database,
                     "user", user},
                    {{"LC_ALL", "C.UTF-8"}})
      .StdOut;
}

void KeepOffTheSessionBus() {
  if (!InKeyringSession()) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
}

bool InKeyringSession() {
  const char* flag = std::getenv("IMPORTDGEPC_TEST_KEYRING");
  return flag && std::string(flag) == "1";
}

}  // namespace testsupport
