/*
 * Splits and builds paths, reads and writes files, and finds the user's directories, converting
 * names to the system's encoding at each system call. Writing first resolves the links at the end
 * of the path by their owner; the result is then opened directly or, for an atomic replacement,
 * becomes the target of a rename. Reading fills one buffer that is advised for large pages before
 * it is touched. Low-level helpers report through errno or a returned error number, so that value
 * is saved before any cleanup call; the atomic writer and the whole-file reader turn it into
 * exceptions.
 */
#include "uFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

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

// A dot in a folder name does not count: "/a.b/c" has no extension. A name that is only a dot and
// a word, such as "/a/.rc", is all extension.
std::string ExtractFileExt(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::string();
  return std::string(path.substr(dot));
}

// Cuts by the length ExtractFileExt reports, so "/a/x.txt" with ".log" gives "/a/x.log". The new
// extension must bring its own dot.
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
  // The dots are resolved by text alone: the file need not exist, and ".." after a symbolic link
  // drops the link's name, not a part of its target.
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
  // The error code is dropped because the outcome decides: a directory that was already there
  // counts as success.
  return DirectoryExists(dir);
}

bool IsDirectoryWritable(std::string_view dir) {
  std::string d = ToSystemPath(dir.empty() ? std::string_view(".") : dir);
  // Creating an entry needs search permission on the directory as well as write permission.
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
    // A write may take only part of the bytes, so the loop goes on from where it stopped.
    p += w;
    left -= static_cast<size_t>(w);
  }
  return 0;
}
}  // namespace

namespace {

bool TrustedOwner(uid_t owner) {
  return owner == ::geteuid() || owner == 0;
}

// The folder of a path in the system's form, "." for a bare name.
std::string SystemDirOf(const std::string& sys) {
  const size_t slash = sys.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return sys.substr(0, slash);
}

// Follows the links at the end of the path while the caller or root owns them,
// each through a handle on the link itself, so that no other link can be put
// in its place between looking at it and reading it. Answers where the chain
// ends (no link at that moment, or nothing at all), or nullopt with errno
// EPERM at a foreign link.
std::optional<std::string> FollowTrustedLinks(std::string sys) {
  // The bound ends circular chains: with a pointing to b and b to a, the loop runs out and reports
  // ELOOP.
  for (int hop = 0; hop < 40; ++hop) {
    const int fd = ::open(sys.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      // A missing end is a valid answer, since the caller may be about to create that file.
      if (errno == ENOENT) return sys;
      return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      // close may overwrite errno, and callers tell a foreign link from other failures by it.
      errno = err;
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) {
      ::close(fd);
      return sys;
    }
    if (!TrustedOwner(st.st_uid)) {
      ::close(fd);
      errno = EPERM;
      return std::nullopt;
    }
    // One byte more than the link's reported length makes truncation visible: a 10-byte target
    // gets 11 bytes, and a result that fills all 11 is refused below. Some links, as in /proc,
    // report length 0 and get the fixed size.
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4095) + 1);
    const ssize_t n = ::readlinkat(fd, "", target.data(), target.size());
    const int err = errno;
    ::close(fd);
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
      errno = n < 0 ? err : ENAMETOOLONG;
      return std::nullopt;
    }
    const std::string next(target.data(), static_cast<size_t>(n));
    // A relative target counts from the link's own folder: "/a/l" pointing to "t" leads to "/a/t".
    sys = next.front() == '/' ? next : SystemDirOf(sys) + "/" + next;
  }
  errno = ELOOP;
  return std::nullopt;
}

}  // namespace

namespace {
std::mutex gWriteFailureMutex;
std::vector<TWriteFailure> gWriteFailures;
}  // namespace

void NoteWriteFailure(std::string_view path, std::string_view reason) {
  std::lock_guard<std::mutex> lock(gWriteFailureMutex);
  for (const TWriteFailure& f : gWriteFailures)
    if (f.Path == path) return;
  gWriteFailures.push_back({std::string(path), std::string(reason)});
}

std::vector<TWriteFailure> WriteFailures() {
  std::lock_guard<std::mutex> lock(gWriteFailureMutex);
  return gWriteFailures;
}

