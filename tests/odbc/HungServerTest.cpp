// The real program against FreeTDS and a server on this machine (loopback
// only) that accepts the connection and then never answers, or closes it at
// once: no connect outlives its deadline, no password leaves in the clear,
// and no password reaches another port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "TestSupport.h"

using testsupport::ProcessResult;
using testsupport::TempDir;

namespace {

// A listener on 127.0.0.1 and a free port. Hang keeps every connection open
// and silent; otherwise each is closed after its first packet. Records the
// first byte of each connection's first packet (the TDS packet type).
class TLoopbackServer {
 public:
  explicit TLoopbackServer(bool hang) : FHang(hang) {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    EXPECT_EQ(::bind(FSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(FSocket, 16), 0);
    socklen_t len = sizeof addr;
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&addr), &len);
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TLoopbackServer() {
    FStop = true;
    FThread.join();
    for (int fd : FOpen) ::close(fd);
    ::close(FSocket);
  }
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  int Port() const { return FPort; }
  std::vector<int> PacketTypes() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FTypes;
  }

 private:
  void Serve() {
    while (!FStop) {
      pollfd p{FSocket, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      if (FHang) {
        FOpen.push_back(fd);
        continue;
      }
      pollfd c{fd, POLLIN, 0};
      unsigned char type = 0;
      if (::poll(&c, 1, 5000) > 0 && ::recv(fd, &type, 1, 0) == 1) {
        std::lock_guard<std::mutex> lock(FMutex);
        FTypes.push_back(type);
      }
      ::close(fd);
    }
  }

  bool FHang;
  int FSocket = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::thread FThread;
  std::vector<int> FOpen;
  std::mutex FMutex;
  std::vector<int> FTypes;
};

// FreeTDS's driver library, or empty when tdsodbc is not installed.
std::string FreeTdsLibrary() {
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/usr/lib", ec)) {
    const auto lib = dir.path() / "odbc" / "libtdsodbc.so";
    if (std::filesystem::exists(lib, ec)) return lib.string();
  }
  return {};
}

class HungServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FreeTdsLibrary().empty()) GTEST_SKIP() << "tdsodbc is not installed";
    testsupport::WriteFile(Dir.File("odbcinst.ini"),
                           "[FreeTDS]\nDriver=" + FreeTdsLibrary() + "\n");
  }

  // The program with a FreeTDS connection to 127.0.0.1:port as user sa.
  ProcessResult Run(int port, const std::string& password, std::vector<std::string> args) {
    args.insert(args.end(),
                {"/[DATA].Provider=Provider=SQLOLEDB.1", "/[DATA].Server=Data Source=127.0.0.1",
                 "/[DATA].AdditionalInfo1=Driver=FreeTDS",
                 "/[DATA].AdditionalInfo2=Port=" + std::to_string(port), "/[DATA].User=User ID=sa",
                 "/[DATA].Password=Password=" + password, "/ReportFile=" + Dir.File("run.txt")});
    return testsupport::RunProcess(testsupport::ProgramPath(), args,
                                   {{"ODBCSYSINI", Dir.Path()},
                                    {"FREETDSCONF", Dir.File("freetds.conf")},
                                    {"XDG_CONFIG_HOME", Dir.File("config")},
                                    {"XDG_STATE_HOME", Dir.File("state")}});
  }

  TempDir Dir;
};

}  // namespace

// A server that accepts and never answers: "--check-connection" and an
// unattended run end after LoginTimeout with the German message and exit 2.
TEST_F(HungServer, EveryConnectEndsWithinItsDeadline) {
  TLoopbackServer server(true);
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"check", {"--check-connection", "/[DATA].LoginTimeout=2"}},
      {"run",
       {"/AutoStart=Y", "/Source=" + Dir.File("export.txt"), "/Destination=T1", "/LoginTimeout=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = Run(server.Port(), "geheim", c.args);
    EXPECT_FALSE(r.Crashed);
    EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
    EXPECT_NE(r.StdErr.find("Die Datenbank hat nicht innerhalb von 2 Sekunden geantwortet."),
              std::string::npos)
        << r.StdErr;
    EXPECT_EQ(r.StdErr.find("geheim"), std::string::npos) << r.StdErr;
  }
}

// A server that closes the first login: FreeTDS must not retry with a TDS
// 5.0 login (packet type 2), which carries the password in the clear.
TEST_F(HungServer, AClosedLoginIsNotRetriedInTheClear) {
  TLoopbackServer server(false);
  const ProcessResult r = Run(server.Port(), "geheim", {"--check-connection"});
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  const std::vector<int> types = server.PacketTypes();
  ASSERT_FALSE(types.empty()) << r.StdErr;
  for (int type : types) EXPECT_EQ(type, 0x12) << "only TDS 7 pre-login packets";
}

// A password that FreeTDS would cut at "};" never reaches the port its tail
// names: refused with a German message naming the character.
TEST_F(HungServer, APasswordCannotRedirectTheConnection) {
  TLoopbackServer server(false);
  TLoopbackServer other(false);
  const ProcessResult r = Run(server.Port(), "\"a};Port=" + std::to_string(other.Port()) + ";y={\"",
                              {"--check-connection"});
  EXPECT_EQ(r.ExitCode, 2) << r.StdErr;
  EXPECT_NE(r.StdErr.find("\"}\" direkt vor \";\""), std::string::npos) << r.StdErr;
  EXPECT_TRUE(other.PacketTypes().empty());
}
