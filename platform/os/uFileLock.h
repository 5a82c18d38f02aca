#pragma once
// A mark that a process is alive: a shared lock on one byte of a lock file,
// which the kernel drops when its holder closes the file or dies, so a killed
// process never leaves a mark behind. Other processes, and other objects of
// the same process, see it.

#include <string>

class TByteLock {
 public:
  // Opens path (created when missing, mode 0644 less the umask) without
  // following a symbolic link, and locks the byte at offset. Raises
  // EFOpenError when the file cannot be opened or is no regular file, and
  // when the byte cannot be locked.
  TByteLock(const std::string& path, long long offset);
  ~TByteLock();
  TByteLock(const TByteLock&) = delete;
  TByteLock& operator=(const TByteLock&) = delete;

 private:
  int FHandle = -1;
};

// True when a TByteLock holds the byte at offset of the file at path; false
// when nothing does or the file is missing. Follows no symbolic link. Raises
// EFOpenError when the file exists but cannot be asked.
bool ByteLocked(const std::string& path, long long offset);
