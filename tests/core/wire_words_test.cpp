// The protocol's words as bytes on the wire. Everything else (the server, kvclient, the demo
// workstation, the fixtures) takes them from WireWords.h, so they are spelt out here, once, as
// the workstations in the field send and expect them.
#include <gtest/gtest.h>

#include <string>

#include "core/WireWords.h"

namespace kv {
namespace {

// Each case builds a word or message the way the rest of the code does, through WireWords.h, and
// compares it byte for byte with the literal the workstations use, so changing any constant or
// builder fails here.
TEST(WireWords, AreTheBytesOfTheProtocol) {
  struct Case {
    const char* name;
    // A std::string, so that string_view constants (wrapped in std::string) and builder results
    // compare alike.
    std::string built;
    // Fields are split by \001 and groups are closed by \002, written as escapes.
    std::string expected;
  };
  // Some cases show easily missed shapes. ConnectCommand leaves an empty field between the MAC and
  // the password ("AA-BB\001\001pw"). ReleaseCommand puts the pool before the keyword
  // ("2P01\001QD"). RequestCommand adds "R" in front and one more \002 at the end. ExitText joins
  // the ClaimGroup texts as they are, each in braces.
  const Case cases[] = {
      {.name = "discovery keyword",
       .built = std::string(wire::kDiscoveryKeyword),
       .expected = "QXKVSERVER"},
      {.name = "test keyword", .built = std::string(wire::kTestKeyword), .expected = "CLIENTTEST"},
      {.name = "check keyword",
       .built = std::string(wire::kCheckKeyword),
       .expected = "CLIENTYZSZ"},
      {.name = "connect keyword",
       .built = std::string(wire::kConnectKeyword),
       .expected = "ConnectS"},
      {.name = "refresh",
       .built = std::string(wire::kRefreshDatagram),
       .expected = "CLIENTREFRESH"},
      {.name = "accepted", .built = std::string(wire::kRequestAccepted), .expected = "C1"},
      {.name = "version reply",
       .built = std::string(wire::kVersionReply),
       .expected = "V201401091008"},
      {.name = "connect refused",
       .built = std::string(wire::kConnectRefused),
       .expected = "1CONNECTFAIL"},
      {.name = "link test reply",
       .built = std::string(wire::kLinkTestReply),
       .expected = "1CLIENTTEST"},
      {.name = "probe", .built = std::string(wire::kProbe), .expected = "4SERVERTEST"},
      {.name = "request text",
       .built = wire::RequestText(wire::kConnectKeyword, "PC-1", "AA-BB", "QD\001SA", "P02"),
       .expected = "ConnectS\001PC-1\001AA-BB\001QD\001SA\002P02"},
      {.name = "request command",
       .built = wire::RequestCommand("QXKVSERVER\001PC\001M\001QD\002"),
       .expected = "RQXKVSERVER\001PC\001M\001QD\002\002"},
      {.name = "connect command",
       .built = wire::ConnectCommand("QD", "P01", "AA-BB", "pw"),
       .expected = "0QD\001P01\001AA-BB\001\001pw"},
      {.name = "release command",
       .built = wire::ReleaseCommand("P01", "QD"),
       .expected = "2P01\001QD"},
      {.name = "exit text",
       .built = wire::ExitText(wire::ClaimGroup("QD", "P01") + wire::ClaimGroup("SA", "P02")),
       .expected = "CEXIT\001{QD\001P01}{SA\001P02}"},
      {.name = "password command",
       .built = wire::PasswordCommand("P03", "secret"),
       .expected = "5P03\001secret"},
      {.name = "hint datagram",
       .built = wire::HintDatagram("Hi"),
       .expected = "[SERVERHINT\001Hi]"},
      {.name = "hint text", .built = wire::HintText("Hi"), .expected = "3Hi"},
      {.name = "offer head",
       .built = std::string(wire::kOfferReplyStart),
       .expected = "[QXCBroadCast\001"},
  };
  for (const Case& c : cases) {
    // Names the failing case, since several expected strings differ only in control bytes.
    SCOPED_TRACE(c.name);
    // Comparing std::string checks the full length, so a missing or extra trailing \002 also
    // fails.
    EXPECT_EQ(c.built, c.expected);
  }
}

}  // namespace
}  // namespace kv
