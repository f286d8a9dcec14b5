// Requests turned away: a discovery or connection request for a product whose every offering
// pool is full is reported once per workstation and product in ten minutes, on the manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "net/protocol_fixture.h"
#include "service/TurnedAway.h"

namespace kv::test {
namespace {

using namespace std::chrono_literals;
using TurnedAway = RecordingHooks::TurnedAway;

// GJ of P03 (one node, kAllowedMac only) and QD of P03 (three nodes) are full; QD of P01 and
// P02 have free seats.
class TurnedAwayTest : public ProtocolTest {
 protected:
  void SetUp() override {
    ConnectHost(holders[0], "P03", "GJ", "plain");
    for (int i = 1; i <= 3; ++i) ConnectHost(holders[i], "P03", "QD", "plain");
    ASSERT_TRUE(IsLinked("P03", "GJ", "127.0.0.30"));
    ASSERT_EQ(Product("P03", "QD").SeatList.Count(), 3);
    hooks.Reset();
  }

  void Discover(const std::string& ip, std::string_view codes,
                std::string_view keyword = wire::kDiscoveryKeyword,
                std::string_view mac = kAllowedMac, std::string_view excluded = "") {
    Udp(Request(keyword, mac, codes, excluded), ip);
  }
  void ConnectS(const std::string& ip, std::string_view codes) {
    Tcp(Connect(ip), wire::RequestCommand(Request(wire::kConnectKeyword, kAllowedMac, codes)));
  }
  static TurnedAway Turned(const std::string& pool, const std::string& code,
                           const std::string& ip) {
    return {pool, code, "PC-1", ip, std::string(kAllowedMac)};
  }

  std::vector<std::shared_ptr<FakeConnection>> holders = {
      Connect("127.0.0.30"), Connect("127.0.0.31"), Connect("127.0.0.32"), Connect("127.0.0.33")};
};

TEST_F(TurnedAwayTest, OnlyAProductFullInEveryPoolThatWouldOfferItCounts) {
  struct Case {
    std::string name;
    std::function<void()> ask;
    std::vector<TurnedAway> turned;
  };
  const Case cases[] = {
      {.name = "discovery of a full product",
       .ask = [this] { Discover("127.0.0.40", "GJ"); },
       .turned = {Turned("P03", "GJ", "127.0.0.40")}},
      {.name = "ConnectS of a full product",
       .ask = [this] { ConnectS("127.0.0.41", "GJ"); },
       .turned = {Turned("P03", "GJ", "127.0.0.41")}},
      {.name = "one full product of two asked for",
       .ask = [this] { Discover("127.0.0.42", std::string("QS\001GJ")); },
       .turned = {Turned("P03", "GJ", "127.0.0.42")}},
      {.name = "full in one pool, free in others",
       .ask = [this] { Discover("127.0.0.43", "QD"); },
       .turned = {}},
      {.name = "the pools with free seats excluded by the workstation",
       .ask =
           [this] { Discover("127.0.0.44", "QD", wire::kDiscoveryKeyword, kAllowedMac, "P01P02"); },
       .turned = {Turned("P03", "QD", "127.0.0.44")}},
      {.name = "no pool offers it to this MAC",
       .ask = [this] { Discover("127.0.0.45", "GJ", wire::kDiscoveryKeyword, kOtherMac); },
       .turned = {}},
      {.name = "a test request",
       .ask = [this] { Discover("127.0.0.46", "GJ", wire::kTestKeyword); },
       .turned = {}},
      {.name = "a product with free seats",
       .ask = [this] { Discover("127.0.0.47", "QS"); },
       .turned = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks.Reset();
    c.ask();
    EXPECT_EQ(hooks.turnedAway, c.turned);
  }
}

TEST_F(TurnedAwayTest, AWorkstationAndProductCountOnceInTenMinutes) {
  const std::string ip = "127.0.0.50";
  Discover(ip, "GJ");
  ConnectS(ip, "GJ");  // the same demand over TCP
  Discover(ip, "gj");  // the same product in other letters
  EXPECT_EQ(hooks.turnedAwayCount, 1);

  // Another workstation, and another full product of the same one, count on their own.
  Discover("127.0.0.51", "GJ");
  Discover(ip, "QD", wire::kDiscoveryKeyword, kAllowedMac, "P01P02");
  EXPECT_EQ(hooks.turnedAwayCount, 3);

  clock.Advance(10min - 1ms);
  Discover(ip, "GJ");
  EXPECT_EQ(hooks.turnedAwayCount, 3);
  clock.Advance(1ms);
  Discover(ip, "GJ");
  EXPECT_EQ(hooks.turnedAwayCount, 4);
  // The window begins again at the request that counted.
  clock.Advance(5min);
  Discover(ip, "GJ");
  EXPECT_EQ(hooks.turnedAwayCount, 4);
}

TEST_F(TurnedAwayTest, ASeatGivenBackEndsTheTurningAway) {
  Discover("127.0.0.60", "GJ");
  ASSERT_EQ(hooks.turnedAwayCount, 1);
  Tcp(holders[0], wire::ReleaseCommand("P03", "GJ"));
  ASSERT_FALSE(IsLinked("P03", "GJ", "127.0.0.30"));
  Discover("127.0.0.61", "GJ");
  EXPECT_EQ(hooks.turnedAwayCount, 1);
}

TEST(TurnedAwayMemoTest, TheMemoIsBoundedAndForgetsWhatHasAgedOut) {
  TurnedAwayMemo memo;
  TimePoint now{std::chrono::hours(1)};
  for (std::size_t i = 0; i < TurnedAwayMemo::kMaxEntries; ++i) {
    ASSERT_TRUE(memo.Admit("10.0." + std::to_string(i), "QD", now));
  }
  // Full of young entries: a new pair is not counted, and the memo does not grow.
  EXPECT_FALSE(memo.Admit("10.1.0", "QD", now + 1min));
  EXPECT_EQ(memo.Entries(), TurnedAwayMemo::kMaxEntries);
  // Once they have aged out, there is room again.
  EXPECT_TRUE(memo.Admit("10.1.0", "QD", now + TurnedAwayMemo::kWindow));
  EXPECT_EQ(memo.Entries(), 1u);
}

}  // namespace
}  // namespace kv::test
