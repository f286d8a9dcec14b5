// Requests, connects and releases: AddRequests, ConfirmSeat, ReleaseClaims.
#include <chrono>

#include "model/registry_fixture.h"
#include "service/MessageParser.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// With no pool id, one request reaches both P01 and P02, which hold QD; the host gets one claim
// per pool, in pool order, and the entry keeps the sender's MAC and the request time.
TEST_F(RegistryTest, RequestIsMadeInEveryPoolThatHasTheProduct) {
  Ask(kIp, "QD");

  EXPECT_THAT(Requesting("P01", "QD"), ElementsAre(kIp));
  EXPECT_THAT(Requesting("P02", "QD"), ElementsAre(kIp));
  EXPECT_THAT(Claims(kIp), ElementsAre("P01/QD", "P02/QD"));
  const WorkstationRecord& record = *Record(kIp);
  EXPECT_EQ(record.HostName, "PC-192.168.1.20");
  EXPECT_EQ(record.UDPPort, 6000);
  EXPECT_EQ(record.ClaimList.ObjectAt(0)->ProductName, "Name QD");
  const WorkstationEntry& entry = *Product("P02", "QD").PendingList.ObjectAt(0);
  EXPECT_EQ(entry.MAC, kMac);
  EXPECT_EQ(entry.OnlineTime, clock.Now());
  EXPECT_EQ(signals, 0);  // the caller signals
  ExpectSound();
}

TEST_F(RegistryTest, RequestThatMakesNoEntryStoresNothing) {
  // P01 and P02 each allow one MAC, so the "MAC refused" case, which sends a different MAC, is
  // turned away by both pools that hold QD.
  WriteMacLists(
      {{"P01", {{"MAC_1", "AA-BB-CC-DD-EE-FF"}}}, {"P02", {{"MAC_1", "AA-BB-CC-DD-EE-FF"}}}});
  const struct {
    const char* name;
    std::string codes;
    std::string poolId;
    std::string mac;
  } cases[] = {
      {.name = "unknown product", .codes = "ZZ", .poolId = "", .mac = kMac},
      {.name = "no codes", .codes = "", .poolId = "", .mac = kMac},
      {.name = "empty codes", .codes = kSep + kSep, .poolId = "", .mac = kMac},
      {.name = "MAC refused", .codes = "QD", .poolId = "", .mac = "AA-BB-CC-DD-EE-00"},
      {.name = "unknown pool", .codes = "QD", .poolId = "P09", .mac = kMac},
      {.name = "pool id compared exactly", .codes = "QD", .poolId = "p01", .mac = kMac},
      {.name = "stored id not trimmed", .codes = "QS", .poolId = "P03", .mac = kMac},
  };
  // Each case is a request that should create no pending entry: an unknown code, only separators,
  // a refused MAC, or a pool id that matches no stored id exactly. "p01" fails on case, and "P03"
  // fails against the stored "P03 ".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ask(kIp, c.codes, c.poolId, c.mac);
    // A request that leaves no pending entry must not leave a record behind either.
    EXPECT_EQ(Record(kIp), nullptr);
    EXPECT_THAT(Requesting("P01", "QD"), IsEmpty());
    EXPECT_THAT(Requesting("P02", "QD"), IsEmpty());
    // The stored pool id keeps its trailing space, so lookups must use "P03 ".
    EXPECT_THAT(Requesting("P03 ", "QS"), IsEmpty());
  }
}

TEST_F(RegistryTest, PoolIdAndAllowListChooseThePools) {
  // Only P01 has an allow list, and kMac is not on it. The first host's QD and SA therefore go to
  // P02 only, and QS to P03 only. The second host, whose MAC is allowed, names "P03 " exactly and
  // gets that pool alone.
  WriteMacLists({{"P01", {{"MAC_1", "11-22-33-44-55-66"}}}});
  Ask(kIp, "QD" + kSep + "QS" + kSep + "SA", "", kMac);  // P01 refuses the MAC
  Ask("192.168.1.21", "QS", "P03 ", "11-22-33-44-55-66");

  // Claims follow the order of codes in the request, then pool order within each code.
  EXPECT_THAT(Claims(kIp), ElementsAre("P02/QD", "P03 /QS", "P02/SA"));
  EXPECT_THAT(Requesting("P03 ", "QS"), ElementsAre(kIp, "192.168.1.21"));
  EXPECT_THAT(Claims("192.168.1.21"), ElementsAre("P03 /QS"));
  ExpectSound();
}

