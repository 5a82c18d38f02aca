#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "TestSupport.h"
#include "uAnsi.h"
#include "uApplication.h"
#include "uException.h"
#include "uFileLock.h"
#include "uFiles.h"
#include "uStringList.h"
#include "uWorkerThread.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

TEST(StringList, SplitsAtEveryLineEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"lf", "a\nb", {"a", "b"}},
      {"cr", "a\rb\r", {"a", "b"}},
      {"mixed empty lines", "a\r\n\r\nb\n\nc", {"a", "", "b", "", "c"}},
      {"lf cr is two ends", "a\n\rb", {"a", "", "b"}},
      {"nul ends text", std::string("a\nb\0c\nd", 7), {"a", "b"}},
      {"empty", "", {}},
      {"blanks kept", " @ \r\n@", {" @ ", "@"}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(l.Items(), c.lines) << c.name;
  }
}

TEST(StringList, NameValueAccessIgnoresCase) {
  TStringList l;
  l.Add("nothing");
  l.Add("B123=B12");
  l.Add("b123=other");
  l.Add("X=");
  EXPECT_EQ(l.IndexOfName("b123"), 1);
  EXPECT_EQ(l.Values("B123"), "B12");
  EXPECT_EQ(l.IndexOfName("nothing"), -1);
  EXPECT_EQ(l.IndexOfName("X"), 3);
  EXPECT_EQ(l.Values("X"), "");
  l.SetValue("b123", "X99 <<-- unbekannte Ersetzung");
  EXPECT_EQ(l[1], "b123=X99 <<-- unbekannte Ersetzung");
  l.SetValue("NEW", "1");
  EXPECT_EQ(l[4], "NEW=1");
  EXPECT_EQ(l.Text(),
            "nothing\r\nb123=X99 <<-- unbekannte Ersetzung\r\nb123=other\r\nX=\r\nNEW=1\r\n");
}

TEST(StringList, FilesRoundTripAndMissingFileRaises) {
  TempDir dir;
  TStringList l;
  l.Add("A=\xB5g");
  l.SaveToFile(dir.File("x.mis"));
  TStringList r;
  r.LoadFromFile(dir.File("x.mis"));
  EXPECT_EQ(r.Items(), l.Items());
  EXPECT_THROW(r.LoadFromFile(dir.File("missing.txt")), EFOpenError);
  EXPECT_THROW(r.LoadFromFile(dir.Path()), EFOpenError);
}

// Whole, byte for byte: an empty file, a large one (its buffer in large
// pages), and a pipe that tells no size and gives more than the first guess.
TEST(Files, ReadFileBytesReadsAllThereIs) {
  TempDir dir;
  std::string large(5u << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 4099);
  testsupport::WriteFile(dir.File("empty"), "");
  testsupport::WriteFile(dir.File("large"), large);
  EXPECT_EQ(ReadFileBytes(dir.File("empty")), "");
  EXPECT_TRUE(ReadFileBytes(dir.File("large")) == large);

  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string piped = large.substr(0, 300000);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    for (size_t at = 0; fd >= 0 && at < piped.size();) {
      const ssize_t w = ::write(fd, piped.data() + at, std::min<size_t>(4096, piped.size() - at));
      if (w <= 0) break;
      at += static_cast<size_t>(w);
    }
    ::_exit(0);
  }
  const std::string read = ReadFileBytes(fifo);
  int status = 0;
  ::waitpid(writer, &status, 0);
  EXPECT_TRUE(read == piped) << read.size();
}

