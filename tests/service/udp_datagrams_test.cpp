/*
 * Tests how UDP datagrams are handled. It checks that discovery replies match the TCP offer for
 * the same request, that unknown keywords are ignored, and how exit and refresh datagrams act. It
 * also covers server hints sent to waiters and connections, and a per-source budget for discovery
 * floods. The tests drive the fixtures' Tcp, Udp, ConnectHost and HandleHintRequest helpers, then
 * check the recorded hook calls, datagrams and registry state. Hooks are reset just before the
 * step under test, so calls made during setup are not counted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/protocol_fixture.h"
#include "service/UdpDatagrams.h"

namespace kv::test {
namespace {

using UdpDatagramsTest = ProtocolTest;
using Calls = std::vector<std::string>;

const std::string kSender = "127.0.0.20";
const Calls kNoCalls = {};
// The hook trace expected from a datagram that was answered or acted on: one LoadCurPageInfo call
// and nothing else.
const Calls kPageOnly = {"LoadCurPageInfo"};

TEST_F(UdpDatagramsTest, DiscoveryRepliesAsTheTcpOfferWithoutItsLetter) {
  struct Case {
    std::string name;
    std::string keyword;
    std::string_view mac;
    std::string codes;
    std::string excluded = "";
    bool replied;
  };
  const Case cases[] = {
      {.name = "discovery",
       .keyword = "QXKVSERVER",
       .mac = kAllowedMac,
       .codes = "QD\001SA",
       .replied = true},
      {.name = "YZSZ", .keyword = "CLIENTYZSZ", .mac = kOtherMac, .codes = "SA", .replied = true},
      {.name = "test, refused MAC",
       .keyword = "CLIENTTEST",
       .mac = kOtherMac,
       .codes = "GJ",
       .replied = true},
      {.name = "refused MAC",
       .keyword = "QXKVSERVER",
       .mac = kOtherMac,
       .codes = "GJ",
       .replied = false},
      {.name = "all excluded",
       .keyword = "QXKVSERVER",
       .mac = kAllowedMac,
       .codes = "QD",
       .excluded = "P01P02P03",
       .replied = false},
      {.name = "test, all excluded",
       .keyword = "CLIENTTEST",
       .mac = kAllowedMac,
       .codes = "QD",
       .excluded = "P01P02P03",
       .replied = true},
      {.name = "no codes",
       .keyword = "QXKVSERVER",
       .mac = kAllowedMac,
       .codes = "",
       .replied = false},
  };
  const auto connection = Connect(kSender);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // TCP knows no "CLIENTYZSZ"; it is a plain discovery.
    const std::string tcpKeyword = c.keyword == "CLIENTYZSZ" ? "QXKVSERVER" : c.keyword;
    // The TCP reply to the same request is taken first, so the UDP reply can be compared with it.
    const std::string tcp =
        Tcp(connection, "R" + Request(tcpKeyword, c.mac, c.codes, c.excluded) + "#");
    // The reset comes after the TCP call, so only the UDP datagram's hook calls are checked.
    hooks.Reset();
    const std::optional<std::string> reply = Udp(Request(c.keyword, c.mac, c.codes, c.excluded));
    ASSERT_EQ(reply.has_value(), c.replied);
    EXPECT_EQ(hooks.calls, c.replied ? kPageOnly : kNoCalls);
    if (c.replied) {
      // The UDP reply is the TCP offer without its leading "R". For example, TCP
      // "R[QXCBroadCast..." corresponds to UDP "[QXCBroadCast...".
      EXPECT_EQ("R" + *reply, tcp);
      // An rfind at position 0 that returns 0 means the reply begins with the broadcast header.
      EXPECT_EQ(reply->rfind("[QXCBroadCast\001", 0), 0u);
    }
  }
  // A test request is answered even for a refused MAC. With P01 and P02 excluded, a YZSZ request
  // still offers QD from P03.
  EXPECT_EQ(*Udp(Request("CLIENTTEST", kOtherMac, "GJ")),
            Header() + Entry("GJ", "Gamma", "P03", "GangJin", "1", 0, '2'));
  EXPECT_EQ(*Udp(Request("CLIENTYZSZ", kAllowedMac, "QD", "P01P02")),
            Header() + Entry("QD", "Gamma", "P03", "QingDan", "3", 0, '1'));
  // None of the discoveries above, over TCP or UDP, left a workstation registered.
  EXPECT_EQ(registry.WorkstationList.Count(), 0);
}

TEST_F(UdpDatagramsTest, IgnoresOtherKeywordsWithoutTouchingAnything) {
  // Covers the empty text, the TCP-only ConnectS, a lowercase keyword, a misspelt CEXIT and a
  // keyword after a leading separator. None of these gets a reply.
  const std::string texts[] = {
      "",
      Request("ConnectS", kAllowedMac, "QD"),
      Request("qxkvserver", kAllowedMac, "QD"),
      "CEXITX\001{QD\001P01}",
      "HELLO",
      "\001QXKVSERVER",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Udp(text), std::nullopt);
  }
  EXPECT_TRUE(hooks.calls.empty());
  EXPECT_EQ(registry.WorkstationList.Count(), 0);
  EXPECT_EQ(changeSignals, 0);
}

TEST_F(UdpDatagramsTest, ExitRemovesRequestsAndLeavesLinks) {
  const auto connection = Connect(kSender);
  ConnectHost(connection, "P01", "QD");
  hooks.Reset();
  // An exit names claim groups as {code\001pool}. It drops the sender's pending requests in those
  // pools and leaves its P01 link alone.
  EXPECT_EQ(Udp("CEXIT\001{QD\001P01}{QD\001P03}", kSender), std::nullopt);
  EXPECT_EQ(hooks.calls, kPageOnly);
  EXPECT_TRUE(IsLinked("P01", "QD", kSender));
  // P02 was not named, so its request stays.
  EXPECT_TRUE(IsRequesting("P02", "QD", kSender));
  EXPECT_FALSE(IsRequesting("P03", "QD", kSender));

  // An exit without claim groups removes nothing but still reloads.
  hooks.Reset();
  EXPECT_EQ(Udp("CEXIT", kSender), std::nullopt);
  EXPECT_EQ(hooks.PageLoads(), 1);
  EXPECT_TRUE(IsRequesting("P02", "QD", kSender));
}

TEST_F(UdpDatagramsTest, RefreshRenewsOnlyTheSendersRequests) {
  const auto connection = Connect(kSender);
  // The ConnectS leaves a pending request in P02's QD, stamped with the current time.
  ASSERT_EQ(Tcp(connection, "R" + Request("ConnectS", kAllowedMac, "QD") + "#"), "C1");
  const TimePoint asked = clock.Now();
  clock.Advance(std::chrono::seconds(15));
  hooks.Reset();
  // A refresh from another address leaves the stamp unchanged. Text after the keyword does not
  // stop a refresh.
  EXPECT_EQ(Udp("CLIENTREFRESH\001ignored", "127.0.0.21"), std::nullopt);
  EXPECT_EQ(Product("P02", "QD").PendingList.Find(kSender)->OnlineTime, asked);
  EXPECT_EQ(Udp("CLIENTREFRESH", kSender), std::nullopt);
  EXPECT_EQ(Product("P02", "QD").PendingList.Find(kSender)->OnlineTime, clock.Now());
  EXPECT_TRUE(hooks.calls.empty());
}

using ServerHintTest = HintAudienceTest;

TEST_F(ServerHintTest, SendsDatagramsToThePoolsWaitersAndTextToEveryConnection) {
  // The pool id matches regardless of case: "p01" reaches P01.
  HandleHintRequest(ctx, "{Hello\001p01}");
  // P01's products in order: QD (waiting .21), QS (.22 has moved to SeatList).
  EXPECT_EQ(hooks.datagrams,
            (std::vector<RecordingHooks::Datagram>{{"127.0.0.21", 6000, "[SERVERHINT\001Hello]"}}));
  for (const auto& connection : {linked01, linked02a, linked02b}) {
    SCOPED_TRACE(connection->Peer().Key());
    EXPECT_EQ(connection->written, Calls{"3Hello"});
  }
  // The waiting connection gets no text, although it is a connection.
  EXPECT_TRUE(waiting->written.empty());
  EXPECT_TRUE(hooks.calls.empty());
}

TEST_F(ServerHintTest, CoversEmptyHintsUnknownPoolsAndLostConnections) {
  struct Case {
    std::string name;
    std::string request;
    int datagrams;
    Calls writes;
  };
  // An empty hint is still sent, and anything after the closing brace is ignored.
  const Case cases[] = {
      {.name = "unknown pool", .request = "{Hi\001P09}", .datagrams = 0, .writes = {}},
      {.name = "no pool id", .request = "{Hi}", .datagrams = 0, .writes = {}},
      {.name = "empty hint", .request = "{\001P03}", .datagrams = 1, .writes = {"3"}},
      {.name = "pool id ends at the brace",
       .request = "{Hi\001P03}tail",
       .datagrams = 1,
       .writes = {"3Hi"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hooks.Reset();
    linked01->written.clear();
    HandleHintRequest(ctx, c.request);
    EXPECT_EQ(static_cast<int>(hooks.datagrams.size()), c.datagrams);
    EXPECT_EQ(linked01->written, c.writes);
  }
  // hooks was reset for each case, so datagram 0 comes from the last case, whose hint is "Hi".
  EXPECT_EQ(hooks.datagrams.at(0).text, "[SERVERHINT\001Hi]");

  // A pool nobody waits for still reaches every connection; a connection gone is skipped.
  ASSERT_EQ(Udp("CEXIT\001{QD\001P02}", "127.0.0.21"), std::nullopt);
  // Resetting the fixture's pointer stands for a lost connection.
  linked02a.reset();
  hooks.Reset();
  HandleHintRequest(ctx, "{Later\001P02}");
  EXPECT_TRUE(hooks.datagrams.empty());
  EXPECT_EQ(linked01->written.back(), "3Later");
  EXPECT_EQ(linked02b->written.back(), "3Later");
}

// Anyone can send an exit datagram with any source address: it ends the host's pending
// requests, never a seat held over its live TCP connection.
TEST_F(UdpDatagramsTest, ForgedExitLeavesTheSeatOfALiveConnection) {
  auto victim = Connect(kSender);
  ConnectHost(victim, "P01", "QD");
  ASSERT_EQ(Tcp(victim, "R" + Request("ConnectS", kAllowedMac, "SA") + "#"), "C1");
  ASSERT_TRUE(IsRequesting("P02", "SA", kSender));

  // The exit is forged with the victim's address.
  EXPECT_EQ(Udp("CEXIT\001{QD\001P01}{SA\001P02}", kSender), std::nullopt);
  EXPECT_TRUE(IsLinked("P01", "QD", kSender));
  EXPECT_FALSE(IsRequesting("P02", "SA", kSender));
  // The victim's claim count on P01 QD stays at one.
  EXPECT_EQ(Claims(kSender, "P01", "QD"), 1);

  // A refresh scan later the record is still there, and the next connect is granted.
  RefreshList refresh;
  registry.BeginRefreshScan(refresh);
  // The reconnect to the held seat still gets a reply beginning "0\001".
  EXPECT_EQ(Tcp(victim, "0QD\001P01\001" + std::string(kAllowedMac) + "\001\001").substr(0, 2),
            "0\001");
  EXPECT_TRUE(IsLinked("P01", "QD", kSender));
}

TEST_F(UdpDatagramsTest, DiscoveryFloodOfOneSourceLeavesOthersAnswered) {
  std::string huge;
  while (huge.size() < 60000) huge += "QD\001SA\001qd\001";
  const std::string request = Request("QXKVSERVER", kAllowedMac, huge + "QD");
  const auto reply = Udp(request, kSender);
  ASSERT_TRUE(reply.has_value());
  // The reply equals the one for plain "QD\001SA", so duplicates and case variants do not add
  // entries.
  EXPECT_EQ(reply, Udp(Request("QXKVSERVER", kAllowedMac, "QD\001SA"), "127.0.0.21"));
  int answered = 1;
  while (answered < 1000 && Udp(request, kSender).has_value()) ++answered;
  EXPECT_LT(answered, 1000);  // about 60 KiB each: the budget runs out within a few dozen
  // A different source is still answered while the flooder is cut off.
  EXPECT_EQ(Udp(Request("QXKVSERVER", kAllowedMac, "QD\001SA"), "127.0.0.22"), reply);
  // After two seconds the flooding source is answered again.
  clock.Advance(std::chrono::seconds(2));
  EXPECT_EQ(Udp(request, kSender), reply);
}

}  // namespace
}  // namespace kv::test