TEST_F(RegistryTest, PendingRequestIsNotRepeatedAndLinkedHostGainsOnlyAClaim) {
  auto connection = Connect(kIp, 50001);
  Link(connection, "P01", "QD");  // linked in P01, pending in nothing else

  Ask(kIp, "QD");  // P01: linked, claim only; P02: new request
  Ask(kIp, "QD");  // P01: linked, claim only; P02: pending, nothing

  // Link gives the first P01/QD. The first Ask adds P01/QD, a claim only because the host is
  // seated, and P02/QD with a new request. The second Ask adds only P01/QD, since P02 already
  // holds a pending entry.
  EXPECT_THAT(Claims(kIp), ElementsAre("P01/QD", "P01/QD", "P02/QD", "P01/QD"));
  EXPECT_THAT(Requesting("P01", "QD"), IsEmpty());
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kIp));
  EXPECT_THAT(Requesting("P02", "QD"), ElementsAre(kIp));
  ExpectSound();
}

TEST_F(RegistryTest, ProductCodeIsLookedUpIgnoringCaseAndClaimedAsSent) {
  // The code is found in the product list ignoring case, but the claim keeps "qd" as it was sent.
  Ask(kIp, "qd", "P01");
  EXPECT_THAT(Requesting("P01", "QD"), ElementsAre(kIp));
  EXPECT_THAT(Claims(kIp), ElementsAre("P01/qd"));
}

TEST_F(RegistryTest, ConfirmMovesTheRequestEntryUnchanged) {
  Ask(kIp, "QD");
  const WorkstationEntry* requested = Product("P01", "QD").PendingList.ObjectAt(0);
  const TimePoint requestTime = clock.Now();
  clock.Advance(std::chrono::seconds(5));
  auto connection = Connect(kIp, 50001);

  // Confirming in P01 moves the host's pending entry to that pool's seat list. The same object is
  // moved, so its OnlineTime stays at the request time even though the clock advanced 5 seconds.
  Confirm(connection, "P01", "QD");

  EXPECT_THAT(Requesting("P01", "QD"), IsEmpty());
  ASSERT_THAT(Linked("P01", "QD"), ElementsAre(kIp));
  EXPECT_EQ(Product("P01", "QD").SeatList.ObjectAt(0), requested);
  EXPECT_EQ(requested->OnlineTime, requestTime);
  EXPECT_THAT(Requesting("P02", "QD"), ElementsAre(kIp));  // the other pool is untouched
  const WorkstationRecord& record = *Record(kIp);
  ASSERT_EQ(record.ContextList.Count(), 1);
  const ConnectionContext& context = *record.ContextList.ObjectAt(0);
  // The context is keyed and labelled "ip-port". Its Holds list is keyed by pool id, and each held
  // pool lists product codes.
  EXPECT_EQ(record.ContextList.KeyAt(0), "192.168.1.20-50001");
  EXPECT_EQ(context.ClientInfo, "192.168.1.20-50001");
  EXPECT_TRUE(context.IsOnline);
  EXPECT_EQ(context.Link.lock(), connection);
  EXPECT_EQ(context.Holds.KeyAt(0), "P01");
  EXPECT_EQ(context.Holds.ObjectAt(0)->ProductList.KeyAt(0), "QD");
  EXPECT_EQ(signals, 0);
  ExpectSound();
}

TEST_F(RegistryTest, ConfirmationsGatherInTheConnectionsContext) {
  Ask(kIp, "QD" + kSep + "QS");
  Ask(kIp, "SA");
  auto first = Connect(kIp, 50001);
  auto second = Connect(kIp, 50002);

  Confirm(first, "P01", "QD");
  Confirm(first, "P01", "QS");
  Confirm(first, "P02", "SA");
  Confirm(second, "P03", "QS");  // the stored id "P03 " matches when trimmed

  const WorkstationRecord& record = *Record(kIp);
  ASSERT_EQ(record.ContextList.Count(), 2);
  const ConnectionContext& a = *record.ContextList.ObjectAt(0);
  ASSERT_EQ(a.Holds.Count(), 2);
  EXPECT_EQ(a.Holds.ObjectAt(0)->ProductList.Count(), 2);  // QD, QS
  EXPECT_EQ(a.Holds.KeyAt(1), "P02");
  // Each connection of the host gets its own context, and each context gets a different Serial.
  EXPECT_NE(a.Serial, record.ContextList.ObjectAt(1)->Serial);
  EXPECT_THAT(Linked("P03 ", "QS"), ElementsAre(kIp));
  EXPECT_THAT(Linked("P02", "SA"), ElementsAre(kIp));
  ExpectSound();
}