TEST(Files, LargePageBlocksAreAlignedWholeAndGivenBack) {
  constexpr size_t kLarge = size_t{1} << 21;
  for (size_t bytes : {size_t{1}, kLarge - 1, kLarge, 5 * kLarge + 3}) {
    auto* data = static_cast<unsigned char*>(AllocateLargePages(bytes));
    ASSERT_NE(data, nullptr);
    if (bytes >= kLarge) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % kLarge, 0u) << bytes;
    }
    std::memset(data, 0xA5, bytes);
    EXPECT_EQ(data[bytes - 1], 0xA5);
    FreeLargePages(data, bytes);
    // A mapped block is unmapped whole, its rounding to 2 MiB included.
    size_t stillMapped = 0;
    if (bytes >= kLarge)
      for (size_t at = 0; at < (bytes + kLarge - 1) / kLarge * kLarge; at += 4096)
        stillMapped += ::msync(data + at, 4096, MS_ASYNC) == 0;
    EXPECT_EQ(stillMapped, 0u) << bytes;
  }
  EXPECT_THROW(AllocateLargePages(SIZE_MAX - 5), std::bad_alloc);
  EXPECT_THROW(TLargePageAllocator<size_t>().allocate(SIZE_MAX / 4), std::bad_alloc);

  // A vector grows through the threshold and keeps what it holds.
  std::vector<size_t, TLargePageAllocator<size_t>> starts;
  for (size_t i = 0; i < 1000000; ++i) starts.push_back(i * 3);
  size_t wrong = 0;
  for (size_t i = 0; i < starts.size(); ++i) wrong += starts[i] != i * 3;
  EXPECT_EQ(wrong, 0u);
}

