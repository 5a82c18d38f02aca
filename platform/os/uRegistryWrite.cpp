#include "uRegistryWrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "uAnsi.h"
#include "uException.h"
#include "uFiles.h"
#include "uRegistry.h"

namespace {

struct TLine {
  std::string Text;
  std::string End;  // the line's own end: "\r\n", "\n", "\r" or none
};

// Lines split as the reader splits them (CR LF, LF or CR), each keeping its end.
std::vector<TLine> SplitLines(std::string_view bytes) {
  std::vector<TLine> lines;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t e = i;
    while (e < bytes.size() && bytes[e] != '\r' && bytes[e] != '\n') ++e;
    TLine line{std::string(bytes.substr(i, e - i)), {}};
    if (e < bytes.size()) {
      const size_t n = (bytes[e] == '\r' && e + 1 < bytes.size() && bytes[e + 1] == '\n') ? 2 : 1;
      line.End = std::string(bytes.substr(e, n));
      e += n;
    }
    lines.push_back(std::move(line));
    i = e;
  }
  return lines;
}

enum class TKind { Other, Section, Entry };

struct TParsed {
  TKind Kind = TKind::Other;
  std::string Name;  // section or key, Windows-1252, trimmed
};

TParsed Parse(const std::string& text, bool utf8) {
  const std::string line = TrimLeft(utf8 ? ExternalToAnsi(text) : text);
  if (line.empty() || line[0] == ';' || line[0] == '#') return {};
  if (line[0] == '[') {
    const size_t close = line.find(']');
    return {TKind::Section,
            Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1))};
  }
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return {};
  return {TKind::Entry, Trim(line.substr(0, eq))};
}

// Where the lines of one name sit in the section, and where a new one goes.
struct TPlace {
  std::vector<size_t> Lines;
  bool SectionFound = false;
  size_t InsertAt = 0;  // after the last entry of the section's first block
};

TPlace Locate(const std::vector<TLine>& lines, std::string_view section, std::string_view name,
              bool utf8) {
  TPlace place;
  bool inSection = false;
  bool firstBlock = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const TParsed p = Parse(lines[i].Text, utf8);
    if (p.Kind == TKind::Section) {
      inSection = AnsiSameText(p.Name, section);
      firstBlock = inSection && !place.SectionFound;
      if (firstBlock) {
        place.SectionFound = true;
        place.InsertAt = i + 1;
      }
    } else if (p.Kind == TKind::Entry && inSection) {
      if (!p.Name.empty() && AnsiSameText(p.Name, name)) place.Lines.push_back(i);
      if (firstBlock) place.InsertAt = i + 1;
    }
  }
  return place;
}

}  // namespace

std::string ApplyRegistryChanges(std::string_view fileBytes, std::string_view section,
                                 const std::vector<TRegistryChange>& changes) {
  std::string bom;
  if (fileBytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bom = std::string(fileBytes.substr(0, 3));
    fileBytes.remove_prefix(3);
  }
  // A file with other non-ASCII bytes is read as Windows-1252 as a whole;
  // UTF-8 values would turn it and themselves into something else.
  const bool utf8 = IsValidUtf8(fileBytes);
  auto encode = [utf8](const std::string& s) { return utf8 ? AnsiToUtf8(s) : s; };
  std::vector<TLine> lines = SplitLines(fileBytes);
  std::string eol = "\n";
  for (const TLine& l : lines)
    if (!l.End.empty()) {
      eol = l.End;
      break;
    }

  for (const TRegistryChange& change : changes) {
    if (change.Value && change.Value->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      throw EFCreateError("Cannot store the value " + change.Name + ": it holds a line break");
    TPlace place = Locate(lines, section, change.Name, utf8);
    // From the last, so that the positions before stay valid.
    for (size_t k = place.Lines.size(); k-- > (change.Value ? 1u : 0u);)
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(place.Lines[k]));
    if (!change.Value) continue;
    const std::string text = encode(change.Name + "=" + *change.Value);
    if (!place.Lines.empty()) {
      lines[place.Lines.front()].Text = text;
      continue;
    }
    if (!place.SectionFound) {
      if (!lines.empty() && lines.back().End.empty()) lines.back().End = eol;
      if (!lines.empty() && !Trim(lines.back().Text).empty()) lines.push_back({{}, eol});
      lines.push_back({encode("[" + std::string(section) + "]"), eol});
      place.InsertAt = lines.size();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(place.InsertAt), TLine{text, eol});
    // A line that ended the file without a line end now has one before ours.
    if (place.InsertAt > 0 && lines[place.InsertAt - 1].End.empty())
      lines[place.InsertAt - 1].End = eol;
  }

  std::string out = bom;
  for (const TLine& l : lines) out += l.Text + l.End;
  return out;
}