TEST_F(RegistryTest, ConfirmWithoutRecordOrConnectionChangesLittle) {
  Confirm(Connect(kIp, 50001), "P01", "QD");  // no record: nothing
  EXPECT_EQ(Record(kIp), nullptr);

  Ask(kIp, "QD");
  // ConfirmSeat takes the code before the pool id, the reverse of the fixture's Confirm. With a
  // null connection, no context is made and the request stays pending.
  registry.ConfirmSeat(nullptr, kIp, "QD", "P01");  // nothing to bind
  EXPECT_TRUE(Record(kIp)->ContextList.Empty());
  EXPECT_THAT(Requesting("P01", "QD"), ElementsAre(kIp));
  EXPECT_EQ(signals, 0);
}

// An exit (Ptype 0) can come by datagram from a forged address: it ends pending requests, never
// a seat held over a live connection, nor the claim behind it.
TEST_F(RegistryTest, ReleaseOfRequestsLeavesSeatsHeldOverLiveConnections) {
  auto connection = Connect(kIp, 50001);
  Link(connection, "P01", "QD");
  Ask(kIp, "QS");  // pending in P01 and P03

  // This is Ptype 0 without a connection. QD in P01 is seated over a live connection, so the seat
  // and its claim stay. QS in P01 was pending, so the entry and its claim go. QS in P03 was not
  // named and stays.
  registry.ReleaseClaims(
      kIp, ParseClaimGroups(wire::ClaimGroup("QD", "P01") + wire::ClaimGroup("QS", "P01")), 0,
      nullptr);

  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kIp));
  EXPECT_THAT(Requesting("P01", "QS"), IsEmpty());
  EXPECT_THAT(Requesting("P03 ", "QS"), ElementsAre(kIp));
  EXPECT_THAT(Claims(kIp), ElementsAre("P01/QD", "P03 /QS"));
  // Each ReleaseClaims call signals once, whatever it removes.
  EXPECT_EQ(signals, 1);
  ExpectSound();
}

TEST_F(RegistryTest, LinkedEntryGoesWithTheLastEqualClaim) {
  auto connection = Connect(kIp, 50001);
  Link(connection, "P01", "QD");
  Ask(kIp, "QS");         // keeps the record alive
  Ask(kIp, "QD", "P01");  // linked: a second equal claim

  // The host holds two equal P01/QD claims. The first release drops only one claim; the seat goes
  // only with the second, when no equal claim is left.
  registry.ReleaseClaims(kIp, ParseClaimGroups(wire::ClaimGroup("QD", "P01")), 1, connection.get());
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kIp));

  registry.ReleaseClaims(kIp, ParseClaimGroups(wire::ClaimGroup("QD", "P01")), 1, connection.get());
  EXPECT_THAT(Linked("P01", "QD"), IsEmpty());
  EXPECT_THAT(Requesting("P01", "QS"), ElementsAre(kIp));  // Ptype 1 leaves requests alone
  EXPECT_EQ(signals, 2);
  ExpectSound();
}

TEST_F(RegistryTest, ReleaseWithOtherPtypeOnlyDropsClaims) {
  auto connection = Connect(kIp, 50001);
  Link(connection, "P01", "QD");
  Ask(kIp, "SA");
  // Ptype 2 without a connection drops only the SA claim. SA's request entry stays, and so does
  // the QD claim held over the live connection.
  registry.ReleaseClaims(
      kIp, ParseClaimGroups(wire::ClaimGroup("QD", "P01") + wire::ClaimGroup("SA", "P02")), 2,
      nullptr);
  EXPECT_THAT(Claims(kIp), ElementsAre("P01/QD"));  // held over the live connection
  // With the holding connection, the QD claim goes too, but Ptype 2 leaves the seat in P01's seat
  // list.
  registry.ReleaseClaims(kIp, ParseClaimGroups(wire::ClaimGroup("QD", "P01")), 2, connection.get());
  EXPECT_THAT(Claims(kIp), IsEmpty());  // the record went with its last claim
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kIp));
  EXPECT_THAT(Requesting("P02", "SA"), ElementsAre(kIp));
}

