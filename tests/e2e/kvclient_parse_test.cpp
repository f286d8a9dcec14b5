// The readers and builders of kvclient: offer replies, product information, connect replies,
// the sorting of TCP reads, the texts a workstation sends, and the load mode's addresses.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/client/ClientMessages.h"
#include "app/client/LoopbackHosts.h"
#include "app/client/OfferReply.h"
#include "app/client/ProductInformation.h"

namespace kv::client {
namespace {

// Runs one offer reply through both accepted forms. In the header the fields after the keyword are
// the server name, the TCP port and the UDP port. Each "{QD...}" entry holds seven fields: the
// caption, the pool id, the product, the nodes, the number in use and the access state, in that
// order.
TEST(OfferReplyTest, ReadsHeaderAndEntriesOfBothForms) {
  const std::string entries =
      "{QD\001Caption 1\001P01\001Product\00120\0013\0010}"
      "{QD\001Other\001P02\001Product\0015\0010\0012}";
  // The same text is parsed bare and with a leading "R", so both forms must give identical
  // results.
  for (const std::string prefix : {"", "R"}) {
    SCOPED_TRACE(prefix);
    const auto reply =
        ParseOfferReply(prefix + "[QXCBroadCast\001HOST-1\0016000\0015000]" + entries);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->serverName, "HOST-1");
    EXPECT_EQ(reply->tcpPort, 6000);
    EXPECT_EQ(reply->udpPort, 5000);
    ASSERT_EQ(reply->entries.size(), 2u);
    EXPECT_EQ(reply->entries[0].caption, "Caption 1");
    // The counts are kept as strings, so "3" here is the sixth field of the first entry, taken
    // verbatim.
    EXPECT_EQ(reply->entries[0].inUse, "3");
    EXPECT_EQ(reply->entries[1].poolId, "P02");
    EXPECT_EQ(reply->entries[1].nodes, "5");
    // The raw state "2" of the second entry maps to this text. The first entry's "0" is not
    // checked here.
    EXPECT_EQ(AccessStateText(reply->entries[1].state), "MAC not admitted");
  }
}

TEST(OfferReplyTest, KeepsEmptyFieldsAndOddNames) {
  // An empty computer name (unreadable on the server) and a name holding "]" are both legal.
  const auto empty =
      ParseOfferReply("[QXCBroadCast\001\0016000\0015000]{QD\001\001P\001\001\001\0011}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->serverName, "");
  ASSERT_EQ(empty->entries.size(), 1u);
  EXPECT_EQ(empty->entries[0].caption, "");
  // The state is stored as the raw field text, not as a decoded value.
  EXPECT_EQ(empty->entries[0].state, "1");
  // The header cannot end at the first "]". Here the name is "A]B", the ports are 1 and 2, and
  // nothing follows the header, which yields an empty entry list rather than a failure.
  const auto odd = ParseOfferReply("[QXCBroadCast\001A]B\0011\0012]");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->serverName, "A]B");
  EXPECT_TRUE(odd->entries.empty());
}

// Each text must make ParseOfferReply return an empty result. These include a hint datagram, which
// is not an offer, a port above 65535, and entries with six or eight fields instead of seven.
TEST(OfferReplyTest, RejectsMalformedReplies) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {.name = "empty", .text = ""},
      {.name = "hint datagram", .text = "[SERVERHINT\001hello]"},
      {.name = "no closing bracket", .text = "[QXCBroadCast\001H\0016000\0015000"},
      {.name = "port not a number", .text = "[QXCBroadCast\001H\001six\0015000]"},
      {.name = "port too large", .text = "[QXCBroadCast\001H\00170000\0015000]"},
      {.name = "six fields", .text = "[QXCBroadCast\001H\0011\0012]{QD\001C\001P\001N\0011\0010}"},
      {.name = "eight fields",
       .text = "[QXCBroadCast\001H\0011\0012]{QD\001C\001P\001N\0011\0010\0010\001x}"},
      {.name = "no opening brace",
       .text = "[QXCBroadCast\001H\0011\0012]QD\001C\001P\001N\0011\0010\0010}"},
      {.name = "unclosed entry",
       .text = "[QXCBroadCast\001H\0011\0012]{QD\001C\001P\001N\0011\0010\0010"},
  };
  // SCOPED_TRACE names the failing case, because every case checks the same single expectation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseOfferReply(c.text));
  }
}

