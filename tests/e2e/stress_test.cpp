// Many connections: thousands opened and dropped in rounds leave no descriptors or memory
// behind, and running out of descriptors does not end the TCP listener.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "support/LoopbackSockets.h"

#if defined(__SANITIZE_ADDRESS__)
#define KV_E2E_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_E2E_ASAN 1
#endif
#endif

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

#ifdef KV_E2E_ASAN
constexpr bool kSanitized = true;
constexpr int kConnections = 2000;  // the sanitizer's bookkeeping makes each one dear
#else
constexpr bool kSanitized = false;
constexpr int kConnections = 10000;
#endif
constexpr int kRounds = 3;
// 127.0.1.1 on: each has its own ephemeral ports, and holds fewer connections than the server
// allows one host (256).
constexpr int kSourceAddresses = 64;
constexpr int kBatch = 500;  // connects in flight at once, well under the backlog

// Polls until `check` holds or `patience` passes; whether it held.
template <typename Check>
bool Eventually(Check check, std::chrono::milliseconds patience = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Raises this process's limit of open files to the hard limit; the new soft limit.
int RaiseOpenFileLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<int>(limit.rlim_cur);
}

struct Connections {
  std::vector<int> fds;
  int firstError = 0;  // errno of the first connect that failed
};

// Opens `count` connections with non-blocking connects, `kBatch` at a time, each batch awaited
// until connected; stops after a batch in which one failed. With `accepted` (how many the
// server holds), a batch waits until the server has taken all but one batch: a full accept
// queue drops new handshakes, and a dropped one is retried only a second later.
Connections OpenConnections(int count, int port, const std::function<int()>& accepted = {}) {
  Connections opened;
  std::vector<int>& fds = opened.fds;
  const sockaddr_in server = SocketAddress(kServerAddress, port);
  while (static_cast<int>(fds.size()) < count && opened.firstError == 0) {
    if (accepted) {
      Eventually([&] { return accepted() >= static_cast<int>(fds.size()) - kBatch; });
    }
    std::vector<pollfd> batch;
    for (int i = 0; i < kBatch && static_cast<int>(fds.size() + batch.size()) < count; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        opened.firstError = errno;
        break;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
      const int n = static_cast<int>(fds.size() + batch.size());
      const sockaddr_in local =
          SocketAddress("127.0.1." + std::to_string(1 + n % kSourceAddresses), 0);
      ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
      ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server);
      batch.push_back({.fd = fd, .events = POLLOUT, .revents = 0});
    }
    ::poll(batch.data(), batch.size(), 10000);
    for (const pollfd& p : batch) {
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (!(p.revents & POLLOUT) && error == 0) error = ETIMEDOUT;
      if (error == 0) {
        fds.push_back(p.fd);
      } else {
        ::close(p.fd);
        if (opened.firstError == 0) opened.firstError = error;
      }
    }
  }
  return opened;
}

