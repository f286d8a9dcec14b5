// Random and oversized input for both protocol handlers: nothing may crash, and the registry must
// stay sound whatever arrives.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/WireWords.h"
#include "net/protocol_fixture.h"
#include "support/RegistryInvariants.h"

namespace kv::test {
namespace {

// The fixture draws commands from a few pool ids, product codes and MACs, including lower-case,
// unknown and empty ones, and builds them in the wire format before any damage. Half of them
// arrive whole, so many reach the handlers' deeper steps rather than stopping at the first byte.
class ProtocolFuzzTest : public ProtocolTest {
 protected:
  std::string RandomBytes(std::size_t maxLength) {
    // The length is uniform over 0 to maxLength inclusive, hence the + 1, and each byte is uniform
    // over all 256 values, NUL included.
    std::string text(Pick(maxLength + 1), '\0');
    for (char& c : text) c = static_cast<char>(Pick(256));
    return text;
  }

  template <typename T, std::size_t N>
  T OneOf(const T (&choices)[N]) {
    // Repeated entries weight the draw: in Code(), "QD" appears twice among six, so it comes one
    // time in three.
    return choices[Pick(N)];
  }

  std::string Code() {
    static const char* const codes[] = {"QD", "QD", "SA", "QS", "qd", "GJ"};
    return OneOf(codes);
  }
  std::string Codes() {
    static const char* const codes[] = {"QD", "SA", "QS", "GJ", "qd", "ZZ", ""};
    std::string text = OneOf(codes);
    // Pick(3) appends 0 to 2 more codes. An empty code gives two separators in a row, or a leading
    // or trailing one.
    for (std::size_t n = Pick(3); n > 0; --n) text += kFieldSeparator + std::string(OneOf(codes));
    return text;
  }
  std::string Pool() {
    static const char* const ids[] = {"P01", "P02", "P03", "p01", "P09", ""};
    return OneOf(ids);
  }
  std::string Mac() {
    static const char* const macs[] = {"AA-BB-CC-DD-EE-FF", "11-22-33-44-55-66", ""};
    return OneOf(macs);
  }
  std::string Groups() {
    std::string text;
    // Up to three claim groups, each pairing a code list with a pool id that may be unknown,
    // lower-case or empty.
    for (std::size_t n = Pick(4); n > 0; --n) text += wire::ClaimGroup(Codes(), Pool());
    return text;
  }
  // keyword \001 name \001 MAC \001 codes \002 excluded pools.
  std::string Discovery(std::string_view keyword) {
    // "P0" occurs inside every real pool id, and "P01P02" joins two ids; both test substring
    // exclusion.
    static const char* const excluded[] = {"", "P01", "P01P02", "P0", "x"};
    return wire::RequestText(keyword, "PC-9", Mac(), Codes(), OneOf(excluded));
  }

  // Commands as workstations write them, then now and again damaged: cut short, or with bytes
  // overwritten or put in.
  std::string Damaged(std::string text) {
    // Four of the eight outcomes damage the text: cut to any length including empty, one byte
    // overwritten, up to eight random bytes put in anywhere including the end, or the whole text
    // replaced by random bytes.
    switch (Pick(8)) {
      case 0:
        return text.substr(0, Pick(text.size() + 1));
      case 1:
        // The empty check matters: Pick(0) turns bound - 1 into the largest size_t, and the index
        // would fall outside the string.
        if (!text.empty()) text[Pick(text.size())] = static_cast<char>(Pick(256));
        return text;
      case 2:
        return text.insert(Pick(text.size() + 1), RandomBytes(8));
      case 3:
        return RandomBytes(64);
      default:
        return text;
    }
  }

  std::string RandomTcpText() {
    static constexpr std::string_view connectKeywords[] = {
        wire::kConnectKeyword, wire::kConnectKeyword, wire::kDiscoveryKeyword, wire::kTestKeyword,
        wire::kCheckKeyword};
    static const char* const passwords[] = {"", "secret", "plain", "secret", "plain", "x"};
    static constexpr std::string_view tests[] = {wire::kTestKeyword, wire::kProbeAnswer, "SERVER"};
    // Discovery-style R commands and connect commands come 2 in 8 each; release, exit, test and
    // password commands 1 in 8 each.
    switch (Pick(8)) {
      case 0:
      case 1:
        return Damaged(wire::RequestCommand(Discovery(OneOf(connectKeywords))));
      case 2:
      case 3:
        // The passwords include "secret" and "plain", so some connects carry a right password and
        // get past that check.
        return Damaged(wire::ConnectCommand(Code(), Pool(), Mac(), OneOf(passwords)));
      case 4:
        return Damaged(wire::ReleaseCommand(Pool(), Codes()));
      case 5:
        // The extra "C" makes the exit text the form it takes over TCP.
        return Damaged("C" + wire::ExitText(Groups()));
      case 6:
        return Damaged("4" + std::string(OneOf(tests)));
      default:
        return Damaged(wire::PasswordCommand(Pool(), OneOf(passwords)));
    }
  }

