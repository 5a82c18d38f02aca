#pragma once
// Writing values into the per-user settings store (uRegistry.h), which the
// program otherwise only reads: a key's section in its file gets new lines,
// changed lines or lines removed, and every other byte of the file (other
// sections, comments, blank lines, line ends, encoding) stays as it was. The
// file is replaced through a temporary file and a rename, under a lock (a file
// ".lock" beside it) around reading, changing and writing, so two writers at
// once lose nothing. A new file, and any file that holds credentials (User,
// UserCrypt, Password, PasswordCrypt), is readable by its owner only; another
// one keeps its mode. The user's own symbolic link is followed, so a linked
// file stays linked; another user's link is refused.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One value: a text sets NAME to it (the first line of that name in the
// section is replaced, further ones removed, a missing one is added at the end
// of the section, a missing section at the end of the file); nullopt removes
// every line of that name from the section. Names and values are
// Windows-1252; a value must not hold a line break.
struct TRegistryChange {
  std::string Name;
  std::optional<std::string> Value;
};

// The file's new content for the changes; exposed for tests. Values are
// written as UTF-8 unless the file holds other non-ASCII bytes already (then
// as Windows-1252, as the reader takes such a file).
// True when a line of the file sets a credential: User, UserCrypt, Password or
// PasswordCrypt, in any section, to a value that is not empty.
bool HoldsCredentials(std::string_view fileBytes);

std::string ApplyRegistryChanges(std::string_view fileBytes, std::string_view section,
                                 const std::vector<TRegistryChange>& changes);

// Applies the changes to the section that the key path names (e.g.
// \Software\VELK\Importdgepc\DATA\). Raises EFCreateError when the key names
// no section of a file, a value holds a line break, the file is another
// user's link, or it cannot be written; the file is then unchanged.
void RegistryWriteValues(std::string_view key, const std::vector<TRegistryChange>& changes);
