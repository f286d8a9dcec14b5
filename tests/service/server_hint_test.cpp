// The administrator's hint (window, kvserverctl, web page): whatever its text holds, it goes to
// the chosen pool's waiting workstations by datagram and to every connection over TCP, as one
// field, and says how many workstations it reached.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/protocol_fixture.h"
#include "service/ServerHint.h"

namespace kv::test {
namespace {

using Calls = std::vector<std::string>;

using SendServerHintTest = HintAudienceTest;

TEST_F(SendServerHintTest, TextArrivesWholeAtExactlyThePoolsWorkstations) {
  struct Case {
    const char* name;
    std::string pool;
    std::string text;  // GBK
    std::vector<RecordingHooks::Datagram> datagrams;
    std::string tcpText;
  };
  const std::string bracketGbk = "\xA3\xDD";  // "］"
  const std::string meiGbk = "\x9B\x5D";      // "沒", whose second byte is "]"
  const Case cases[] = {
      {.name = "a field separator and a pool id in the text make no second pool",
       .pool = "P03",
       .text = "a\001P01}",
       .datagrams = {{"127.0.0.21", 6000, "[SERVERHINT\001a?P01}]"}},
       .tcpText = "3a?P01}"},
      {.name = "a separator in a hint to a pool with waiting workstations",
       .pool = "p01",
       .text = "a\001b\002c",
       .datagrams = {{"127.0.0.21", 6000, "[SERVERHINT\001a?b?c]"}},
       .tcpText = "3a?b?c"},
      {.name = "a bracket would end the datagram's field: the full-width one goes",
       .pool = "P02",
       .text = "x]y",
       .datagrams = {{"127.0.0.21", 6000, "[SERVERHINT\001x" + bracketGbk + "y]"}},
       .tcpText = "3x]y"},
      {.name = "a GBK character ending in 0x5D stays whole",
       .pool = "P02",
       .text = meiGbk + "]",
       .datagrams = {{"127.0.0.21", 6000, "[SERVERHINT\001" + meiGbk + bracketGbk + "]"}},
       .tcpText = "3" + meiGbk + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks.Reset();
    for (const auto& link : {waiting, linked01, linked02a, linked02b}) link->written.clear();

    // .21 by datagram, .22 and .23 (two connections) over TCP
    const std::optional<HintReach> reach = SendServerHint(ctx, c.pool, c.text);
    ASSERT_TRUE(reach);
    EXPECT_EQ(reach->byDatagram, 1);
    EXPECT_EQ(reach->byTcp, 2);
    EXPECT_EQ(reach->reached, 3);

    EXPECT_EQ(hooks.datagrams, c.datagrams);
    for (const auto& link : {linked01, linked02a, linked02b}) {
      SCOPED_TRACE(link->Peer().Key());
      EXPECT_EQ(link->written, Calls{c.tcpText});
    }
    EXPECT_TRUE(waiting->written.empty());  // requested only: no connection to write on
  }
}

TEST_F(SendServerHintTest, CountsWhatItReached) {
  struct Case {
    const char* name;
    std::string pool;
    std::optional<int> reached;  // by TCP: the pool has no waiting workstation
    std::size_t datagrams;
  };
  const Case cases[] = {
      {.name = "unknown pool: nothing is sent",
       .pool = "P09",
       .reached = std::nullopt,
       .datagrams = 0},
      {.name = "a pool nobody waits for still reaches the connections",
       .pool = "OLD",
       .reached = 2,
       .datagrams = 0},
  };
  AddPool("OLD", "Old", {{"ZZ", "Zed", "1"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks.Reset();
    linked01->written.clear();
    const std::optional<HintReach> reach = SendServerHint(ctx, c.pool, "hi");
    EXPECT_EQ(reach.has_value(), c.reached.has_value());
    if (reach) {
      EXPECT_EQ(reach->reached, *c.reached);
      EXPECT_EQ(reach->byTcp, *c.reached);
      EXPECT_EQ(reach->byDatagram, 0);
    }
    EXPECT_EQ(hooks.datagrams.size(), c.datagrams);
    EXPECT_EQ(linked01->written, c.reached ? Calls{"3hi"} : Calls{});
  }

  // Lost connections are neither written nor counted.
  linked01.reset();
  linked02a.reset();
  linked02b.reset();
  hooks.Reset();
  EXPECT_EQ(SendServerHint(ctx, "OLD", "hi")->reached, 0);
}

}  // namespace
}  // namespace kv::test