TEST(Files, PathParts) {
  struct Case {
    const char* path;
    const char* ext;
    const char* changed;
  };
  const Case cases[] = {
      {"/opt/tools/import", "", "/opt/tools/import.err"},
      {"/opt/tools/import.exe", ".exe", "/opt/tools/import.err"},
      {"/logs/run.txt", ".txt", "/logs/run.err"},
      {"/a.b/run", "", "/a.b/run.err"},
      {"run.x.y", ".y", "run.x.err"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(ChangeFileExt(c.path, ".err"), c.changed) << c.path;
  }
  EXPECT_EQ(ExtractFilePath("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(ExtractFilePath("c.txt"), "");
}

TEST(Files, AppendCreatesAndAppends) {
  TempDir dir;
  std::string f = dir.File("M\xFCller.log");  // non-ASCII name crosses as UTF-8
  EXPECT_TRUE(AppendToFile(f, "a\r\n"));
  EXPECT_TRUE(AppendToFile(f, "b\r\n"));
  EXPECT_EQ(testsupport::ReadFile(dir.File("M\xC3\xBCller.log")), "a\r\nb\r\n");
  EXPECT_FALSE(AppendToFile(dir.File("no/such/dir/x"), "a"));
}

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

// A symbolic link at link to target, owned by owner (the tests run as root in
// CI; another user's link needs root to make).
void MakeLink(const std::string& target, const std::string& link, uid_t owner) {
  std::filesystem::create_symlink(target, link);
  ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
}

}  // namespace

// Links at the end of a path are followed while the user or root owns them;
// another user's link anywhere in the chain is refused by every writer, and
// the file it points to stays as it was.
TEST(Files, WritersRefuseAnotherUsersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's link needs root";
  TempDir dir;
  const std::string victim = dir.File("victim");
  testsupport::WriteFile(victim, "secret\n");
  ::chmod(victim.c_str(), 0600);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, uid_t>>
        chain;  // link name, owner; the last points to victim
    bool foreign;
  };
  const Case cases[] = {
      {"own link", {{"own", ::geteuid()}}, false},
      {"root's link", {{"rootlink", 0}}, false},
      {"another user's link", {{"planted", kOtherUser}}, true},
      {"own link to another user's link", {{"first", ::geteuid()}, {"second", kOtherUser}}, true},
      {"another user's link to an own link", {{"outer", kOtherUser}, {"inner", ::geteuid()}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(victim, "secret\n");
    for (size_t i = 0; i < c.chain.size(); ++i) {
      const std::string target = i + 1 < c.chain.size() ? dir.File(c.chain[i + 1].first) : victim;
      MakeLink(target, dir.File(c.chain[i].first), c.chain[i].second);
    }
    const std::string path = dir.File(c.chain.front().first);
    EXPECT_EQ(IsForeignLink(path), c.foreign);
    int error = 0;
    EXPECT_EQ(AppendToFile(path, "more\n", &error), !c.foreign);
    if (c.foreign) {
      EXPECT_EQ(error, EPERM);
      EXPECT_THROW(WriteFileAtomic(path, "replaced\n"), EFCreateError);
      EXPECT_EQ(testsupport::ReadFile(victim), "secret\n");
      EXPECT_TRUE(std::filesystem::is_symlink(path));
    } else {
      EXPECT_EQ(testsupport::ReadFile(victim), "secret\nmore\n");
      // Written at the end of the chain: the link stays a link.
      WriteFileAtomic(path, "replaced\n");
      EXPECT_TRUE(std::filesystem::is_symlink(path));
      EXPECT_EQ(testsupport::ReadFile(victim), "replaced\n");
    }
    for (const auto& [name, owner] : c.chain) std::filesystem::remove(dir.File(name));
  }
  // A plain file and a missing one are no links at all.
  EXPECT_FALSE(IsForeignLink(victim));
  EXPECT_FALSE(IsForeignLink(dir.File("missing")));
  // A dangling foreign link would create the file wherever it points.
  MakeLink(dir.File("elsewhere"), dir.File("dangling"), kOtherUser);
  EXPECT_FALSE(AppendToFile(dir.File("dangling"), "x"));
  EXPECT_FALSE(testsupport::Exists(dir.File("elsewhere")));
}

// The temporary file of an atomic write has a name nobody can plant a link
// under beforehand (today's pid-based names were), and nothing stays behind.
TEST(Files, AtomicWriteMakesItsTemporaryFileAnew) {
  TempDir dir;
  const std::string victim = dir.File("victim");
  testsupport::WriteFile(victim, "root only\n");
  const std::string file = dir.File("list.mis");
  for (const std::string& planted :
       {file + ".tmp" + std::to_string(::getpid()), file + ".tmp" + std::to_string(::getpid() + 1)})
    std::filesystem::create_symlink(victim, planted);
  const mode_t oldMask = ::umask(027);
  WriteFileAtomic(file, "A100\n", 0664);
  ::umask(oldMask);
  EXPECT_EQ(testsupport::ReadFile(file), "A100\n");
  EXPECT_EQ(testsupport::ReadFile(victim), "root only\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the mode less the umask";
  // The planted links and the file: no temporary file is left.
  EXPECT_EQ(testsupport::TreeEntries(dir.Path()).size(), 4u);
}

// Without HOME (a service, "env -i") the folders come from the password
// database, never from /tmp, where anyone can plant settings.
TEST(Files, WithoutHomeTheFoldersComeFromThePasswordDatabase) {
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  const passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  const std::string dir = entry->pw_dir;
  EXPECT_EQ(HomeDirectory(), dir);
  EXPECT_EQ(UserConfigDirectory(), IncludeTrailingPathDelimiter(dir) + ".config/");
  EXPECT_EQ(UserStateDirectory(), IncludeTrailingPathDelimiter(dir) + ".local/state/importdgepc/");
  EXPECT_NE(UserConfigDirectory().rfind("/tmp", 0), 0u);
}

// A write that fails (disk full) is kept for the end of the run, once per file.
TEST(Files, FailedWritesAreNotedOncePerFile) {
  int error = 0;
  EXPECT_FALSE(AppendToFile("/dev/full", "line\r\n", &error));
  EXPECT_EQ(error, ENOSPC);
  NoteWriteFailure("/dev/full", "No space left on device");
  NoteWriteFailure("/dev/full", "again");
  int found = 0;
  for (const TWriteFailure& f : WriteFailures())
    if (f.Path == "/dev/full") {
      ++found;
      EXPECT_EQ(f.Reason, "No space left on device");
    }
  EXPECT_EQ(found, 1);
}

// A packaged program's report files go to the user's state directory, also
// for root, who could write beside it; a program in a folder of its own keeps
// them beside it.
TEST(Files, SideFilesOfAnInstalledProgramGoToTheStateDirectory) {
  TempDir state, own;
  testsupport::ScopedEnv xdg("XDG_STATE_HOME", state.Path());
  const std::string oldExe = Application().ExeName();
  const std::string oldTitle = Application().Title();
  struct Case {
    std::string exe;
    std::string sideDir;
  };
  const Case cases[] = {
      {"/usr/bin/importdgepc", state.File("importdgepc/")},
      {"/opt/velk/bin/importdgepc", state.File("importdgepc/")},
      {own.File("importdgepc"), own.Path()},
  };
  for (const Case& c : cases) {
    Application().SetExeName(c.exe);
    EXPECT_EQ(SideFileDirectory(), c.sideDir) << c.exe;
  }
  Application().SetExeName(oldExe);
  Application().SetTitle(oldTitle);
  EXPECT_FALSE(IsSystemDirectory("/usrlocal/bin/"));
  EXPECT_FALSE(IsSystemDirectory("/home/me/build/usr/bin/"));
}

// A byte lock marks a process alive: seen from any other open of the file
// (also in this process), gone when its holder goes, one byte per mark.
TEST(FileLock, SeenWhileHeldGoneWithItsHolder) {
  TempDir dir;
  const std::string path = dir.File("db-importruns");
  EXPECT_FALSE(ByteLocked(path, 3));  // no file yet
  {
    TByteLock run3(path, 3);
    TByteLock again(path, 3);  // shared: a second holder of the same byte is no error
    EXPECT_TRUE(ByteLocked(path, 3));
    EXPECT_FALSE(ByteLocked(path, 4));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u);  // nobody else may write it
  }
  EXPECT_FALSE(ByteLocked(path, 3));
  // A killed holder: the child takes the lock and dies without cleaning up.
  const pid_t child = ::fork();
  if (child == 0) {
    static TByteLock* leaked = new TByteLock(path, 9);
    (void)leaked;
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(ByteLocked(path, 9));
}

// Another local user's symbolic link or a FIFO under the name: refused, the
// target untouched and nothing waits.
TEST(FileLock, RefusesALinkOrAFifoUnderItsName) {
  TempDir dir;
  const std::string target = dir.File("victim");
  testsupport::WriteFile(target, "keep");
  const std::string link = dir.File("link-importruns");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_THROW(TByteLock(link, 1), EFOpenError);
  EXPECT_THROW(ByteLocked(link, 1), EFOpenError);
  EXPECT_EQ(testsupport::ReadFile(target), "keep");
  const std::string fifo = dir.File("fifo-importruns");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(TByteLock(fifo, 1), EFOpenError);
  EXPECT_THROW(ByteLocked(fifo, 1), EFOpenError);
}

TEST(Application, DefaultTitleFromProgramName) {
  EXPECT_EQ(TApplication::DefaultTitle("/usr/bin/importdgepc"), "Importdgepc");
  EXPECT_EQ(TApplication::DefaultTitle("/x/IMPORT.tool.exe"), "Import");
}

// Tasks run one at a time in the order they came, off the caller's thread; a
// task's error reaches its future; going away, the worker waits for the task
// it runs and drops those not begun.
TEST(WorkerThread, RunsTasksInOrderAndDropsThoseNotBegunWhenItGoes) {
  std::vector<int> order;
  std::atomic<bool> started{false}, release{false};
  std::future<void> blocked, dropped;
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran;
  std::thread releaser;
  {
    TWorkerThread worker;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 50; ++i)
      done.push_back(worker.Run([&order, &ran, i] {
        order.push_back(i);
        ran = std::this_thread::get_id();
      }));
    std::future<void> failed = worker.Run([] { throw Exception("kaputt"); });
    for (std::future<void>& f : done) f.get();
    EXPECT_THROW(failed.get(), Exception);
    blocked = worker.Run([&started, &release] {
      started = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    dropped = worker.Run([&order] { order.push_back(-1); });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    releaser = std::thread([&release] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release = true;
    });
  }
  EXPECT_TRUE(release);  // it waited for the running task
  releaser.join();
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(order, expected);
  EXPECT_NE(ran, caller);
  EXPECT_NO_THROW(blocked.get());
  EXPECT_THROW(dropped.get(), std::future_error);
}
