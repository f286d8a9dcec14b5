// The TCP listener's accepted links, seen from the server's side of the socket: the test finds
// the accepted descriptor among the process's own and reads its options.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "net/TcpListener.h"
#include "protocol_fixture.h"
#include "service/TcpMessageHandler.h"
#include "support/LoopbackSockets.h"

namespace kv::test {
namespace {

using namespace std::chrono_literals;

bool SameEnd(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The process's descriptor whose far end is `peer`, or -1.
int DescriptorWithPeer(const sockaddr_in& peer) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in far{};
    socklen_t length = sizeof far;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&far), &length) == 0 &&
        far.sin_family == AF_INET && SameEnd(far, peer)) {
      return fd;
    }
  }
  return -1;
}

class TcpListenerTest : public ProtocolTest {
 protected:
  ~TcpListenerTest() override {
    if (workstation >= 0) ::close(workstation);
  }

  // A workstation at 127.0.0.2 connects; the loop runs until its link is accepted. Returns the
  // server's descriptor of the link, or -1.
  int AcceptedLink() {
    workstation = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in from = SocketAddress("127.0.0.2", 0);
    const sockaddr_in to = SocketAddress("127.0.0.1", listener.BoundPort());
    if (::bind(workstation, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(workstation, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      return -1;
    }
    sockaddr_in self{};
    socklen_t length = sizeof self;
    ::getsockname(workstation, reinterpret_cast<sockaddr*>(&self), &length);
    for (int tries = 0; tries < 200; ++tries) {
      io.poll();
      io.restart();
      const int fd = DescriptorWithPeer(self);
      if (fd >= 0) return fd;
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

  asio::io_context io;
  TcpMessageHandler handler{ctx};
  TcpListener listener{io, handler, {}};
  int workstation = -1;
};

// Texts must leave one by one: a link that held a small text back until the last one was
// acknowledged would let two texts arrive as one read at the workstation.
TEST_F(TcpListenerTest, AnAcceptedLinkSendsEachTextAtOnce) {
  ASSERT_TRUE(listener.Listen("127.0.0.1", FreePort(SOCK_STREAM)).ok());
  const int link = AcceptedLink();
  ASSERT_GE(link, 0) << "the link was not accepted";
  int noDelay = 0;
  socklen_t length = sizeof noDelay;
  ASSERT_EQ(::getsockopt(link, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
  EXPECT_NE(noDelay, 0);
}

}  // namespace
}  // namespace kv::test
