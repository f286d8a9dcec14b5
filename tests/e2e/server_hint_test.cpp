// The server hint sent with kvserverctl: datagrams to the workstations waiting for a product of
// the pool, at the server's TCP port number, and "3" with the text on every registered
// connection of any pool.
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

// Workstation n with its TCP link and its UDP socket at the port where hints arrive.
struct Workstation {
  Workstation(int n, const ServerProcess& server)
      : link(WorkstationIp(n), server.TcpPort()), hints(WorkstationIp(n), server.TcpPort()) {}
  TcpClient link;
  UdpPeer hints;
};

class ServerHint : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    if (HasFatalFailure()) return;
    waiting_ = std::make_unique<Workstation>(2, server_);
    connected_ = std::make_unique<Workstation>(3, server_);
    otherPool_ = std::make_unique<Workstation>(4, server_);
    ASSERT_TRUE(waiting_->hints.Bound() && connected_->hints.Bound() && otherPool_->hints.Bound());
    ASSERT_NO_FATAL_FAILURE(Request(waiting_->link, "SA", 2));  // waits in P02 and P03
    ASSERT_NO_FATAL_FAILURE(RequestAndConnect(connected_->link, "SA", "P02", 3));  // waits in P03
    ASSERT_NO_FATAL_FAILURE(RequestAndConnect(otherPool_->link, "QD", "P01", 4));
  }

  struct Expected {
    std::optional<std::string> datagram;  // per workstation: 2, 3, 4
    std::string tcpText;                  // empty: nothing on the link
  };
  // Sends the hint, then checks what each workstation received.
  void SendAndCheck(const std::string& pool, const std::string& text,
                    const Expected (&expected)[3]) {
    const ProgramResult result = server_.Ctl({"hint", pool, text});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    Workstation* all[] = {waiting_.get(), connected_.get(), otherPool_.get()};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("workstation " + std::to_string(i + 2));
      if (expected[i].datagram) {
        EXPECT_EQ(all[i]->hints.Receive(), expected[i].datagram);
      }
      if (!expected[i].tcpText.empty()) {
        EXPECT_EQ(all[i]->link.Receive(), expected[i].tcpText);
      }
    }
    // Nothing else arrives anywhere.
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("workstation " + std::to_string(i + 2) + ", afterwards");
      EXPECT_EQ(all[i]->hints.Receive(10ms), std::nullopt);
      EXPECT_EQ(all[i]->link.Receive(10ms), "");
    }
  }

  std::unique_ptr<Workstation> waiting_;    // 127.0.0.2: requesting SA (P02, P03)
  std::unique_ptr<Workstation> connected_;  // 127.0.0.3: SA connected in P02, requesting in P03
  std::unique_ptr<Workstation> otherPool_;  // 127.0.0.4: QD connected in P01
};

TEST_F(ServerHint, ReachesWaitingWorkstationsByDatagramAndConnectionsByTcp) {
  // Outer blanks are trimmed; the link's single-byte form has no Chinese.
  SendAndCheck("P02", "  hello 你好 ",
               {{.datagram = "[SERVERHINT\001hello 你好]", .tcpText = ""},
                {.datagram = std::nullopt, .tcpText = "3hello ??"},
                {.datagram = std::nullopt, .tcpText = "3hello ??"}});
}

TEST_F(ServerHint, EmptyTextAndPoolsWithoutWaitingWorkstations) {
  SendAndCheck("P03", "",
               {{.datagram = "[SERVERHINT\001]", .tcpText = ""},
                {.datagram = "[SERVERHINT\001]", .tcpText = "3"},
                {.datagram = std::nullopt, .tcpText = "3"}});
  SendAndCheck("p01", "x",
               {{.datagram = std::nullopt, .tcpText = ""},
                {.datagram = std::nullopt, .tcpText = "3x"},
                {.datagram = std::nullopt, .tcpText = "3x"}});
}

TEST_F(ServerHint, UnknownPoolSendsNothing) {
  const ProgramResult result = server_.Ctl({"hint", "P99", "hello"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("P99"), std::string::npos) << result.err;
  EXPECT_EQ(waiting_->hints.Receive(300ms), std::nullopt);
  EXPECT_EQ(connected_->link.Receive(10ms), "");
}

// Whatever the text holds, the hint reaches exactly the workstations a plain hint to its pool
// reaches, as one field: a "]" (which would end the datagram's field) arrives as the full-width
// "］"; the TCP text keeps "]". kvserverctl says how many it reached. A control character (the
// field separator among them) is refused before anything is sent.
TEST_F(ServerHint, TextReachesOnlyItsPoolAndArrivesWhole) {
  Workstation p01Waiting(5, server_);  // waits for QD in P01 only
  ASSERT_TRUE(p01Waiting.hints.Bound());
  ASSERT_NO_FATAL_FAILURE(Request(p01Waiting.link, "QD", 5));

  struct Case {
    const char* name;
    std::string pool;
    std::string text;
    std::optional<std::string> datagrams[4];  // workstations 2, 3, 4, 5
    std::string tcpText;                      // on the links of 3 and 4
    bool refused = false;                     // kvserverctl exits 1 and nothing is sent
  };
  const Case cases[] = {
      {.name = "a separator and another pool's id in the text",
       .pool = "P02",
       .text = "a\001P01}",
       .datagrams = {},
       .tcpText = "",
       .refused = true},
      {.name = "a separator in a hint to P01",
       .pool = "P01",
       .text = "a\001b",
       .datagrams = {},
       .tcpText = "",
       .refused = true},
      {.name = "a closing bracket",
       .pool = "P02",
       .text = "x]y",
       .datagrams = {"[SERVERHINT\001x］y]", std::nullopt, std::nullopt, std::nullopt},
       .tcpText = "3x]y"},
  };
  Workstation* all[] = {waiting_.get(), connected_.get(), otherPool_.get(), &p01Waiting};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = server_.Ctl({"hint", c.pool, c.text});
    EXPECT_EQ(result.exitCode, c.refused ? 1 : 0) << result.err;
    EXPECT_EQ(result.out, c.refused ? ""
                                    : "hint sent to 3 workstations (1 by datagram, waiting for a"
                                      " product of the pool; 2 over TCP, connected to the"
                                      " server)\n");
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("workstation " + std::to_string(i + 2));
      if (c.datagrams[i]) {
        EXPECT_EQ(all[i]->hints.Receive(), c.datagrams[i]);
      }
    }
    EXPECT_EQ(connected_->link.Receive(c.refused ? 300ms : 3s), c.tcpText);
    EXPECT_EQ(otherPool_->link.Receive(c.refused ? 10ms : 3s), c.tcpText);
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("workstation " + std::to_string(i + 2) + ", afterwards");
      EXPECT_EQ(all[i]->hints.Receive(10ms), std::nullopt);
      EXPECT_EQ(all[i]->link.Receive(10ms), "");
    }
  }
}

}  // namespace
}  // namespace kv::e2e
