/*
 * Drives the TCP command handler through the fixture's Tcp helper, which hands one text to the
 * handler on a fake connection and returns the reply; the first character picks the command ("V",
 * "4", "5", "R", "0", "2", "C"). The tests pin replies byte for byte, the password rule, the order
 * and content of offers, the request and link entries that ConnectS and connect leave in the
 * registry, and the per-source budgets that drop costly commands. Some tests call the helpers
 * beneath the handler directly: IsPasswordAccepted, BuildOfferList, AppendOffer and OfferLength,
 * CheckConnectRequest and WriteReplyInfo.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/protocol_fixture.h"
#include "service/MessageParser.h"
#include "service/OfferList.h"
#include "service/TcpCommands.h"

namespace kv::test {
namespace {

using TcpCommandsTest = ProtocolTest;

// One workstation address shared by most tests; tests that need more workstations use other
// 127.0.0.x addresses so their records stay apart.
const std::string kHost = "127.0.0.20";

// None of these commands may touch the registry, a hook or the connection. Lower-case letters,
// unknown letters and unmatched keywords all get an empty reply, and the version reply ignores
// whatever follows the "V".
TEST_F(TcpCommandsTest, AnswersStatelessCommandsByteForByte) {
  struct Case {
    std::string text;
    std::string reply;
  };
  // "4CLIENTTEST" is answered only when the keyword is the whole rest of the text, so a trailing
  // separator or lower case gets nothing. "5" replies "5", then 1 or 0, then the pool id: P01 and
  // unknown pools accept any password; P02's "secret" and P03's and OLD's "plain" must match
  // exactly, case and trailing space included. Release, exit and R texts with a wrong or wrongly
  // cased keyword get no reply.
  const Case cases[] = {
      {.text = "", .reply = ""},
      {.text = "X", .reply = ""},
      {.text = "v", .reply = ""},
      {.text = "V", .reply = "V201401091008"},
      {.text = "Vwhatever\001follows", .reply = "V201401091008"},
      {.text = "4CLIENTTEST", .reply = "1CLIENTTEST"},
      {.text = "4SERVERTEST", .reply = ""},
      {.text = "4CLIENTTEST\001", .reply = ""},
      {.text = "4clienttest", .reply = ""},
      {.text = "4", .reply = ""},
      {.text = "5P01\001anything", .reply = "51P01"},
      {.text = "5P01", .reply = "51P01"},
      {.text = "5P02\001secret", .reply = "51P02"},
      {.text = "5P02\001Secret", .reply = "50P02"},
      {.text = "5P02", .reply = "50P02"},
      {.text = "5P03\001plain", .reply = "51P03"},
      {.text = "5OLD\001plain", .reply = "51OLD"},
      {.text = "5OLD\001plain ", .reply = "50OLD"},
      {.text = "5NOPOOL\001x", .reply = "51NOPOOL"},
      {.text = "2P01\001QD", .reply = ""},
      {.text = "CNOTEXIT", .reply = ""},
      {.text = "CEXIT\001{QD\001P01}", .reply = ""},  // the keyword follows the letter
      {.text = "R", .reply = ""},
      {.text = "RX", .reply = ""},
      {.text = "R" + Request("QXKVSERVERX", kAllowedMac, "QD") + "#", .reply = ""},
      {.text = "R" + Request("connects", kAllowedMac, "QD") + "#", .reply = ""},
  };
  const auto connection = Connect(kHost);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Tcp(connection, c.text), c.reply);
  }
  // No page reload and nothing written: the replies above are the only output.
  EXPECT_TRUE(hooks.calls.empty());
  EXPECT_TRUE(connection->written.empty());
  EXPECT_EQ(registry.WorkstationList.Count(), 0);
}

// IsPasswordAccepted is checked on the configuration snapshot directly. A pool without a password
// accepts anything. Sending P02's stored value itself is refused, so the stored form is not what a
// workstation must send. "p03" with an empty password is refused because the lookup finds P03's
// password whatever the case of the id.
TEST_F(TcpCommandsTest, PasswordRuleAcceptsHashedClearAndMissingPasswords) {
  struct Case {
    std::string poolId;
    std::string password;
    bool accepted;
  };
  const Case cases[] = {
      {.poolId = "P01", .password = "", .accepted = true},
      {.poolId = "P01", .password = "x", .accepted = true},
      {.poolId = "P02", .password = "secret", .accepted = true},
      {.poolId = "P02", .password = "", .accepted = false},
      {.poolId = "P02", .password = "SECRET", .accepted = false},
      {.poolId = "P02",
       .password = std::string(Snapshot().ServerPassword("P02")),
       .accepted = false},
      {.poolId = "P03", .password = "plain", .accepted = true},
      {.poolId = "P03", .password = "Plain", .accepted = false},
      {.poolId = "p03", .password = "", .accepted = false},  // configuration keys ignore case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.poolId + "/" + c.password);
    EXPECT_EQ(IsPasswordAccepted(Snapshot(), c.poolId, c.password), c.accepted);
  }
}

// Entries are grouped by requested code in request order, and within one code by inventory order
// P01, P02, P03. Entry's sixth argument is the in-use count and the seventh a state character. A
// refused MAC drops the pool from a QXKVSERVER offer, but a CLIENTTEST lists it with state '2'. An
// offer with no entries gives no reply at all, not a bare header.
TEST_F(TcpCommandsTest, OffersPoolsInRequestedCodeOrderThenInventoryOrder) {
  struct Case {
    std::string name;
    std::string text;
    std::string reply;
  };
  const std::string p01qd = Entry("QD", "Alpha", "P01", "QingDan", "20", 0, '0');
  const std::string p02qd = Entry("QD", kBetaCaption, "P02", "QingDan", "10", 0, '1');
  const std::string p03qd = Entry("QD", "Gamma", "P03", "QingDan", "3", 0, '1');
  const std::string p02sa = Entry("SA", kBetaCaption, "P02", "ShenJi", "30", 0, '1');
  // "sa" matches P02's SA, yet the entry carries the code as the workstation wrote it. GJ exists
  // only in P03, which refuses kOtherMac, so even ConnectS gets no "C1" there.
  const Case cases[] = {
      {.name = "admitted MAC",
       .text = Request("QXKVSERVER", kAllowedMac, "QD"),
       .reply = "R" + Header() + p01qd + p02qd + p03qd},
      {.name = "refused MAC leaves the pool out",
       .text = Request("QXKVSERVER", kOtherMac, "QD"),
       .reply = "R" + Header() + p01qd + p02qd},
      {.name = "test request lists the refusing pool with state 2",
       .text = Request("CLIENTTEST", kOtherMac, "QD"),
       .reply =
           "R" + Header() + p01qd + p02qd + Entry("QD", "Gamma", "P03", "QingDan", "3", 0, '2')},
      {.name = "codes in request order, unknown code dropped",
       .text = Request("QXKVSERVER", kOtherMac, "SA\001ZZ\001QD"),
       .reply = "R" + Header() + p02sa + p01qd + p02qd},
      {.name = "code echoed as sent",
       .text = Request("QXKVSERVER", kOtherMac, "sa"),
       .reply = "R" + Header() + Entry("sa", kBetaCaption, "P02", "ShenJi", "30", 0, '1')},
      {.name = "excluded pools",
       .text = Request("QXKVSERVER", kAllowedMac, "QD", "P01P03"),
       .reply = "R" + Header() + p02qd},
      {.name = "every pool excluded",
       .text = Request("QXKVSERVER", kAllowedMac, "QD", "P01P02P03"),
       .reply = ""},
      {.name = "exclusion ignored by a test request",
       .text = Request("CLIENTTEST", kAllowedMac, "QD", "P01P02P03"),
       .reply = "R" + Header() + p01qd + p02qd + p03qd},
      {.name = "no codes", .text = Request("QXKVSERVER", kAllowedMac, ""), .reply = ""},
      {.name = "only a product no admitting pool has",
       .text = Request("QXKVSERVER", kOtherMac, "GJ"),
       .reply = ""},
      {.name = "ConnectS refused everywhere",
       .text = Request("ConnectS", kOtherMac, "GJ"),
       .reply = ""},
  };
  const auto connection = Connect(kHost);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hooks.Reset();
    // The "}" is there only to be dropped: the handler cuts the final character, whatever it is.
    EXPECT_EQ(Tcp(connection, "R" + c.text + "}"), c.reply);
    // One page reload for each non-empty reply and none otherwise.
    EXPECT_EQ(hooks.PageLoads(), c.reply.empty() ? 0 : 1);
  }
  // Offers alone never create a workstation record.
  EXPECT_EQ(registry.WorkstationList.Count(), 0);
}

// Traced: with nothing appended, the "1" of "P01" is cut, so the excluded text "P0" contains no
// full pool id and P01 offers QS. With "1" appended the exclusion stays "P01", and P01, the only
// pool with QS, is left out.
TEST_F(TcpCommandsTest, DropsTheFinalCharacterOfARequestWhateverItIs) {
  const auto connection = Connect(kHost);
  // The "1" of "P01" is the final character: "P0" excludes nothing.
  EXPECT_EQ(Tcp(connection, "R" + Request("QXKVSERVER", kOtherMac, "QS", "P01")),
            "R" + Header() + Entry("QS", "Alpha", "P01", "QingSuan", "5", 0, '0'));
  EXPECT_EQ(Tcp(connection, "R" + Request("QXKVSERVER", kOtherMac, "QS", "P01") + "1"), "");
  // Without a \002 the final character is cut from the codes.
  const std::string noExclusion = "RQXKVSERVER\001PC-1\001" + std::string(kOtherMac) + "\001QS";
  // With no \002, the cut falls on the codes: "QS" becomes "Q", which no pool offers.
  EXPECT_EQ(Tcp(connection, noExclusion), "");
  EXPECT_EQ(Tcp(connection, noExclusion + "#"),
            "R" + Header() + Entry("QS", "Alpha", "P01", "QingSuan", "5", 0, '0'));
}

// Exclusion asks whether a pool's id occurs anywhere in the excluded text, so "P0" is excluded by
// "P01P02" though never listed there. CLIENTTEST ignores exclusion and lists P0 last, since it was
// added last to the inventory. A ConnectS with the same exclusion is still accepted.
TEST_F(TcpCommandsTest, ExcludedPoolsAreASubstringTestSkippedForTestRequests) {
  AddPool("P0", "Zero", {{"QD", "QingDan", "7"}});
  const auto connection = Connect(kHost);
  const std::string zero = Entry("QD", "Zero", "P0", "QingDan", "7", 0, '0');
  const std::string p03 = Entry("QD", "Gamma", "P03", "QingDan", "3", 0, '1');
  EXPECT_EQ(Tcp(connection, "R" + Request("QXKVSERVER", kAllowedMac, "QD", "P01P02") + "#"),
            "R" + Header() + p03);
  const std::string all =
      Tcp(connection, "R" + Request("CLIENTTEST", kAllowedMac, "QD", "P01P02") + "#");
  EXPECT_EQ(all.substr(all.size() - zero.size()), zero);
  EXPECT_EQ(Tcp(connection, "R" + Request("ConnectS", kAllowedMac, "QD", "P01P02") + "#"), "C1");
}

// ConnectS answers "C1", and the request goes into every pool that has a requested code, excluded
// or not.
TEST_F(TcpCommandsTest, ConnectSEntersRequestsInEveryAdmittingPool) {
  const auto connection = Connect(kHost);
  // P01 is excluded from the offer, but the request goes to every pool that has the product.
  EXPECT_EQ(Tcp(connection, "R" + Request("ConnectS", kAllowedMac, "QD\001SA", "P01") + "#"), "C1");
  EXPECT_EQ(hooks.PageLoads(), 1);
  for (const char* pool : {"P01", "P02", "P03"}) {
    SCOPED_TRACE(pool);
    EXPECT_TRUE(IsRequesting(pool, "QD", kHost));
    EXPECT_EQ(Claims(kHost, pool, "QD"), 1);
  }
  EXPECT_TRUE(IsRequesting("P02", "SA", kHost));
  // The record keeps the request's host name and MAC. The UDP port is stored both on the record
  // and on each request entry.
  const WorkstationRecord* record = registry.WorkstationList.Find(kHost);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->HostName, "PC-1");
  EXPECT_EQ(record->MAC, kAllowedMac);
  EXPECT_EQ(record->UDPPort, 6000);
  EXPECT_EQ(Product("P01", "QD").PendingList.Find(kHost)->UDPPort, 6000);
  // The in-use count of the offer counts the request entries.
  EXPECT_EQ(Tcp(connection, "R" + Request("QXKVSERVER", kOtherMac, "QS\001SA") + "#"),
            "R" + Header() + Entry("QS", "Alpha", "P01", "QingSuan", "5", 0, '0') +
                Entry("SA", kBetaCaption, "P02", "ShenJi", "30", 1, '1'));
}

// The host name is cut to at most 255 bytes without splitting a double-byte character. Traced: 254
// 'N' plus one two-byte character is 256 bytes, so the character is dropped and 254 bytes stay.
// For 200 such characters (400 bytes), 127 characters fill 254 bytes and a 128th would end at 256.
TEST_F(TcpCommandsTest, ALongComputerNameIsKeptTo255Bytes) {
  const std::string gbkCharacter = "\xd7\xd6";  // one double-byte character
  const struct {
    const char* name;
    std::string sent;
    std::string kept;
  } cases[] = {
      {.name = "60,000 bytes", .sent = std::string(60000, 'N'), .kept = std::string(255, 'N')},
      {.name = "255 bytes", .sent = std::string(255, 'N'), .kept = std::string(255, 'N')},
      // 254 bytes and a double-byte character: the character would straddle the cut.
      {.name = "a character across the cut",
       .sent = std::string(254, 'N') + gbkCharacter,
       .kept = std::string(254, 'N')},
      {.name = "double-byte characters",
       .sent =
           [&] {
             std::string name;
             for (int i = 0; i < 200; ++i) name += gbkCharacter;
             return name;
           }(),
       .kept =
           [&] {
             std::string name;
             for (int i = 0; i < 127; ++i) name += gbkCharacter;
             return name;
           }()},
  };
  // Each case connects from a new address (.40 to .43), so no case finds the record of an earlier
  // one.
  int station = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ip = "127.0.0." + std::to_string(station++);
    const auto connection = Connect(ip);
    const std::string request = wire::RequestText("ConnectS", c.sent, kAllowedMac, "QD", "");
    EXPECT_EQ(Tcp(connection, "R" + request + "#"), "C1");
    const WorkstationRecord* record = registry.WorkstationList.Find(ip);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->HostName, c.kept);
    // Only the host name is shortened; the MAC is kept exactly as sent.
    EXPECT_EQ(record->MAC, kAllowedMac);  // a lookup key: as sent
  }
}

TEST_F(TcpCommandsTest, ACodeOfferedByThreePoolsIsGivenThreeTimesToTheRegistry) {
  const auto connection = Connect(kHost);
  ConnectHost(connection, "P01", "QD");
  ASSERT_TRUE(IsLinked("P01", "QD", kHost));
  ASSERT_EQ(Claims(kHost, "P01", "QD"), 1);
  // Offered by P01, P02 and P03: "QD" three times. A linked host gains a claim per listing; the
  // pools where it is still requesting gain nothing.
  EXPECT_EQ(Tcp(connection, "R" + Request("ConnectS", kAllowedMac, "QD") + "#"), "C1");
  // The one claim from ConnectHost plus one per listing of QD (three) gives 4.
  EXPECT_EQ(Claims(kHost, "P01", "QD"), 4);
  EXPECT_EQ(Claims(kHost, "P02", "QD"), 1);
  EXPECT_EQ(Claims(kHost, "P03", "QD"), 1);
}

// A connect is "0" followed by code, pool, MAC, an unused field and the password, separated by
// \001. A host with neither a request nor a link for that product in that pool gets
// "1CONNECTFAIL", even with the right password. A wrong or missing password is answered "50" plus
// the pool, ahead of a MAC refusal. A grant replies "0\001" plus the product's InfoText, or a bare
// "0" when the code's case differs from the stored one.
TEST_F(TcpCommandsTest, ConnectChecksPasswordThenMacThenRequest) {
  struct Case {
    std::string name;
    std::string text;
    std::string reply;
  };
  const std::string granted01 = "0\001" + Product("P01", "QD").InfoText;
  const std::string granted02 = "0\001" + Product("P02", "QD").InfoText;
  const std::string mac(kAllowedMac);
  const Case cases[] = {
      {.name = "never asked", .text = "0QS\001P01\001" + mac + "\001\001", .reply = "1CONNECTFAIL"},
      {.name = "never asked, right password",
       .text = "0SA\001P02\001" + mac + "\001\001secret",
       .reply = "1CONNECTFAIL"},
      {.name = "wrong password beats refused MAC",
       .text = "0QD\001P03\001" + std::string(kOtherMac) + "\001\001x",
       .reply = "50P03"},
      {.name = "right password, refused MAC",
       .text = "0QD\001P03\001" + std::string(kOtherMac) + "\001\001plain",
       .reply = "1CONNECTFAIL"},
      {.name = "no password field, pool with password",
       .text = "0QD\001P02\001" + mac,
       .reply = "50P02"},
      {.name = "no password field, pool without",
       .text = "0QD\001P01\001" + mac,
       .reply = granted01},
      {.name = "granted again",
       .text = "0QD\001P01\001" + mac + "\001x\001any",
       .reply = granted01},
      {.name = "hash password",
       .text = "0QD\001P02\001" + mac + "\001\001secret",
       .reply = granted02},
      {.name = "clear password",
       .text = "0QD\001P03\001" + mac + "\001\001plain",
       .reply = "0\001" + Product("P03", "QD").InfoText},
      {.name = "unknown pool",
       .text = "0QD\001P09\001" + mac + "\001\001",
       .reply = "1CONNECTFAIL"},
      {.name = "product the pool lacks",
       .text = "0SA\001P01\001" + mac + "\001\001",
       .reply = "1CONNECTFAIL"},
      {.name = "code in other case: granted, no information",
       .text = "0qd\001P01\001" + mac,
       .reply = "0"},
  };
  const auto connection = Connect(kHost);
  // ConnectS first, so each pool holds a QD request that a connect can turn into a link.
  ASSERT_EQ(Tcp(connection, "R" + Request("ConnectS", kAllowedMac, "QD") + "#"), "C1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hooks.Reset();
    EXPECT_EQ(Tcp(connection, c.text), c.reply);
    // Every connect, refused or granted, reloads the page exactly once.
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"LoadCurPageInfo"});
  }
  for (const char* pool : {"P01", "P02", "P03"}) {
    SCOPED_TRACE(pool);
    EXPECT_TRUE(IsLinked(pool, "QD", kHost));
    EXPECT_FALSE(IsRequesting(pool, "QD", kHost));
  }
  const ConnectionContext* context =
      registry.WorkstationList.Find(kHost)->ContextList.Find(connection->Peer().Key());
  ASSERT_NE(context, nullptr);
  // Three holds, one per linked pool: granting the same link again adds none.
  EXPECT_EQ(context->Holds.Count(), 3);
}

// P03's GJ has 1 node. With [Seats] Enforce=1 a second workstation is refused as the other
// refusals are; the one already connected is never refused. Without it both are granted.
TEST_F(TcpCommandsTest, EnforcedSeatsRefuseAConnectBeyondTheNodeCount) {
  // P03's GJ has a node count of 1, so only one workstation fits when seats are enforced.
  struct Case {
    const char* name;
    const char* seats;   // the [Seats] section
    std::string second;  // the reply to the second workstation
    std::vector<std::string> refusals;
  };
  const std::string granted = "0\001" + Product("P03", "GJ").InfoText;
  const Case cases[] = {
      {.name = "not enforced", .seats = "", .second = granted, .refusals = {}},
      {.name = "enforce off", .seats = "[Seats]\nEnforce=0\n", .second = granted, .refusals = {}},
      {.name = "enforced",
       .seats = "[Seats]\nEnforce=1\n",
       .second = "1CONNECTFAIL",
       .refusals = {"no-free-seat"}},
  };
  const std::string connect = "0GJ\001P03\001" + std::string(kAllowedMac) + "\001\001plain";
  int host = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The configuration is rewritten for each case, with the case's [Seats] section added after
    // the fixture's own text.
    Home().WriteConfig(configText + c.seats);
    // Fresh addresses (.31 to .36), so each case starts with no earlier request or seat.
    const auto first = Connect("127.0.0." + std::to_string(++host));
    const auto second = Connect("127.0.0." + std::to_string(++host));
    for (const auto& link : {first, second}) {
      ASSERT_EQ(Tcp(link, "R" + Request("ConnectS", kAllowedMac, "GJ") + "#"), "C1");
    }
    hooks.Reset();
    EXPECT_EQ(Tcp(first, connect), granted);
    EXPECT_EQ(Tcp(second, connect), c.second);
    // The first workstation already holds the seat, so the node limit does not count against it.
    EXPECT_EQ(Tcp(first, connect), granted);  // already connected: never refused
    EXPECT_EQ(hooks.refusals, c.refusals);
    // The second workstation is linked exactly when no refusal was recorded.
    EXPECT_EQ(IsLinked("P03", "GJ", second->Peer().addr), c.refusals.empty());
    // The next case begins with the product free.
    for (const auto& link : {first, second}) registry.ConnectionLost(link->Peer());
    ASSERT_EQ(Product("P03", "GJ").SeatList.Count(), 0);
  }
}

// Release ("2", pool, \001, code) removes the link and its claim, and the connection context goes
// once it holds nothing. The record stays because of the requests pending in P02 and P03. Release
// sends no reply and writes nothing.
TEST_F(TcpCommandsTest, ReleaseDropsTheLinkAndTheConnectionContext) {
  const auto connection = Connect(kHost);
  ConnectHost(connection, "P01", "QD");
  EXPECT_EQ(Tcp(connection, "2P01\001QD"), "");
  EXPECT_FALSE(IsLinked("P01", "QD", kHost));
  EXPECT_EQ(Claims(kHost, "P01", "QD"), 0);
  const WorkstationRecord* record = registry.WorkstationList.Find(kHost);
  ASSERT_NE(record, nullptr);  // the pending requests in P02 and P03 keep it
  EXPECT_EQ(record->ContextList.Count(), 0);
  EXPECT_TRUE(connection->written.empty());
}

// The exit groups {QD P01} and {QD P02} remove only request entries: P01's link stays, P02's
// request goes, and P03, not named, keeps its request. A bare "CCEXIT" removes nothing, yet still
// reloads the page once and raises one change signal.
TEST_F(TcpCommandsTest, ExitRemovesRequestsAndReloadsThePage) {
  const auto connection = Connect(kHost);
  ConnectHost(connection, "P01", "QD");
  hooks.Reset();
  EXPECT_EQ(Tcp(connection, "CCEXIT\001{QD\001P01}{QD\001P02}"), "");
  EXPECT_EQ(hooks.calls, std::vector<std::string>{"LoadCurPageInfo"});
  EXPECT_TRUE(IsLinked("P01", "QD", kHost));  // linked entries stay
  EXPECT_FALSE(IsRequesting("P02", "QD", kHost));
  EXPECT_TRUE(IsRequesting("P03", "QD", kHost));

  hooks.Reset();
  const int signals = changeSignals;
  EXPECT_EQ(Tcp(connection, "CCEXIT"), "");
  EXPECT_EQ(hooks.PageLoads(), 1);
  EXPECT_EQ(changeSignals, signals + 1);
  EXPECT_TRUE(IsRequesting("P03", "QD", kHost));
}

// "4SERVERTEST" on a connection is taken as the answer to a probe, so it marks that connection's
// context online without replying.
TEST_F(TcpCommandsTest, ServerTestAnswerMarksTheConnectionOnline) {
  const auto connection = Connect(kHost);
  ConnectHost(connection, "P01", "QD");
  ConnectionContext* context =
      registry.WorkstationList.Find(kHost)->ContextList.Find(connection->Peer().Key());
  ASSERT_NE(context, nullptr);
  context->IsOnline = false;
  EXPECT_EQ(Tcp(connection, "4SERVERTEST"), "");
  EXPECT_TRUE(context->IsOnline);
}

// BuildOfferList rewrites the codes in place, one per offer entry: {"QD","ZZ","SA","qs"} becomes
// {"QD","QD","SA","qs"}. QD is listed for both P01 and P02, and ZZ, which no pool has, is dropped.
// The "EMPTY" key, appended without a record, is skipped. P01's in-use count of 1 comes from the
// seat added for 127.0.0.99.
TEST_F(TcpCommandsTest, OfferListRewritesTheCodesAndSkipsEmptySlots) {
  pools.PoolList.AppendKey("EMPTY");
  Product("P01", "QD").SeatList.Append("127.0.0.99", std::make_unique<WorkstationEntry>());
  ProductCodes codes = {"QD", "ZZ", "SA", "qs"};
  std::string offer = "stale";
  BuildOfferList(ctx, Snapshot(), kHost, kOtherMac, codes, false, "", offer);
  EXPECT_EQ(codes, (ProductCodes{"QD", "QD", "SA", "qs"}));
  EXPECT_EQ(offer, Entry("QD", "Alpha", "P01", "QingDan", "20", 1, '0') +
                       Entry("QD", kBetaCaption, "P02", "QingDan", "10", 0, '1') +
                       Entry("SA", kBetaCaption, "P02", "ShenJi", "30", 0, '1') +
                       Entry("qs", "Alpha", "P01", "QingSuan", "5", 0, '0'));
  codes = {"ZZ"};
  // With no matching code, the codes are emptied and the offer is cleared: its earlier text is
  // replaced, not appended to.
  BuildOfferList(ctx, Snapshot(), kHost, kOtherMac, codes, false, "", offer);
  EXPECT_TRUE(codes.empty());
  EXPECT_EQ(offer, "");
}

// A connection request's offer is only weighed: the weight must be the length of the offer a
// discovery would be sent, and the codes handed on the same, or the budget and the claims drift.
TEST_F(TcpCommandsTest, AWeighedOfferHasTheLengthAndCodesOfTheWrittenOne) {
  // Eleven seats in use: an in-use count of two digits.
  for (int i = 0; i < 11; ++i) {
    Product("P01", "QD")
        .SeatList.Append("127.0.1." + std::to_string(i), std::make_unique<WorkstationEntry>());
  }
  const std::string requests[] = {
      Request("QXKVSERVER", kAllowedMac, "QD"),
      Request("QXKVSERVER", kOtherMac, "QD\001ZZ\001SA\001qs\001QD"),
      Request("CLIENTTEST", kOtherMac, "QD\001SA", "P01P02"),
      Request("ConnectS", kAllowedMac, "QD\001SA", "P01"),
      Request("ConnectS", kOtherMac, "GJ"),
      Request("ConnectS", kAllowedMac, ""),
  };
  for (const std::string& text : requests) {
    SCOPED_TRACE(text);
    OfferRequest written = ParseOfferRequest(text);
    OfferRequest weighed = written;
    std::string offer = "R";
    // AppendOffer returns the length it added after the "R" already in offer, hence size() - 1.
    const std::size_t length = AppendOffer(ctx, Snapshot(), written, offer);
    EXPECT_EQ(length, offer.size() - 1);
    // OfferLength works on a separate copy and must give the same length and leave the same codes,
    // also for requests whose offer is empty.
    EXPECT_EQ(OfferLength(ctx, Snapshot(), weighed), length);
    EXPECT_EQ(weighed.productCodes, written.productCodes);
  }
}

// CheckConnectRequest gives 0 when the host has a request or a linked entry for the product in
// that pool, and 1 otherwise. The code is matched in any case ("sa" gives 0), but the pool id here
// is not ("p02" gives 1). P03 refuses kOtherMac even though the host holds a linked entry there.
TEST_F(TcpCommandsTest, ConnectDecisionNeedsARequestOrLinkedEntry) {
  Product("P02", "SA").PendingList.Append(kHost, std::make_unique<WorkstationEntry>());
  Product("P03", "QD").SeatList.Append(kHost, std::make_unique<WorkstationEntry>());
  struct Case {
    std::string code;
    std::string poolId;
    std::string mac;
    int result;
  };
  const Case cases[] = {
      {.code = "SA", .poolId = "P02", .mac = "", .result = 0},
      {.code = "sa", .poolId = "P02", .mac = "", .result = 0},
      {.code = "SA", .poolId = "p02", .mac = "", .result = 1},
      {.code = "QD", .poolId = "P02", .mac = "", .result = 1},
      {.code = "QD", .poolId = "P03", .mac = std::string(kAllowedMac), .result = 0},
      {.code = "QD", .poolId = "P03", .mac = std::string(kOtherMac), .result = 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + "/" + c.poolId + "/" + c.mac);
    EXPECT_EQ(CheckConnectRequest(ctx, Snapshot(), c.code, c.poolId, kHost, c.mac), c.result);
  }
  std::string info = "kept";
  // A result of 1 leaves the info text untouched rather than clearing it.
  WriteReplyInfo(ctx, 1, "SA", "P02", info);
  EXPECT_EQ(info, "kept");
}

// Repeated codes are answered once: a reply is never longer than the reply to the distinct
// codes, whatever the workstation repeats.
TEST_F(TcpCommandsTest, RepeatedCodesAreAnsweredOnce) {
  // 2000 repetitions of QD, qd, SA and ZZ, then a final QD, must get exactly the reply for
  // "QD\001SA": case variants and duplicates fold into one entry, and ZZ adds nothing.
  auto connection = Connect(kHost);
  const std::string distinct =
      Tcp(connection, "R" + Request("QXKVSERVER", kAllowedMac, "QD\001SA") + "#");
  ASSERT_FALSE(distinct.empty());
  std::string repeated;
  for (int i = 0; i < 2000; ++i) repeated += "QD\001qd\001SA\001ZZ\001";
  EXPECT_EQ(Tcp(connection, "R" + Request("QXKVSERVER", kAllowedMac, repeated + "QD") + "#"),
            distinct);

  // The codes handed to the registry are those of the distinct offer, so one request makes one
  // claim per pool offering a code.
  ASSERT_EQ(Tcp(connection, "R" + Request("ConnectS", kAllowedMac, repeated + "QD") + "#"), "C1");
  // One claim each for the same request: the folding also holds for the codes handed to the
  // registry.
  EXPECT_EQ(Claims(kHost, "P01", "QD"), 1);
  EXPECT_EQ(Claims(kHost, "P02", "SA"), 1);
}

// Wrong guesses against a hashed password cost a slow hash each: beyond its budget a source's
// password commands are dropped unanswered, while other workstations are answered as before
// and the source is heard again once its budget has refilled.
TEST_F(TcpCommandsTest, PasswordGuessesBeyondTheBudgetOfTheirSourceAreDropped) {
  // Budgets are kept per source address. The guesser spends its whole burst on wrong P02 guesses,
  // each still answered "50P02". After that, both the right password and a connect carrying P02's
  // password are dropped with no reply. P03's clear password needs no hash, so it is still
  // answered. The other host is answered as before, and one second later the guesser is heard
  // again.
  auto guesser = Connect(kHost);
  auto other = Connect("127.0.0.21");
  const int burst = static_cast<int>(SourceBudgets::kPasswordLimits.burst);
  for (int i = 0; i < burst; ++i) {
    ASSERT_EQ(Tcp(guesser, "5P02\001guess" + std::to_string(i)), "50P02") << i;
  }
  EXPECT_EQ(Tcp(guesser, "5P02\001secret"), "");
  EXPECT_EQ(Tcp(guesser, "0SA\001P02\001" + std::string(kAllowedMac) + "\001\001secret"), "");
  EXPECT_EQ(Tcp(guesser, "5P03\001plain"), "51P03");  // no hash to pay for
  EXPECT_EQ(Tcp(other, "5P02\001secret"), "51P02");
  EXPECT_EQ(Tcp(other, "5P02\001wrong"), "50P02");

  clock.Advance(std::chrono::seconds(1));
  EXPECT_EQ(Tcp(guesser, "5P02\001secret"), "51P02");
}

TEST_F(TcpCommandsTest, DiscoveryBeyondTheBudgetOfItsSourceIsDropped) {
  auto flooder = Connect(kHost);
  auto other = Connect("127.0.0.21");
  const std::string request = "R" + Request("QXKVSERVER", kAllowedMac, "QD") + "#";
  const std::string reply = Tcp(flooder, request);
  ASSERT_FALSE(reply.empty());
  int answered = 1;
  while (answered < 100000 && !Tcp(flooder, request).empty()) ++answered;
  // The test asks only that at least half the discovery burst is answered before drops begin and
  // that the flood ends before the cap.
  EXPECT_GE(answered, static_cast<int>(SourceBudgets::kDiscoveryLimits.burst) / 2);
  EXPECT_LT(answered, 100000);
  // The other host's reply is unchanged, and after a second the flooder gets the full reply again.
  EXPECT_EQ(Tcp(other, request), reply);
  clock.Advance(std::chrono::seconds(1));
  EXPECT_EQ(Tcp(flooder, request), reply);
}

}  // namespace
}  // namespace kv::test
