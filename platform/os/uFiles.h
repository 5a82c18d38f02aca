#pragma once
// Files and paths. Paths inside the program are Windows-1252 text with "/" as
// delimiter; they are converted to UTF-8 only when handed to the system.

#include <string>
#include <string_view>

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

// Appends the bytes to the file, creating it when missing; false on any error.
bool AppendToFile(std::string_view path, std::string_view bytes);
// The whole file, byte for byte. Raises EFOpenError when it cannot be read.
std::string ReadFileBytes(std::string_view path);
// Replaces the file by the bytes through a temporary file and a rename, so a
// reader never sees half a file. A new file gets mode (less the umask).
// Raises EFCreateError.
void WriteFileAtomic(std::string_view path, std::string_view bytes, unsigned mode = 0644);

// Windows-1252 path <-> the system's UTF-8 name.
std::string ToSystemPath(std::string_view path);
std::string FromSystemPath(std::string_view path);

// "${XDG_STATE_HOME:-$HOME/.local/state}/importdgepc/" (with final "/").
std::string UserStateDirectory();
// "${XDG_CONFIG_HOME:-$HOME/.config}/" (with final "/").
std::string UserConfigDirectory();
// True for a directory where the system's packages install programs (below
// /usr/, /opt/, /bin/, /sbin/, /snap/): files of a run never belong there.
bool IsSystemDirectory(std::string_view dir);
// Where a file that belongs beside the program goes: the program directory
// when it is writable and no system directory, the user's state directory
// otherwise.
std::string SideFileDirectory();