bool HoldsCredentials(std::string_view fileBytes) {
  if (fileBytes.substr(0, 3) == "\xEF\xBB\xBF") fileBytes.remove_prefix(3);
  const bool utf8 = IsValidUtf8(fileBytes);
  for (const TLine& line : SplitLines(fileBytes)) {
    const TParsed p = Parse(line.Text, utf8);
    if (p.Kind != TKind::Entry) continue;
    bool credential = false;
    for (const char* name : {"User", "UserCrypt", "Password", "PasswordCrypt"})
      if (AnsiSameText(p.Name, name)) credential = true;
    if (!credential) continue;
    const std::string text = utf8 ? ExternalToAnsi(line.Text) : line.Text;
    if (!Trim(text.substr(text.find('=') + 1)).empty()) return true;
  }
  return false;
}

namespace {

// An exclusive lock on "<file>.lock", held for the object's life; the settings
// file itself is replaced by a rename and cannot carry the lock.
class TStoreLock {
 public:
  explicit TStoreLock(const std::string& fileName) {
    const std::string lockName = fileName + ".lock";
    FFd = OpenForWriting(lockName, O_RDWR | O_CREAT, 0600);
    if (FFd < 0)
      throw EFCreateError("Cannot lock the settings file \"" + fileName + "\". " +
                          std::strerror(errno));
    while (::flock(FFd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(FFd);
      throw EFCreateError("Cannot lock the settings file \"" + fileName + "\". " +
                          std::strerror(err));
    }
  }
  ~TStoreLock() { ::close(FFd); }
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;

 private:
  int FFd = -1;
};

}  // namespace

void RegistryWriteValues(std::string_view key, const std::vector<TRegistryChange>& changes) {
  std::string fileName, section;
  if (!TRegistry::KeyLocation(key, fileName, section))
    throw EFCreateError("Cannot write the settings key \"" + std::string(key) +
                        "\": it names no section of a settings file");
  if (IsForeignLink(fileName))
    throw EFCreateError("Cannot write the settings file \"" + fileName +
                        "\": it is a symbolic link of another user");
  const std::string dir = ExtractFilePath(fileName);
  if (!ForceDirectories(dir))
    throw EFCreateError("Cannot create the directory \"" + dir + "\" of the settings file");
  TStoreLock lock(fileName);
  std::string bytes;
  struct stat st {};
  const bool exists = ::stat(ToSystemPath(fileName).c_str(), &st) == 0;
  if (exists) bytes = ReadFileBytes(fileName);
  const std::string content = ApplyRegistryChanges(bytes, section, changes);
  // The store may hold credentials: then it is its owner's alone, whatever
  // mode it had.
  unsigned mode = exists ? (st.st_mode & 07777) : 0600;
  if (HoldsCredentials(content)) mode = (mode & 07700) | 0600;
  // Written at the end of the user's own links; the mode goes on the file
  // itself, whatever the umask.
  WriteFileAtomic(fileName, content, mode);
  const int fd = OpenForWriting(fileName, O_RDONLY, 0);
  if (fd >= 0) {
    ::fchmod(fd, static_cast<mode_t>(mode));
    ::close(fd);
  }
}
