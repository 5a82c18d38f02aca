#include "uFileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "uException.h"
#include "uFiles.h"

namespace {

// O_NONBLOCK: a FIFO planted under the name must not make the open wait.
constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

[[noreturn]] void Fail(const std::string& path, const char* what, int error) {
  throw EFOpenError("Die Sperrdatei " + path + " " + what + ": " +
                    FromSystemPath(std::strerror(error)));
}

// The handle, once it is known to be a regular file.
int CheckRegular(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(path, "ist keine gew\xF6hnliche Datei", EINVAL);
  }
  return fd;
}

struct flock Byte(short type, long long offset) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = 1;
  return lock;
}

}  // namespace

TByteLock::TByteLock(const std::string& path, long long offset) {
  const std::string name = ToSystemPath(path);
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0644);
  // A file another user made may be readable only; a shared lock needs no more.
  if (fd < 0 && errno == EACCES) fd = ::open(name.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0)
    Fail(path,
         "kann nicht ge\xF6"
         "ffnet werden",
         errno);
  FHandle = CheckRegular(fd, path);
  struct flock lock = Byte(F_RDLCK, offset);
  if (::fcntl(FHandle, F_OFD_SETLK, &lock) != 0) {
    const int error = errno;
    ::close(FHandle);
    Fail(path, "kann nicht gesperrt werden", error);
  }
}

TByteLock::~TByteLock() {
  if (FHandle >= 0) ::close(FHandle);
}

bool ByteLocked(const std::string& path, long long offset) {
  const int fd = ::open(ToSystemPath(path).c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    Fail(path,
         "kann nicht ge\xF6"
         "ffnet werden",
         errno);
  }
  CheckRegular(fd, path);
  // Asks whether a write lock could be had: any shared holder prevents it.
  struct flock lock = Byte(F_WRLCK, offset);
  const int rc = ::fcntl(fd, F_OFD_GETLK, &lock);
  const int error = errno;
  ::close(fd);
  if (rc != 0)
    Fail(path,
         "kann nicht gepr\xFC"
         "ft werden",
         error);
  return lock.l_type != F_UNLCK;
}
