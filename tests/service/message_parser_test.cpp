// The parsers of the workstation protocol, by tables of texts and what each must read as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/WireWords.h"
#include "service/MessageParser.h"

namespace kv::test {
namespace {

// Each case feeds ParseTcpMessage one text and names the exact message it must read as. The first
// character picks the command: '0' connect, '2' release, '4' link test, '5' password, 'C' exit,
// 'R' request and 'V' version. Empty text, or any other first character such as '1' or '3', reads
// as std::monostate.
TEST(MessageParser, TcpCommandsReadTheirFields) {
  // The expectation is the whole TcpMessage variant, so a case fails both when the wrong
  // alternative is chosen and when a field differs.
  struct Case {
    std::string text;
    TcpMessage expected;
  };
  // For 'R' the first and last characters are dropped before the fields are read. So
  // "RConnectS\001PC\001M\001QD\001SA" loses the final 'A', and "RQ" leaves nothing to read.
  const Case cases[] = {
      {.text = wire::ConnectCommand("QD", "P01", "AA-BB", "pw"),
       .expected = ConnectMessage{.code = "QD", .poolId = "P01", .mac = "AA-BB", .password = "pw"}},
      // Fields the text lacks read as empty; the fourth field is never read.
      {.text = "0QD", .expected = ConnectMessage{.code = "QD"}},
      {.text = "0QD\001P01\001M\001unused\001pw\001more",
       .expected = ConnectMessage{.code = "QD", .poolId = "P01", .mac = "M", .password = "pw"}},
      {.text = wire::ReleaseCommand("P01", "QD"),
       .expected = ReleaseMessage{.claim = {.code = "QD", .poolId = "P01"}}},
      // A release names its claim exactly, "}" and all.
      {.text = "2P}1\001Q}D",
       .expected = ReleaseMessage{.claim = {.code = "Q}D", .poolId = "P}1"}}},
      {.text = "4CLIENTTEST", .expected = LinkTestMessage{LinkTestMessage::Kind::kLinkTest}},
      {.text = "4SERVERTEST", .expected = LinkTestMessage{LinkTestMessage::Kind::kProbeAnswer}},
      {.text = "4SERVERTEST ", .expected = LinkTestMessage{LinkTestMessage::Kind::kOther}},
      {.text = "4", .expected = LinkTestMessage{LinkTestMessage::Kind::kOther}},
      {.text = wire::PasswordCommand("P02", "secret"),
       .expected = PasswordMessage{.poolId = "P02", .password = "secret"}},
      {.text = "C" + wire::ExitText(wire::ClaimGroup("QD", "P01") + wire::ClaimGroup("SA", "P02")),
       .expected = ExitMessage{{{.code = "QD", .poolId = "P01"}, {.code = "SA", .poolId = "P02"}}}},
      {.text = "CCEXIT", .expected = ExitMessage{}},
      {.text = "CEXIT", .expected = std::monostate{}},
      {.text = "CCEXIT\001", .expected = ExitMessage{}},
      {.text = "CCEXITS\001{QD\001P01}", .expected = std::monostate{}},
      {.text = "CXEXIT\001{QD\001P01}", .expected = std::monostate{}},
      {.text = "RQXKVSERVER\001PC\001M\001QD\001SA\002P01#",
       .expected = OfferRequest{.keyword = "QXKVSERVER",
                                .computerName = "PC",
                                .mac = "M",
                                .productCodes = {"QD", "SA"},
                                .excludedPools = "P01"}},
      // The last character goes whatever it is; without \002 nothing is excluded.
      {.text = "RConnectS\001PC\001M\001QD\001SA",
       .expected = OfferRequest{.keyword = "ConnectS",
                                .computerName = "PC",
                                .mac = "M",
                                .productCodes = {"QD", "S"}}},
      {.text = "RCLIENTTEST\001\001\001\002", .expected = OfferRequest{.keyword = "CLIENTTEST"}},
      // Only discovery, test and connection requests come as "R"; the check keyword does not.
      {.text = "RCLIENTYZSZ\001PC\001M\001QD\002#", .expected = std::monostate{}},
      {.text = "RQ", .expected = std::monostate{}},
      {.text = "V", .expected = VersionMessage{}},
      {.text = "Vanything", .expected = VersionMessage{}},
      {.text = "", .expected = std::monostate{}},
      {.text = "1QD", .expected = std::monostate{}},
      {.text = "3hint", .expected = std::monostate{}},
  };
  // SCOPED_TRACE prints the text with its control characters escaped, so a failing case shows
  // which of the many look-alike texts it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    // The variant is compared with == inside EXPECT_TRUE, so a failure reports the traced text
    // rather than printing the two messages.
    EXPECT_TRUE(ParseTcpMessage(c.text) == c.expected);
  }
}

// ClassifyDatagram goes only by the first field, up to \001. The discovery, test and check
// keywords all give kDiscovery, even as a bare keyword. The exit text gives kExit, and
// "CLIENTREFRESH" gives kKeepAlive whatever follows it. The match is case-sensitive, and the
// connect keyword gives kNone.
TEST(MessageParser, DatagramsAreKnownByTheirFirstField) {
  struct Case {
    std::string text;
    DatagramKind kind;
  };
  const Case cases[] = {
      {.text = wire::RequestText(wire::kDiscoveryKeyword, "PC", "M", "QD"),
       .kind = DatagramKind::kDiscovery},
      {.text = wire::RequestText(wire::kTestKeyword, "PC", "M", "QD"),
       .kind = DatagramKind::kDiscovery},
      {.text = wire::RequestText(wire::kCheckKeyword, "PC", "M", "QD"),
       .kind = DatagramKind::kDiscovery},
      {.text = "QXKVSERVER", .kind = DatagramKind::kDiscovery},
      // Connection requests come over TCP only.
      {.text = wire::RequestText(wire::kConnectKeyword, "PC", "M", "QD"),
       .kind = DatagramKind::kNone},
      {.text = wire::ExitText(wire::ClaimGroup("QD", "P01")), .kind = DatagramKind::kExit},
      {.text = "CLIENTREFRESH", .kind = DatagramKind::kKeepAlive},
      {.text = "CLIENTREFRESH\001x", .kind = DatagramKind::kKeepAlive},
      {.text = "clientrefresh", .kind = DatagramKind::kNone},
      {.text = "", .kind = DatagramKind::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(ClassifyDatagram(c.text), c.kind);
  }
  // ParseExitDatagram reads the claim groups that follow the exit keyword, here one group giving
  // code QD and pool P01.
  EXPECT_EQ(ParseExitDatagram(wire::ExitText(wire::ClaimGroup("QD", "P01"))),
            (ExitMessage{{{.code = "QD", .poolId = "P01"}}}));
}

// ParseOfferRequest takes keyword, computer name and MAC as \001 fields, then product codes up to
// \002 split on \001, then the whole remainder as excluded pools. Unlike the TCP 'R' form, no
// character is trimmed.
TEST(MessageParser, RequestsReadEveryFieldAndTheCodes) {
  struct Case {
    std::string text;
    OfferRequest expected;
  };
  const Case cases[] = {
      {.text = wire::RequestText("QXKVSERVER", "PC-1", "AA", "QD\001QS\001qd", "P01P02"),
       .expected = {.keyword = "QXKVSERVER",
                    .computerName = "PC-1",
                    .mac = "AA",
                    .productCodes = {"QD", "QS", "qd"},
                    .excludedPools = "P01P02"}},
      // Excluded pools are the rest of the text, a further \002 included.
      {.text = "K\001N\001M\001QD\002P01\002P02",
       .expected = {.keyword = "K",
                    .computerName = "N",
                    .mac = "M",
                    .productCodes = {"QD"},
                    .excludedPools = "P01\002P02"}},
      {.text = "K", .expected = {.keyword = "K"}},
      {.text = "K\001N\001M\001\002",
       .expected = {.keyword = "K", .computerName = "N", .mac = "M"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(ParseOfferRequest(c.text), c.expected);
  }
}

// A product code list split on \001 ends at the text's end, so a trailing \001 adds no code. A
// leading or doubled \001 does add an empty one: "\001QD" gives {"", "QD"}.
TEST(MessageParser, ProductCodesAndClaimGroupsSplitAsTheWorkstationsWriteThem) {
  struct CodesCase {
    std::string text;
    ProductCodes codes;
  };
  const CodesCase codeCases[] = {
      {.text = "", .codes = {}},
      {.text = "QD", .codes = {"QD"}},
      {.text = "QD\001", .codes = {"QD"}},
      {.text = "\001QD", .codes = {"", "QD"}},
      {.text = "QD\001\001SA", .codes = {"QD", "", "SA"}},
  };
  for (const CodesCase& c : codeCases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(ParseProductCodes(c.text), c.codes);
  }

  struct ClaimsCase {
    std::string text;
    std::vector<ClaimGroup> claims;
  };
  // Each claim group ends at "}" and its first character is dropped. Inside the group, code and
  // pool are its first two \001 fields. So "}}" gives two empty claims, and a stray "}" after a
  // full group adds one empty claim.
  const ClaimsCase claimCases[] = {
      {.text = "", .claims = {}},
      {.text = "{QD\001P01}", .claims = {{.code = "QD", .poolId = "P01"}}},
      {.text = "{QD\001P01}{SA\001P02}",
       .claims = {{.code = "QD", .poolId = "P01"}, {.code = "SA", .poolId = "P02"}}},
      // The first character stands for "{" whatever it is; a missing "}" ends at the text's end.
      {.text = "xQD\001P01", .claims = {{.code = "QD", .poolId = "P01"}}},
      // What follows a second \001 is ignored.
      {.text = "{QD\001P01\001junk}", .claims = {{.code = "QD", .poolId = "P01"}}},
      {.text = "{QD}", .claims = {{.code = "QD", .poolId = ""}}},
      {.text = "}}", .claims = {{}, {}}},
      {.text = "{QD\001P01}}", .claims = {{.code = "QD", .poolId = "P01"}, {}}},
  };
  for (const ClaimsCase& c : claimCases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(ParseClaimGroups(c.text), c.claims);
  }
}

// Reading starts after the first character; the text runs to \001 and the pool from there to "}".
// "{Hello}" has no \001, so the text keeps the "}" and the pool is empty. Anything after the
// pool's "}" is ignored.
TEST(MessageParser, HintRequestsReadTextAndPool) {
  struct Case {
    std::string text;
    HintRequest expected;
  };
  const Case cases[] = {
      {.text = "{Hello\001P01}", .expected = {.text = "Hello", .poolId = "P01"}},
      {.text = "{Hello\001P01", .expected = {.text = "Hello", .poolId = "P01"}},
      {.text = "{\001P01}rest", .expected = {.text = "", .poolId = "P01"}},
      {.text = "{Hello}", .expected = {.text = "Hello}", .poolId = ""}},
      {.text = "", .expected = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(ParseHintRequest(c.text), c.expected);
  }
}

}  // namespace
}  // namespace kv::test
