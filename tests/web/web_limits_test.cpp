// The pieces that bound the web page's clients, tested directly: which Host headers are this
// machine's, the connection caps and request deadlines, and the cap's share of descriptors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "web/ConnectionWatch.h"
#include "web/HostCheck.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

TEST(HostCheckTest, AnswersOnlyThisMachinesNames) {
  std::array<char, 256> hostName{};
  // Passing one byte less than the zero-filled array keeps the name terminated even if gethostname
  // truncates it.
  ASSERT_EQ(gethostname(hostName.data(), hostName.size() - 1), 0);
  // Besides the listed name, the check accepts loopback addresses, localhost names and the
  // machine's own host name, as the cases below show.
  HostCheck check({"kv.example.org"});
  const struct {
    std::string header;
    bool allowed;
  } cases[] = {
      {.header = "127.0.0.1:6080", .allowed = true},
      {.header = "127.0.0.5", .allowed = true},
      {.header = "localhost:6080", .allowed = true},
      {.header = "LOCALHOST.", .allowed = true},
      {.header = "admin.localhost", .allowed = true},
      {.header = "[::1]:6080", .allowed = true},
      {.header = "kv.example.org:443", .allowed = true},
      {.header = "KV.Example.Org", .allowed = true},
      {.header = std::string(hostName.data()) + ":6080", .allowed = true},
      {.header = "evil.example", .allowed = false},
      {.header = "evil.example:6080", .allowed = false},
      {.header = "127.0.0.1.evil.example", .allowed = false},
      {.header = "localhost.evil.example", .allowed = false},
      {.header = "kv.example.org.evil.example", .allowed = false},
      {.header = "8.8.8.8", .allowed = false},
      {.header = "[::1", .allowed = false},
      {.header = "", .allowed = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(check.Allowed(c.header), c.allowed);
  }
}

// A clock that tests move by hand, so deadlines are crossed at exact points. It starts 1000 hours
// after the clock's epoch.
struct ManualClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  auto Function() {
    // Captures this, so the ManualClock must outlive any watch that calls the function.
    return [this] { return now; };
  }
};

// A connected pair of sockets: the server's end, as the watch sees it, and the client's.
struct SocketPair {
  SocketPair() { socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()); }
  ~SocketPair() {
    for (const int fd : ends) close(fd);
  }
  // Whether the client end reads end-of-stream now (the server end was shut).
  bool ShutFromServer() const {
    char byte = 0;
    // MSG_DONTWAIT makes an empty buffer return -1 instead of blocking, so only an orderly
    // shutdown from the server end reads 0.
    return recv(ends[1], &byte, 1, MSG_DONTWAIT) == 0;
  }
  std::array<int, 2> ends{};
};

TEST(ConnectionWatchTest, CapsConnectionsInAllAndPerAddress) {
  WebRefusals refusals;
  const WebLimits limits{.maxConnections = 3, .maxConnectionsPerAddress = 2};
  ConnectionWatch watch(limits, limits.maxConnections, refusals);
  std::array<int, 4> ids{};
  // Admit only checks the caps and counts a refusal. A connection counts toward them once Opened
  // records it, here with -1 as its descriptor and its slot in ids as its identity.
  ASSERT_TRUE(watch.Admit("10.0.0.1"));
  watch.Opened(&ids[0], -1, "10.0.0.1");
  ASSERT_TRUE(watch.Admit("10.0.0.1"));
  watch.Opened(&ids[1], -1, "10.0.0.1");
  EXPECT_FALSE(watch.Admit("10.0.0.1"));  // its two are in use
  EXPECT_EQ(refusals.Total(WebRefusal::kAddressLimit), 1u);
  ASSERT_TRUE(watch.Admit("10.0.0.2"));
  watch.Opened(&ids[2], -1, "10.0.0.2");
  EXPECT_FALSE(watch.Admit("10.0.0.3"));  // all three are in use
  EXPECT_EQ(refusals.Total(WebRefusal::kConnectionLimit), 1u);
  EXPECT_THAT(refusals.Recent(), ::testing::UnorderedElementsAre(WebRefusal::kAddressLimit,
                                                                 WebRefusal::kConnectionLimit));
  watch.Closed(&ids[0]);
  EXPECT_TRUE(watch.Admit("10.0.0.1"));
  EXPECT_EQ(watch.Open(), 2u);
}

TEST(ConnectionWatchTest, ShutsRequestsPastTheirDeadline) {
  ManualClock clock;
  WebRefusals refusals;
  const WebLimits limits{.requestDeadline = 2s};
  ConnectionWatch watch(limits, limits.maxConnections, refusals, clock.Function());
  SocketPair slow, answered, kept;
  watch.Opened(&slow, slow.ends[0], "10.0.0.1");
  watch.Opened(&answered, answered.ends[0], "10.0.0.1");
  watch.Opened(&kept, kept.ends[0], "10.0.0.2");
  // Trace with a two-second deadline. slow is opened at 0 and has no request read by 2.5 s, so it
  // is overdue. answered has its request read at 1 s and no deadline while it is answered. kept
  // finishes its reply at 1 s, so its next deadline ends at 3 s.
  clock.now += 1s;
  watch.RequestRead(&answered);  // being answered: no deadline while it is
  watch.RequestRead(&kept);
  watch.ResponseDone(&kept);  // the next request's deadline starts now
  clock.now += 1500ms;
  EXPECT_EQ(watch.ShutOverdue(), 1u);
  EXPECT_TRUE(slow.ShutFromServer());
  EXPECT_FALSE(answered.ShutFromServer());
  EXPECT_FALSE(kept.ShutFromServer());
  EXPECT_EQ(watch.ShutOverdue(), 0u);  // once
  clock.now += 1s;
  // At 3.5 s kept's next request is half a second overdue.
  EXPECT_EQ(watch.ShutOverdue(), 1u);
  EXPECT_TRUE(kept.ShutFromServer());
  EXPECT_EQ(refusals.Total(WebRefusal::kDeadline), 2u);
  watch.Closed(&slow);
  watch.Closed(&answered);
  watch.Closed(&kept);
  EXPECT_EQ(watch.Open(), 0u);
}

TEST(ConnectionWatchTest, WebConnectionsLeaveTheDescriptorsToTheWorkstations) {
  // The requested cap of 32 stays with 65536 or 256 descriptors and is lowered as the descriptor
  // limit shrinks: 128 allows 16 and 16 allows 4.
  EXPECT_EQ(WebConnectionCap(32, 65536), 32u);
  EXPECT_EQ(WebConnectionCap(32, 256), 32u);
  EXPECT_EQ(WebConnectionCap(32, 128), 16u);
  EXPECT_EQ(WebConnectionCap(32, 16), 4u);
}

}  // namespace
}  // namespace kv
