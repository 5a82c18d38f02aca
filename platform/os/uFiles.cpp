#include "uFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "uAnsi.h"
#include "uApplication.h"
#include "uException.h"

namespace fs = std::filesystem;

std::string ExtractFilePath(std::string_view path) {
  size_t p = path.rfind('/');
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileName(std::string_view path) {
  size_t p = path.rfind('/');
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFileExt(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::string();
  return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  std::string e = ExtractFileExt(path);
  std::string r(path.substr(0, path.size() - e.size()));
  r += ext;
  return r;
}

std::string ExpandFileName(std::string_view path) {
  if (path.empty()) return std::string();
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(ToSystemPath(path)), ec);
  if (ec) return std::string(path);
  std::string r = FromSystemPath(p.lexically_normal().string());
  // Keep a trailing "/" the caller wrote.
  if (path.back() == '/' && (r.empty() || r.back() != '/')) r += '/';
  return r;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  if (r.empty() || r.back() != '/') r += '/';
  return r;
}

bool FileExists(std::string_view path) {
  struct stat st {};
  return !path.empty() && ::stat(ToSystemPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st {};
  return !path.empty() && ::stat(ToSystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(std::string_view path) {
  return ::unlink(ToSystemPath(path).c_str()) == 0;
}

bool ForceDirectories(std::string_view dir) {
  std::error_code ec;
  fs::create_directories(fs::path(ToSystemPath(dir)), ec);
  return DirectoryExists(dir);
}

bool IsDirectoryWritable(std::string_view dir) {
  std::string d = ToSystemPath(dir.empty() ? std::string_view(".") : dir);
  return ::access(d.c_str(), W_OK | X_OK) == 0;
}

namespace {
// Writes all bytes; answers 0 or the errno of the failure.
int WriteAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  return 0;
}
}  // namespace

bool AppendToFile(std::string_view path, std::string_view bytes) {
  int fd = ::open(ToSystemPath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes) == 0;
  if (::close(fd) != 0) ok = false;
  return ok;
}

std::string ReadFileBytes(std::string_view path) {
  std::string sys = ToSystemPath(path);
  int fd = ::open(sys.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0)
    throw EFOpenError("Cannot open file \"" + std::string(path) + "\". " + std::strerror(errno));
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw EFOpenError("Cannot read file \"" + std::string(path) + "\". " + std::strerror(err));
    }
    if (r == 0) break;
    data.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return data;
}

void WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode) {
  std::string sys = ToSystemPath(path);
  std::string tmp = sys + ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0)
    throw EFCreateError("Cannot create file \"" + std::string(path) + "\". " +
                        std::strerror(errno));
  int err = WriteAll(fd, bytes);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), sys.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    throw EFCreateError("Cannot write file \"" + std::string(path) + "\". " + std::strerror(err));
  }
}

std::string ToSystemPath(std::string_view path) {
  return AnsiToUtf8(path);
}
std::string FromSystemPath(std::string_view path) {
  return ExternalToAnsi(path);
}

namespace {
std::string EnvDir(const char* var, const char* fallbackBelowHome) {
  const char* v = std::getenv(var);
  std::string dir;
  if (v && *v) {
    dir = v;
  } else {
    const char* home = std::getenv("HOME");
    dir = std::string(home && *home ? home : "/tmp") + fallbackBelowHome;
  }
  return IncludeTrailingPathDelimiter(FromSystemPath(dir));
}
}  // namespace

std::string UserStateDirectory() {
  return EnvDir("XDG_STATE_HOME", "/.local/state") + "importdgepc/";
}

std::string UserConfigDirectory() {
  return EnvDir("XDG_CONFIG_HOME", "/.config");
}

bool IsSystemDirectory(std::string_view dir) {
  for (std::string_view root : {"/usr/", "/opt/", "/bin/", "/sbin/", "/snap/"})
    if (dir.substr(0, root.size()) == root) return true;
  return false;
}

std::string SideFileDirectory() {
  std::string dir = ExtractFilePath(Application().ExeName());
  // A packaged program is shared by every user, root included: its
  // directory is no place for one user's report files.
  if (!IsSystemDirectory(dir) && IsDirectoryWritable(dir)) return dir;
  std::string state = UserStateDirectory();
  ForceDirectories(state);
  return state;
}