bool IsForeignLink(std::string_view path) {
  if (path.empty()) return false;
  // The order matters: errno has a meaning only after the chain failed. Failures other than EPERM
  // answer false.
  return !FollowTrustedLinks(ToSystemPath(path)) && errno == EPERM;
}

int OpenForWriting(std::string_view path, int flags, unsigned mode) {
  const std::string sys = ToSystemPath(path);
  // A link put in place between following the chain and opening its end is
  // not followed: the chain is followed anew.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::optional<std::string> end = FollowTrustedLinks(sys);
    if (!end) return -1;
    const int fd = ::open(end->c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    // With O_NOFOLLOW, a link at the end fails with ELOOP, and only that leads to another round.
    // Success and other errors go straight to the caller; a chain that is too long has already
    // returned above.
    if (fd >= 0 || errno != ELOOP) return fd;
  }
  errno = EPERM;
  return -1;
}

bool AppendToFile(std::string_view path, std::string_view bytes, int* error) {
  int fd = OpenForWriting(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  int err = fd < 0 ? errno : WriteAll(fd, bytes);
  // close can report a delayed write error, but it must not replace an earlier one.
  if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
  if (error) *error = err;
  return err == 0;
}

std::string ReadFileBytes(std::string_view path) {
  std::string sys = ToSystemPath(path);
  int fd = ::open(sys.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // A directory can be opened for reading, so it has to be turned away here rather than by open.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0)
    throw EFOpenError("Cannot open file \"" + std::string(path) + "\". " + std::strerror(errno));
  // Read in place: the file's size and one byte more, for the read that finds
  // the end; a file that grows meanwhile is read on.
  std::string data;
  data.reserve(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : size_t{1} << 16);
  // The advice must come between reserve and resize: resize fills the buffer with zeros and so
  // touches its pages for the first time.
  AdviseLargePages(data.data(), data.capacity());
  data.resize(data.capacity());
  size_t filled = 0;
  for (;;) {
    // With a full buffer, read would be asked for zero bytes and its answer 0 would pass for the
    // end of the file. Files that report size 0 start with 64 KiB and grow here too.
    if (filled == data.size()) data.resize(2 * data.size());
    const ssize_t r = ::read(fd, data.data() + filled, data.size() - filled);
    if (r < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw EFOpenError("Cannot read file \"" + std::string(path) + "\". " + std::strerror(err));
    }
    if (r == 0) break;
    filled += static_cast<size_t>(r);
  }
  ::close(fd);
  data.resize(filled);
  return data;
}

namespace {

constexpr size_t kLargePage = size_t{1} << 21;

// Rounds up to whole large pages: 3 MiB become 4 MiB, and 2 MiB stay as they are.
size_t LargePagesSize(size_t bytes) {
  return (bytes + kLargePage - 1) & ~(kLargePage - 1);
}

}  // namespace

void AdviseLargePages(void* data, size_t bytes) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  // The start is rounded up and the end down, so that neighbouring memory is not advised. A 4 MiB
  // buffer starting at 3 MiB has only the part from 4 to 6 MiB advised; a small one may have none.
  const uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t last = (begin + bytes) & ~(kLargePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void* AllocateLargePages(size_t bytes) {
  if (bytes < kLargePage) return ::operator new(bytes);
  // Keeps the rounding and the extra page below from wrapping around to a small size.
  if (bytes > SIZE_MAX - 2 * kLargePage) throw std::bad_alloc();
  const size_t size = LargePagesSize(bytes);
  // One page more than needed, so that an aligned start lies inside; the
  // rest is given back.
  void* mapped = ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<uintptr_t>(mapped);
  // For 3 MiB, size is 4 MiB and 6 MiB are mapped. If they start at 1 MiB, the block begins at 2
  // MiB; the pieces from 1 to 2 and from 6 to 7 MiB are unmapped.
  const uintptr_t aligned = (begin + kLargePage - 1) & ~(kLargePage - 1);
  if (aligned > begin) ::munmap(mapped, aligned - begin);
  const uintptr_t tail = aligned + size, end = begin + size + kLargePage;
  if (end > tail) ::munmap(reinterpret_cast<void*>(tail), end - tail);
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

// bytes must be the number given to AllocateLargePages: it decides whether the block goes back to
// operator delete or munmap, and how much is unmapped.
void FreeLargePages(void* data, size_t bytes) noexcept {
  if (!data) return;
  if (bytes < kLargePage) {
    ::operator delete(data);
    return;
  }
  ::munmap(data, LargePagesSize(bytes));
}

namespace {

// The process's umask, read without changing it (umask(2) would change it for
// every thread for a moment).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  // The usual mask stands in when the status file cannot be read or has no such line.
  return 022;
}

}  // namespace

void WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode) {
  const std::optional<std::string> target = FollowTrustedLinks(ToSystemPath(path));
  if (!target)
    throw EFCreateError("Cannot write file \"" + std::string(path) + "\". " +
                        (errno == EPERM ? std::string("It is a symbolic link of another user.")
                                        : std::string(std::strerror(errno))));
  const std::string& sys = *target;
  const size_t slash = sys.rfind('/');
  // The temporary file lies beside the target because rename cannot cross file systems: "/a/x.ini"
  // gets "/a/.x.ini." and six characters that mkostemp fills in.
  std::string tmp = (slash == std::string::npos ? std::string() : sys.substr(0, slash + 1)) + "." +
                    sys.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0)
    throw EFCreateError("Cannot create file \"" + std::string(path) + "\". " +
                        std::strerror(errno));
  // mkostemp creates the file for its owner only, and fchmod does not apply the umask, so it is
  // taken off by hand: 0666 with umask 022 gives 0644.
  int err = ::fchmod(fd, static_cast<mode_t>(mode) & ~CurrentUmask()) == 0 ? 0 : errno;
  if (err == 0) err = WriteAll(fd, bytes);
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // incomplete content. Each step runs only if those before it succeeded, except close, which must
  // happen anyway.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), sys.c_str()) != 0) err = errno;
  // Up to the rename the old file is untouched, so a failure only has the temporary file to
  // remove.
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

std::string HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return FromSystemPath(home);
  // A service or "env -i" has no HOME; /tmp in its place would let anyone
  // plant the settings the program then reads.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir)
    return FromSystemPath(found->pw_dir);
  return std::string();
}

namespace {
// An empty variable counts as unset. belowHome must begin with "/", as it is joined directly:
// "/home/u" and "/.config" give "/home/u/.config/".
std::string EnvDir(const char* var, const char* belowHome) {
  const char* v = std::getenv(var);
  if (v && *v) return IncludeTrailingPathDelimiter(FromSystemPath(v));
  const std::string home = HomeDirectory();
  if (home.empty()) return std::string();
  return IncludeTrailingPathDelimiter(home + belowHome);
}
}  // namespace

std::string UserStateDirectory() {
  const std::string dir = EnvDir("XDG_STATE_HOME", "/.local/state");
  // Appending to an empty result would turn it into a path relative to the current directory.
  return dir.empty() ? dir : dir + "importdgepc/";
}

std::string UserConfigDirectory() {
  return EnvDir("XDG_CONFIG_HOME", "/.config");
}

bool IsSystemDirectory(std::string_view dir) {
  // The final "/" in each root keeps "/usrlocal/" from matching, and also means that dir needs its
  // own delimiter, which ExtractFilePath leaves on.
  for (std::string_view root : {"/usr/", "/opt/", "/bin/", "/sbin/", "/snap/"})
    if (dir.substr(0, root.size()) == root) return true;
  return false;
}

std::string SideFileDirectory() {
  // A program name without a folder gives an empty string here, which IsDirectoryWritable tests as
  // the current directory.
  std::string dir = ExtractFilePath(Application().ExeName());
  // A packaged program is shared by every user, root included: its
  // directory is no place for one user's report files.
  if (!IsSystemDirectory(dir) && IsDirectoryWritable(dir)) return dir;
  std::string state = UserStateDirectory();
  ForceDirectories(state);
  return state;
}
