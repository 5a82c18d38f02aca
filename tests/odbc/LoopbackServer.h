#pragma once
// A server on the loopback address for tests of FreeTDS: it accepts and then
// never answers, or closes each connection after its first packet.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace odbctest {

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
inline std::string FreeTdsLibrary() {
  std::error_code ec;
  for (const auto& dir : std::filesystem::directory_iterator("/usr/lib", ec)) {
    const auto lib = dir.path() / "odbc" / "libtdsodbc.so";
    if (std::filesystem::exists(lib, ec)) return lib.string();
  }
  return {};
}

}  // namespace odbctest
