// A workstation's link as the server reads and writes it: one end of a socket pair in a
// TcpConnection, driven by its poller on a local loop, the other end held by the test as the
// workstation. The socket's own buffer is kept small, so that what it cannot take shows.
#include <sys/socket.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "net/TcpConnection.h"
#include "net/TcpPoller.h"
#include "protocol_fixture.h"
#include "service/TcpMessageHandler.h"

namespace kv::test {
namespace {

using namespace std::chrono_literals;

class TcpConnectionTest : public ProtocolTest {
 protected:
  TcpConnectionTest() {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    const int sendBuffer = 8192;
    ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    workstation = ends[1];
    connection = std::make_shared<TcpConnection>(
        ends[0], PeerId{.addr = "127.0.0.2", .port = 50000}, shared);
    connection->Start();
  }
  ~TcpConnectionTest() override {
    connection->Abandon();
    ::close(workstation);
  }

  // Runs what the server has ready, then reads what the workstation was sent, until the reads
  // come up empty for a while.
  std::string Exchange() {
    std::string received;
    for (int quiet = 0; quiet < 20;) {
      io.poll();
      io.restart();
      char buffer[65536];
      const ssize_t got = ::recv(workstation, buffer, sizeof buffer, 0);
      if (got > 0) {
        received.append(buffer, static_cast<std::size_t>(got));
        quiet = 0;
      } else {
        ++quiet;
        std::this_thread::sleep_for(1ms);
      }
    }
    return received;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(workstation, bytes.data(), bytes.size(), 0),
              static_cast<ssize_t>(bytes.size()));
  }

  asio::io_context io;
  TcpPoller poller{io};
  TcpMessageHandler handler{ctx};
  TcpConnection::Shared shared{.handler = handler, .poller = poller};
  int workstation = -1;
  std::shared_ptr<TcpConnection> connection;
};

TEST_F(TcpConnectionTest, TextsTheSocketCannotTakeWaitAndLeaveWholeAndInOrder) {
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string text(10000, static_cast<char>('a' + i % 26));
    connection->Write(text);
    expected += text;
  }
  ASSERT_FALSE(connection->Ended());
  const std::string received = Exchange();
  ASSERT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected) << "the texts arrived out of order or changed";
  // The link is as good as before.
  Send("V");
  EXPECT_EQ(Exchange(), wire::kVersionReply);
}

TEST_F(TcpConnectionTest, APeerThatLeavesTooMuchUnreadIsLetGo) {
  for (int i = 0; i < 11 && !connection->Ended(); ++i) connection->Write(std::string(100000, 'x'));
  ASSERT_TRUE(connection->Ended());
  EXPECT_EQ(connection->EndReason(), ConnectionEnd::kOverfull);
  Exchange();
  char byte = 0;
  EXPECT_EQ(::recv(workstation, &byte, 1, 0), 0) << "the workstation sees its link end";
}

// The end of the stream that came with a command is met by the read after it: the command is
// answered and the link ends, with no further event to wait for.
TEST_F(TcpConnectionTest, ACommandSentWithTheEndIsAnsweredAndTheEndSeen) {
  Send("V");
  ASSERT_EQ(::shutdown(workstation, SHUT_WR), 0);
  EXPECT_EQ(Exchange(), wire::kVersionReply);
  EXPECT_TRUE(connection->Ended());
  EXPECT_EQ(connection->EndReason(), ConnectionEnd::kClosedByPeer);
}

// A read that fills the large buffer is one command; the rest waiting in the socket is read
// at once as the next, not left until the workstation sends again.
TEST_F(TcpConnectionTest, WhatAFullReadLeftIsReadAsTheNextCommand) {
  const std::string full = "V" + std::string(TcpConnection::kReadBufferBytes - 1, 'x');
  const int sendBuffer = 1 << 20;
  ::setsockopt(workstation, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  // Both are in the socket before the server reads.
  Send(full + full);
  const std::string replies = Exchange();
  EXPECT_EQ(replies, std::string(wire::kVersionReply) + std::string(wire::kVersionReply));
  EXPECT_FALSE(connection->Ended());
}

}  // namespace
}  // namespace kv::test
