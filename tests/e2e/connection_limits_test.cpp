// One host cannot take every descriptor of the server: its connections beyond the per-host cap
// are closed at once, and a connection that sends nothing in its first minute is closed. (A
// server out of descriptors: stress_test.cpp.)
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

using Links = std::vector<std::unique_ptr<TcpClient>>;

Links Open(const std::string& ip, int port, int count) {
  Links links;
  for (int i = 0; i < count; ++i) links.push_back(std::make_unique<TcpClient>(ip, port));
  return links;
}

using ConnectionLimits = ServerTest;

TEST_F(ConnectionLimits, AHostBeyondItsCapIsClosedWhileOthersAreServed) {
  constexpr int kCap = 256;  // the default: room for a terminal server's users
  Links mine = Open(WorkstationIp(2), server_.TcpPort(), kCap);
  for (auto& link : mine) ASSERT_TRUE(link->Connected());
  // The last one counted in is served like the first.
  EXPECT_EQ(mine.back()->Ask("V"), kVersionReply);
  EXPECT_EQ(mine.front()->Ask("V"), kVersionReply);

  TcpClient excess(WorkstationIp(2), server_.TcpPort());
  EXPECT_TRUE(excess.WaitForClose(5s));
  TcpClient other(WorkstationIp(3), server_.TcpPort());
  EXPECT_EQ(other.Ask("V"), kVersionReply);

  // A connection that ends makes room for the next.
  mine.back()->Close();
  std::this_thread::sleep_for(300ms);
  TcpClient next(WorkstationIp(2), server_.TcpPort());
  EXPECT_EQ(next.Ask("V"), kVersionReply);
}

class FirstCommandTimeout : public ServerTest {
 protected:
  void SetUp() override {
    server_.WritePools(kStandardPools);
    server_.WriteConfig(server_.ConfigText(kStandardSections));
    ASSERT_TRUE(server_.Start({"--first-command-timeout-ms", "600"}));
  }
};

TEST_F(FirstCommandTimeout, ALinkThatSaysNothingIsClosedOneThatSpokeStays) {
  struct Case {
    const char* name;
    int speaksAtPhase;  // 0: at once, 1: 300 ms later, within the timeout; -1: never
    bool closed;
  };
  const Case cases[] = {
      {.name = "silent", .speaksAtPhase = -1, .closed = true},
      {.name = "speaks at once", .speaksAtPhase = 0, .closed = false},
      {.name = "speaks within the timeout", .speaksAtPhase = 1, .closed = false},
  };
  std::vector<std::unique_ptr<TcpClient>> links;
  for (int i = 0; i < 3; ++i) {
    links.push_back(std::make_unique<TcpClient>(WorkstationIp(2 + i), server_.TcpPort()));
  }
  for (int phase = 0; phase < 2; ++phase) {
    for (int i = 0; i < 3; ++i) {
      if (cases[i].speaksAtPhase != phase) continue;
      EXPECT_EQ(links[static_cast<std::size_t>(i)]->Ask("V"), kVersionReply) << cases[i].name;
    }
    std::this_thread::sleep_for(300ms);
  }
  std::this_thread::sleep_for(1500ms);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].name);
    TcpClient& link = *links[static_cast<std::size_t>(i)];
    if (cases[i].closed) {
      EXPECT_TRUE(link.WaitForClose(5s));
    } else {
      EXPECT_EQ(link.Ask("V"), kVersionReply);
      EXPECT_FALSE(link.PeerClosed());
    }
  }
}

}  // namespace
}  // namespace kv::e2e