// Drops the connections: most with a reset, every tenth with an orderly close (each of those
// leaves a TIME_WAIT behind, so not too many).
void DropConnections(std::vector<int>& fds) {
  for (std::size_t i = 0; i < fds.size(); ++i) {
    if (i % 10 != 0) {
      const linger abortive{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(fds[i], SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    ::close(fds[i]);
  }
  fds.clear();
}

class ManyConnections : public ServerTest {
 protected:
  // The server inherits the raised limit.
  void Configure(ServerProcess&) override { fileLimit_ = RaiseOpenFileLimit(); }
  int fileLimit_ = 0;
};

TEST_F(ManyConnections, RoundsOfConnectionsLeaveNothingBehind) {
  const int count = std::min(kConnections, fileLimit_ - 200);
  if (count < 1000) GTEST_SKIP() << "the open-file hard limit is only " << fileLimit_;
  const pid_t pid = server_.Pid();
  const int descriptorsAtStart = SettledDescriptors(pid);
  const long residentAtStart = ResidentKb(pid);
  long residentAfterFirstRound = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Connections connections = OpenConnections(
        count, server_.TcpPort(), [&] { return OpenDescriptors(pid) - descriptorsAtStart; });
    std::vector<int>& fds = connections.fds;
    const int opened = static_cast<int>(fds.size());
    EXPECT_EQ(opened, count) << std::strerror(connections.firstError);
    EXPECT_TRUE(Eventually([&] { return OpenDescriptors(pid) >= descriptorsAtStart + opened; }))
        << "accepted " << OpenDescriptors(pid) - descriptorsAtStart << " of " << opened;
    DropConnections(fds);
    EXPECT_TRUE(Eventually([&] { return OpenDescriptors(pid) <= descriptorsAtStart; }))
        << OpenDescriptors(pid) << " descriptors open, " << descriptorsAtStart << " at start";
    TcpClient link(WorkstationIp(2), server_.TcpPort());
    EXPECT_EQ(link.Ask("V"), kVersionReply);
    if (round == 1) residentAfterFirstRound = ResidentKb(pid);
  }
  // The allocator may keep what the first round needed; later rounds must not add to it.
  const long resident = ResidentKb(pid);
  RecordProperty("VmRSSAtStartKb", std::to_string(residentAtStart));
  RecordProperty("VmRSSAfterFirstRoundKb", std::to_string(residentAfterFirstRound));
  RecordProperty("VmRSSAfterLastRoundKb", std::to_string(resident));
  // A sanitizer's quarantine holds freed memory for a while: there, only descriptors count.
  if (!kSanitized) {
    EXPECT_LE(resident, residentAfterFirstRound + residentAfterFirstRound / 10 + 1024)
        << "VmRSS " << residentAfterFirstRound << " kB after the first round, " << resident
        << " kB after the last";
  }
}

class FewDescriptors : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override { server.SetOpenFileLimit(kLimit); }
  static constexpr int kLimit = 64;
};

TEST_F(FewDescriptors, ListenerSurvivesRunningOutOfDescriptors) {
  if (kSanitized) {
    // The sanitizer runtime probes memory through a pipe of its own; with no descriptor left it
    // reports a false vptr fault and ends the server.
    GTEST_SKIP() << "needs a build without sanitizers";
  }
  const pid_t pid = server_.Pid();
  Connections connections = OpenConnections(kLimit * 2, server_.TcpPort());
  std::vector<int>& fds = connections.fds;
  // The backlog takes what is not accepted.
  ASSERT_EQ(static_cast<int>(fds.size()), kLimit * 2) << std::strerror(connections.firstError);
  // The server accepts until every descriptor is taken.
  EXPECT_TRUE(Eventually([&] { return OpenDescriptors(pid) >= kLimit - 1; }, 10s))
      << OpenDescriptors(pid) << " descriptors open";
  DropConnections(fds);

  // Once the descriptors are free again the server accepts and answers.
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  EXPECT_EQ(link.Ask("V", 10s), kVersionReply);
  EXPECT_TRUE(server_.Running());
  EXPECT_TRUE(server_.StatusBecomes(
      [](const nlohmann::json& status) { return status.value("listening", false); }));
}

// One host's flood takes every descriptor the server has: a newcomer from another address is
// answered or closed at once, never left waiting, and once the flood goes it is served again.
TEST_F(FewDescriptors, NewcomersAreAnsweredOrClosedAtOnceDuringAOneHostFlood) {
  if (kSanitized) GTEST_SKIP() << "needs a build without sanitizers";
  std::vector<std::unique_ptr<TcpClient>> flood;
  for (int i = 0; i < kLimit + 16; ++i) {
    flood.push_back(std::make_unique<TcpClient>(WorkstationIp(2), server_.TcpPort()));
  }
  const pid_t pid = server_.Pid();
  EXPECT_TRUE(Eventually([&] { return OpenDescriptors(pid) >= kLimit - 1; }, 10s));

  TcpClient newcomer(WorkstationIp(3), server_.TcpPort());
  const std::string reply = newcomer.Ask("V", 15s);
  EXPECT_TRUE(reply == kVersionReply || (reply.empty() && newcomer.PeerClosed()))
      << "reply \"" << reply << "\", closed " << newcomer.PeerClosed();

  flood.clear();
  TcpClient after(WorkstationIp(3), server_.TcpPort());
  EXPECT_EQ(after.Ask("V", 10s), kVersionReply);
  EXPECT_TRUE(server_.StatusBecomes(
      [](const nlohmann::json& status) { return status.value("listening", false); }));
}

}  // namespace
}  // namespace kv::e2e