// After the five fixed fields, the sixth field packs two-character extension codes: "SH#B" gives
// "SH" and "#B". Each later field is one data set: its first two characters are the code and each
// further pair is a speciality, so "QATJZS" gives QA with TJ and ZS. An empty sixth field means no
// extensions.
TEST(ProductInformationTest, DecodesFieldsExtensionsAndDataSets) {
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> extensions;
    std::vector<std::string> dataSets;  // code followed by its specialities, space separated
  } cases[] = {
      {.name = "extensions and two data sets",
       .text = "{SA\001P02\001SN-2\001Mode\0010\001SH#B\001QATJZS\001SATJ}",
       .extensions = {"SH", "#B"},
       .dataSets = {"QA TJ ZS", "SA TJ"}},
      {.name = "no extensions",
       .text = "{SA\001P02\001SN-2\001Mode\0010\001\001QATJ}",
       .extensions = {},
       .dataSets = {"QA TJ"}},
      {.name = "no data sets",
       .text = "{SA\001P02\001SN-2\001Mode\0010\001SH}",
       .extensions = {"SH"},
       .dataSets = {}},
      {.name = "nothing but the fixed fields",
       .text = "{SA\001P02\001SN-2\001Mode\0010\001}",
       .extensions = {},
       .dataSets = {}},
      {.name = "data set without specialities",
       .text = "{SA\001P02\001SN-2\001Mode\0010\001\001QA}",
       .extensions = {},
       .dataSets = {"QA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto info = DecodeProductInformation(c.text);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->productCode, "SA");
    EXPECT_EQ(info->poolId, "P02");
    EXPECT_EQ(info->serial, "SN-2");
    EXPECT_EQ(info->modeName, "Mode");
    EXPECT_EQ(info->reserved, "0");
    EXPECT_EQ(info->extensions, c.extensions);
    // Flattens each decoded data set into "code spec spec" so that a whole case compares with one
    // EXPECT_EQ.
    std::vector<std::string> dataSets;
    for (const auto& dataSet : info->dataSets) {
      std::string line = dataSet.code;
      for (const auto& speciality : dataSet.specialities) line += " " + speciality;
      dataSets.push_back(line);
    }
    EXPECT_EQ(dataSets, c.dataSets);
  }
}

// Rejected texts include a missing brace at either end, empty braces, and five fixed fields
// without the separator that must follow the reserved field.
TEST(ProductInformationTest, RejectsTextsWithoutBracesOrFixedFields) {
  for (const std::string text : {"", "{}", "SA\001P\001S\001M\0010\001", "{SA\001P\001S\001M\0010}",
                                 "{SA\001P\001S\001M\0010\001"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DecodeProductInformation(text));
  }
}

// A reply starting "0\001" is a grant only when the rest decodes as product information. "50"
// signals a wrong password, and any text after it is taken as the pool id. "1CONNECTFAIL" is a
// refusal. Anything else, such as "51P01", is unexpected, and its pool id stays empty.
TEST(ConnectReplyTest, TellsTheOutcomes) {
  const struct {
    std::string text;
    ConnectOutcome outcome;
    std::string poolId;
  } cases[] = {
      {.text = "0\001{QD\001P01\001S\001M\0010\001}",
       .outcome = ConnectOutcome::kGranted,
       .poolId = ""},
      {.text = "50P01", .outcome = ConnectOutcome::kWrongPassword, .poolId = "P01"},
      {.text = "50", .outcome = ConnectOutcome::kWrongPassword, .poolId = ""},
      {.text = "1CONNECTFAIL", .outcome = ConnectOutcome::kRefused, .poolId = ""},
      {.text = "0\001not information", .outcome = ConnectOutcome::kUnexpected, .poolId = ""},
      {.text = "51P01", .outcome = ConnectOutcome::kUnexpected, .poolId = ""},
      {.text = "C1", .outcome = ConnectOutcome::kUnexpected, .poolId = ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const ConnectReply reply = ParseConnectReply(c.text);
    EXPECT_EQ(reply.outcome, c.outcome);
    EXPECT_EQ(reply.poolId, c.poolId);
    // Product information is present exactly when the outcome is a grant, including for a "0\001"
    // reply whose body fails to decode.
    EXPECT_EQ(reply.info.has_value(), c.outcome == ConnectOutcome::kGranted);
  }
}

// Each "4SERVERTEST" in a chunk counts as one probe, even when two arrive joined or one trails a
// reply, as in "V201401091008" followed by a probe. A "3" starts a hint that runs to the end of
// the chunk, so a bare "3" gives one empty hint. Other text is a reply, and an empty chunk yields
// nothing.
TEST(SortInboundTest, SeparatesProbesHintsAndReplies) {
  const struct {
    std::string chunk;
    int probes;
    std::vector<std::string> hints;
    std::vector<std::string> replies;
  } cases[] = {
      {.chunk = "C1", .probes = 0, .hints = {}, .replies = {"C1"}},
      {.chunk = "4SERVERTEST", .probes = 1, .hints = {}, .replies = {}},
      {.chunk = "4SERVERTEST4SERVERTEST", .probes = 2, .hints = {}, .replies = {}},
      {.chunk = "V2014010910084SERVERTEST", .probes = 1, .hints = {}, .replies = {"V201401091008"}},
      {.chunk = "4SERVERTEST3hello", .probes = 1, .hints = {"hello"}, .replies = {}},
      {.chunk = "3", .probes = 0, .hints = {""}, .replies = {}},
      {.chunk = "", .probes = 0, .hints = {}, .replies = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk);
    const InboundText sorted = SortInbound(c.chunk);
    EXPECT_EQ(sorted.probes, c.probes);
    EXPECT_EQ(sorted.hints, c.hints);
    EXPECT_EQ(sorted.replies, c.replies);
  }
}

// RequestText joins its parts with \001 and ends with \002, and a fifth argument follows that \002
// with its own \002. RequestCommand prefixes "R". ConnectCommand leaves an empty field before the
// password. ExitText lists ClaimGroup's "{code\001pool}" groups after "CEXIT\001", and the extra
// "C" is added by the test itself.
TEST(ClientMessagesTest, BuildsTheWorkstationTexts) {
  const struct {
    std::string built;
    std::string expected;
  } cases[] = {
      {.built = RequestText(kDiscoveryKeyword, "PC", "AA-BB",
                            JoinFields(std::vector<std::string>{"QD", "QS"})),
       .expected = "QXKVSERVER\001PC\001AA-BB\001QD\001QS\002"},
      {.built = RequestCommand(RequestText(kConnectKeyword, "PC", "M", "QD", "P01")),
       .expected = "RConnectS\001PC\001M\001QD\002P01\002"},
      {.built = ConnectCommand("QD", "P01", "M", "pw"), .expected = "0QD\001P01\001M\001\001pw"},
      {.built = ConnectCommand("QD", "P01", "M", ""), .expected = "0QD\001P01\001M\001\001"},
      {.built = ReleaseCommand("P01", "QD"), .expected = "2P01\001QD"},
      {.built = "C" + ExitText(ClaimGroup("QD", "P01") + ClaimGroup("QS", "P01")),
       .expected = "CCEXIT\001{QD\001P01}{QS\001P01}"},
      {.built = ExitText(""), .expected = "CEXIT\001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.built, c.expected);
  }
}

// Only "[SERVERHINT\001...]" with its closing bracket yields a hint, and the text between the
// separator and "]" may be empty.
TEST(ClientMessagesTest, ReadsHintDatagramsOnly) {
  EXPECT_EQ(ParseHintDatagram("[SERVERHINT\001Back at noon]"),
            std::optional<std::string>("Back at noon"));
  EXPECT_EQ(ParseHintDatagram("[SERVERHINT\001]"), std::optional<std::string>(""));
  EXPECT_FALSE(ParseHintDatagram("[QXCBroadCast\001H\0011\0012]"));
  EXPECT_FALSE(ParseHintDatagram("[SERVERHINT\001no end"));
}

TEST(LoopbackHostsTest, StepsOverNetworkAndBroadcastBytes) {
  const struct {
    const char* first;
    std::size_t index;
    const char* expected;
  } cases[] = {
      {.first = "127.0.0.2", .index = 0, .expected = "127.0.0.2"},
      {.first = "127.0.0.2", .index = 252, .expected = "127.0.0.254"},
      {.first = "127.0.0.2", .index = 253, .expected = "127.0.1.1"},
      {.first = "127.0.0.2", .index = 9999, .expected = "127.0.39.95"},
      {.first = "127.0.0.255", .index = 0, .expected = "127.0.1.1"},
      {.first = "127.0.0.0", .index = 1, .expected = "127.0.0.2"},
      {.first = "127.0.255.254", .index = 1, .expected = "127.1.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " + " + std::to_string(c.index));
    in_addr first{};
    // inet_pton returns 1 only for a valid dotted address, so a typo in a case fails here rather
    // than comparing garbage.
    ASSERT_EQ(inet_pton(AF_INET, c.first, &first), 1);
    const in_addr host = LoopbackHost(first, c.index);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &host, text, sizeof text);
    EXPECT_STREQ(text, c.expected);
  }
  in_addr address{};
  inet_pton(AF_INET, "127.0.1.2", &address);
  // The MAC is "02" followed by the four address bytes in upper-case hex. The computer name is
  // "LOAD-" followed by the address with its dots turned into dashes.
  EXPECT_EQ(SyntheticMac(address), "02-00-7F-00-01-02");
  EXPECT_EQ(SyntheticComputerName(address), "LOAD-127-0-1-2");
}

}  // namespace
}  // namespace kv::client