  std::string RandomDatagram() {
    static constexpr std::string_view keywords[] = {wire::kDiscoveryKeyword, wire::kTestKeyword,
                                                    wire::kCheckKeyword, wire::kConnectKeyword};
    // Half are discovery datagrams and a quarter each are exit texts and the refresh datagram.
    switch (Pick(4)) {
      case 0:
        return Damaged(wire::ExitText(Groups()));
      case 1:
        return Damaged(std::string(wire::kRefreshDatagram));
      default:
        return Damaged(Discovery(OneOf(keywords)));
    }
  }

  // The result is in [0, bound), so bound must be at least 1.
  std::size_t Pick(std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
  }

  void ExpectSound(const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(CheckRegistryInvariants(pools, registry, Orphans::Allowed),
              std::vector<std::string>{});
    // One record per host at most, and a host at most once in each product list.
    EXPECT_LE(registry.WorkstationList.Count(), 4);
    for (const auto& pool : pools.PoolList) {
      for (const auto& product : pool.object->ProductList) {
        EXPECT_LE(product.object->PendingList.Count() + product.object->SeatList.Count(), 4);
      }
    }
  }

  // A fixed seed gives every run the same sequence, so a failure reproduces.
  std::mt19937 random_{20160218};
};

TEST_F(ProtocolFuzzTest, RandomInputsKeepTheRegistrySound) {
  const std::vector<std::string> hosts = {"127.0.0.30", "127.0.0.31", "127.0.0.32", "127.0.0.33"};
  std::vector<std::shared_ptr<FakeConnection>> connections;
  // Six connections on three hosts, two per host on different ports, so a host can have two
  // connection contexts at once.
  for (int i = 0; i < 6; ++i) connections.push_back(Connect(hosts[i % 3], 51000 + i));

  // In each round: 60% TCP, 35% datagram, 3% hint request, and 2% a broken link and reconnect.
  for (int round = 0; round < 4000; ++round) {
    const std::size_t what = Pick(100);
    if (what < 60) {
      Tcp(connections[Pick(connections.size())], RandomTcpText());
    } else if (what < 95) {
      Udp(RandomDatagram(), hosts[Pick(hosts.size())]);
    } else if (what < 98) {
      HandleHintRequest(ctx, Damaged("{Hint\001" + Pool() + "}"));
    } else {
      // A link breaks and the workstation comes back on a new one.
      auto& connection = connections[Pick(connections.size())];
      registry.ConnectionLost(connection->Peer());
      // The new port differs from the lost one, so the new connection has its own peer key.
      connection = Connect(connection->Peer().addr, connection->Peer().port + 10);
    }
    // Checked every 500 rounds, starting with round 0, before much has happened.
    if (round % 500 == 0) ExpectSound("during random input");
  }
  ExpectSound("after random input");
}

// Each 64 KiB text must get a short fixed reply or none. A run of separators alone carries only
// empty fields.
TEST_F(ProtocolFuzzTest, OversizedInputIsHandledInProportion) {
  const auto connection = Connect("127.0.0.30");
  const std::string separators(64 * 1024, '\001');
  std::string codes;
  std::string groups;
  while (codes.size() < 64 * 1024) codes += "QD\001SA\001";
  while (groups.size() < 64 * 1024) groups += "{QD\001P01}{SA\001P02}";

  // Setup: the host waits for QD and SA.
  ASSERT_EQ(Tcp(connection, "R" + Request("ConnectS", kAllowedMac, "QD\001SA") + "#"), "C1");
  struct Case {
    std::string text;
    std::string reply;
  };
  const Case cases[] = {
      {.text = "0" + separators, .reply = "1CONNECTFAIL"},
      {.text = "5" + separators, .reply = "51"},
      {.text = "2" + separators, .reply = ""},
      {.text = "4" + separators, .reply = ""},
      {.text = "C" + separators, .reply = ""},
      {.text = "R" + separators, .reply = ""},
      {.text = "2" + groups, .reply = ""},
      {.text = "CCEXIT\001" + groups, .reply = ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 8));
    EXPECT_EQ(Tcp(connection, c.text), c.reply);
  }
  // The exit's groups name only P01 and P02, so the host's QD request in P03 is still there.
  EXPECT_FALSE(IsRequesting("P01", "QD", "127.0.0.30"));
  EXPECT_TRUE(IsRequesting("P03", "QD", "127.0.0.30"));

  // Repeated codes are answered once: the reply is that of the distinct codes, not a
  // reflection of the request's size.
  const std::string reply = *Udp(Request("QXKVSERVER", kAllowedMac, codes), "127.0.0.31");
  const std::string one = *Udp(Request("QXKVSERVER", kAllowedMac, "QD\001SA"), "127.0.0.31");
  EXPECT_EQ(reply, one);
  // No datagram is sent back for an exit, nor for separators alone.
  EXPECT_EQ(Udp("CEXIT\001" + groups, "127.0.0.31"), std::nullopt);
  EXPECT_EQ(Udp(separators), std::nullopt);
  // The hint request has 64 KiB of separators ahead of the pool id.
  HandleHintRequest(ctx, "{" + separators + "P01}");
  ExpectSound("after oversized input");
}

}  // namespace
}  // namespace kv::test
