#pragma once
// Files and paths. Paths inside the program are Windows-1252 text with "/" as
// delimiter; they are converted to UTF-8 only when handed to the system.

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

// The directory part of a path including its final "/"; empty when there is none.
std::string ExtractFilePath(std::string_view path);
// The part after the last "/".
std::string ExtractFileName(std::string_view path);
// The extension: from the last "." after the last "/"; empty when there is none.
std::string ExtractFileExt(std::string_view path);
// The path with its extension replaced by ext (appended when it has none).
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// An absolute path against the current directory, "." and ".." resolved.
std::string ExpandFileName(std::string_view path);
std::string IncludeTrailingPathDelimiter(std::string_view path);

bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);
bool DeleteFile(std::string_view path);
bool ForceDirectories(std::string_view dir);
// True when a file can be created in the directory.
bool IsDirectoryWritable(std::string_view dir);

// True when the path ends in a symbolic link, or a chain of them, of which one
// belongs to another user than the caller and root. The program never writes
// through such a link: in a folder that others can write, anyone may plant one
// (the kernel's protected-symlinks rule, applied in every folder).
bool IsForeignLink(std::string_view path);
// open(2) for writing (O_CREAT in flags allowed) that follows links at the end
// of the path only while the caller or root owns them; -1 with errno EPERM at
// a foreign link, otherwise with the errno of the failure.
int OpenForWriting(std::string_view path, int flags, unsigned mode);

// Appends the bytes to the file, creating it when missing (through the user's
// own links only, see OpenForWriting); false on any error, with its errno in
// *error when given.
bool AppendToFile(std::string_view path, std::string_view bytes, int* error = nullptr);
// Files the process failed to write to (a report line, the statement trace, a
// list saved at the end): each path once, with the first failure's reason, so
// that the run can end as failed instead of losing the text silently.
struct TWriteFailure {
  std::string Path;
  std::string Reason;  // the system's text
};
void NoteWriteFailure(std::string_view path, std::string_view reason);
std::vector<TWriteFailure> WriteFailures();

// The whole file, byte for byte. Raises EFOpenError when it cannot be read.
std::string ReadFileBytes(std::string_view path);

// Asks the system to back the 2 MiB-aligned part of [data, data + bytes) with
// 2 MiB pages (transparent huge pages, where it gives them on request). For a
// large buffer about to be filled: on a virtual machine each 4 KiB page
// touched the first time cost up to 15 microseconds. Advice only; it changes
// no content.
void AdviseLargePages(void* data, size_t bytes);

// Blocks of 2 MiB and more mapped apart, aligned to 2 MiB and advised as
// above, so that every 2 MiB of them can be one page; smaller ones come from
// operator new. AllocateLargePages raises std::bad_alloc.
void* AllocateLargePages(size_t bytes);
void FreeLargePages(void* data, size_t bytes) noexcept;

// For a large array filled at once (an export's line starts): mimalloc
// places its large blocks 576 KiB past a 2 MiB boundary, so that advice
// alone leaves most of a few MiB in 4 KiB pages.
template <class T>
struct TLargePageAllocator {
  using value_type = T;
  TLargePageAllocator() = default;
  template <class U>
  TLargePageAllocator(const TLargePageAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateLargePages(n * sizeof(T)));
  }
  void deallocate(T* data, size_t n) noexcept { FreeLargePages(data, n * sizeof(T)); }
  template <class U>
  bool operator==(const TLargePageAllocator<U>&) const noexcept {
    return true;
  }
};

// Replaces the file by the bytes through a temporary file and a rename, so a
// reader never sees half a file. The temporary file is made anew under a name
// nobody can guess, in the target's folder. A path that is the user's own
// link is written at the link's target (the link stays); another user's link
// is refused. A new file gets mode (less the umask). Raises EFCreateError.
void WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode = 0644);

// Windows-1252 path <-> the system's UTF-8 name.
std::string ToSystemPath(std::string_view path);
std::string FromSystemPath(std::string_view path);

// The user's home folder: $HOME, or without it (services, env -i) the one the
// password database gives the user; empty when neither names one. Never a
// folder that every user shares, such as /tmp.
std::string HomeDirectory();
// "${XDG_STATE_HOME:-$HOME/.local/state}/importdgepc/" (with final "/"); empty
// when there is no home folder.
std::string UserStateDirectory();
// "${XDG_CONFIG_HOME:-$HOME/.config}/" (with final "/"); empty when there is
// no home folder.
std::string UserConfigDirectory();
// True for a directory where the system's packages install programs (below
// /usr/, /opt/, /bin/, /sbin/, /snap/): files of a run never belong there.
bool IsSystemDirectory(std::string_view dir);
// Where a file that belongs beside the program goes: the program directory
// when it is writable and no system directory, the user's state directory
// otherwise.
std::string SideFileDirectory();