TEST_F(RegistryTest, ReleaseOverAConnectionForgetsItsWholeContext) {
  auto connection = Connect(kIp, 50001);
  Link(connection, "P01", "QD");
  Link(connection, "P02", "SA");

  // A Ptype 1 release over a connection drops that connection's whole context, including its hold
  // on P02. Only P01/QD, which was named, loses its seat and claim.
  registry.ReleaseClaims(kIp, ParseClaimGroups(wire::ClaimGroup("QD", "P01")), 1, connection.get());
  EXPECT_TRUE(Record(kIp)->ContextList.Empty());
  EXPECT_THAT(Linked("P01", "QD"), IsEmpty());

  EXPECT_THAT(Claims(kIp), ElementsAre("P02/SA"));
  EXPECT_THAT(Linked("P02", "SA"), ElementsAre(kIp));

  // No connection of the host holds the seat any more: when the connection closes, nobody is
  // left to release it, so it goes at once instead of at the next refresh scan.
  registry.ConnectionLost(connection->Peer());
  EXPECT_EQ(Record(kIp), nullptr);
  EXPECT_THAT(Linked("P02", "SA"), IsEmpty());
  EXPECT_EQ(signals, 2);
  ExpectSound(Orphans::Forbidden);
}

TEST_F(RegistryTest, PairsAfterTheRecordIsGoneActOnProductLists) {
  // Requests whose claims went earlier (Ptype 1 keeps the request entry).
  Ask(kIp, "QD" + kSep + "SA");
  // Ptype 1 drops SA's claim but keeps its request entry. In the next call the two QD pairs take
  // the last claims, so the record goes. The SA pair after them still removes the pending entry in
  // P02.
  registry.ReleaseClaims(kIp, ParseClaimGroups(wire::ClaimGroup("SA", "P02")), 1, nullptr);
  registry.ReleaseClaims(
      kIp,
      ParseClaimGroups(wire::ClaimGroup("QD", "P01") + wire::ClaimGroup("QD", "P02") +
                       wire::ClaimGroup("SA", "P02")),
      0, nullptr);
  EXPECT_EQ(Record(kIp), nullptr);
  EXPECT_THAT(Requesting("P02", "SA"), IsEmpty());
  ExpectSound(Orphans::Forbidden);
}

TEST_F(RegistryTest, MalformedReleaseChangesNothingButSignals) {
  Link(Connect(kIp, 50001), "P01", "QD");
  Ask(kIp, "SA");
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {.name = "empty", .text = ""},
      {.name = "no separator", .text = "{QD}"},
      {.name = "no opening brace", .text = "QD" + kSep + "P01}"},
      {.name = "no code", .text = wire::ClaimGroup("", "P01")},
      {.name = "only braces", .text = "}}}"},
      {.name = "pool id case differs", .text = wire::ClaimGroup("QD", "p01")},
  };
  // Every malformed text still costs one signal per call. The claims and the seat must come
  // through untouched, and "p01" shows that pool ids are matched exactly when releasing.
  int expectedSignals = signals;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    registry.ReleaseClaims(kIp, ParseClaimGroups(c.text), 1, nullptr);
    EXPECT_EQ(signals, ++expectedSignals);
    EXPECT_THAT(Claims(kIp), ElementsAre("P01/QD", "P02/SA"));
    EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kIp));
  }
}

TEST_F(RegistryTest, ReleaseMatchesClaimsExactlyButFindsProductsIgnoringCase) {
  auto connection = Connect(kIp, 50001);
  Link(connection, "P01", "QD");
  Ask(kIp, "SA");
  // The product is found under "qd", but claims compare exactly, so the QD claim survives. With no
  // equal claim left, the seat counts as released by its last claim.
  registry.ReleaseClaims(kIp, ParseClaimGroups(wire::ClaimGroup("qd", "P01")), 1, connection.get());
  EXPECT_THAT(Claims(kIp), ElementsAre("P01/QD", "P02/SA"));
  EXPECT_THAT(Linked("P01", "QD"), IsEmpty());  // no claim "qd" is left, so it was the last
}

TEST_F(RegistryTest, ReleaseForAnUnknownHostOnlySignals) {
  Ask(kIp, "QD");
  // For a host with no record, the call only signals; kIp's request is not touched.
  registry.ReleaseClaims("10.0.0.9", ParseClaimGroups(wire::ClaimGroup("QD", "P01")), 0, nullptr);
  EXPECT_EQ(signals, 1);
  EXPECT_THAT(Requesting("P01", "QD"), ElementsAre(kIp));
}

}  // namespace
}  // namespace kv::test
