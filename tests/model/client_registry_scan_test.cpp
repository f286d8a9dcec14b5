// Connection loss, liveness and the refresh scan: ConnectionLost, MarkOnline,
// RefreshRequestTime, BeginRefreshScan, EndRefreshScan, DropOrphanEntries.
#include <chrono>

#include "model/registry_fixture.h"
#include "service/MessageParser.h"

namespace kv::test {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A second host address beside the fixture's kIp, for cases that need two records or a peer
// without one.
constexpr char kOtherIp[] = "192.168.1.21";

// Each lost connection releases only what it linked, and signals rises by one per loss. The first
// loss leaves P02/SA and one context. The second removes the last claim and the record with it,
// and Orphans::Forbidden then also requires that no product list keeps an entry for the vanished
// host.
TEST_F(RegistryTest, LossReleasesTheClaimsHeldByThatConnection) {
  auto first = Connect(kIp, 50001);
  auto second = Connect(kIp, 50002);
  Link(first, "P01", "QD");
  Link(second, "P02", "SA");

  registry.ConnectionLost(first->Peer());
  EXPECT_THAT(Claims(kIp), ElementsAre("P02/SA"));
  EXPECT_THAT(Linked("P01", "QD"), IsEmpty());
  EXPECT_THAT(Linked("P02", "SA"), ElementsAre(kIp));
  EXPECT_EQ(Record(kIp)->ContextList.Count(), 1);
  EXPECT_EQ(signals, 1);

  registry.ConnectionLost(second->Peer());
  EXPECT_EQ(Record(kIp), nullptr);  // its last claim went
  EXPECT_THAT(Linked("P02", "SA"), IsEmpty());
  EXPECT_EQ(signals, 2);
  ExpectSound(Orphans::Forbidden);
}

TEST_F(RegistryTest, HostKeepsAProductConfirmedOverItsOtherConnection) {
  auto first = Connect(kIp, 50001);
  auto second = Connect(kIp, 50002);
  Link(first, "P01", "QD");
  Link(second, "P01", "QD");  // linked already: a second equal claim

  // One confirmation over the first connection: one claim goes, the walk stops there.
  registry.ConnectionLost(first->Peer());
  EXPECT_THAT(Claims(kIp), ElementsAre("P01/QD"));
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kIp));

  registry.ConnectionLost(second->Peer());
  EXPECT_EQ(Record(kIp), nullptr);
  EXPECT_THAT(Linked("P01", "QD"), IsEmpty());
  ExpectSound();
}

// A peer without a context releases nothing: the claims and pending entries below are exactly as
// Ask left them, pending for QD in both P01 and P02, and a lost peer of a host without a record
// sends no signal.
TEST_F(RegistryTest, LossWithoutContextChangesNothing) {
  Ask(kIp, "QD");
  registry.ConnectionLost({.addr = kIp, .port = 50001});
  EXPECT_EQ(signals, 1);  // the host has a record
  registry.ConnectionLost({.addr = kOtherIp, .port = 50001});
  EXPECT_EQ(signals, 1);
  EXPECT_THAT(Claims(kIp), ElementsAre("P01/QD", "P02/QD"));
  EXPECT_THAT(Requesting("P01", "QD"), ElementsAre(kIp));
}

// BeginRefreshScan first empties the list it is given, so the stale entry is gone. It then adds
// one entry per context and sets each context offline, with no signal. Each entry keeps the peer
// key "addr-port" and the context's Serial, by which FindContext finds the context again.
// MarkOnline then sets only the context of an exact address and port.
TEST_F(RegistryTest, ScanCollectsEveryContextOfflineAndAnswersSetItOnline) {
  auto a1 = Connect(kIp, 50001);
  auto a2 = Connect(kIp, 50002);
  auto b = Connect(kOtherIp, 50003);
  Link(a1, "P01", "QD");
  Link(a2, "P02", "SA");
  Link(b, "P01", "QD");
  RefreshList refreshList = {{.peerKey = "stale", .peer = {}, .contextSerial = 99}};

  registry.BeginRefreshScan(refreshList);

  // Records from the last to the first, each record's contexts in order.
  ASSERT_EQ(refreshList.size(), 3U);
  EXPECT_EQ(refreshList[0].peerKey, "192.168.1.21-50003");
  EXPECT_EQ(refreshList[1].peerKey, "192.168.1.20-50001");
  EXPECT_EQ(refreshList[2].peer.port, 50002);
  for (const auto& entry : refreshList) {
    const ConnectionContext* context = registry.FindContext(entry);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->Serial, entry.contextSerial);
    EXPECT_FALSE(context->IsOnline);
  }
  EXPECT_EQ(signals, 0);

  registry.MarkOnline(a2->Peer());
  registry.MarkOnline({.addr = kOtherIp, .port = 1});  // unknown: nothing
  EXPECT_TRUE(registry.FindContext(refreshList[2])->IsOnline);
  EXPECT_FALSE(registry.FindContext(refreshList[1])->IsOnline);
  EXPECT_FALSE(registry.FindContext(refreshList[0])->IsOnline);
  EXPECT_EQ(signals, 0);
}

// As the test name says, a pending request goes once it is older than twenty whole seconds: 20.9 s
// stays, 21 s goes. RefreshRequestTime restarts the age, so the renewed request is only 20 s old
// at 35 s and stays. Expiry drops the pending entries in both P01 and "P03 " with one signal. It
// leaves the host's claims and the linked seat's OnlineTime as they were.
TEST(RegistryAgeTest, PendingRequestOlderThanTwentyWholeSecondsGoes) {
  const struct {
    const char* name;
    milliseconds age;
    milliseconds renewedAfter;  // zero: not renewed
    bool stays;
  } cases[] = {
      {.name = "20.9 s", .age = milliseconds(20900), .renewedAfter = {}, .stays = true},
      {.name = "21 s", .age = milliseconds(21000), .renewedAfter = {}, .stays = false},
      {.name = "renewed",
       .age = milliseconds(35000),
       .renewedAfter = milliseconds(15000),
       .stays = true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryWorld w;
    // Without this context the scan would forget the host for having no context at all, whatever
    // the age of its request.
    w.Link(w.Connect(kIp, 50001), "P02", "SA");  // a context keeps the record alive
    w.Ask(kIp, "QS");
    const TimePoint linkedTime = w.Product("P02", "SA").SeatList.ObjectAt(0)->OnlineTime;
    if (c.renewedAfter.count() > 0) {
      w.clock.Advance(c.renewedAfter);
      w.registry.RefreshRequestTime(kIp);
    }
    // The clock moves the whole age in total: in the renewed case 15 s before the renewal and 20 s
    // after it.
    w.clock.Advance(c.age - c.renewedAfter);
    RefreshList refreshList;

    w.registry.BeginRefreshScan(refreshList);

    EXPECT_EQ(w.Requesting("P01", "QS").size(), c.stays ? 1U : 0U);
    EXPECT_EQ(w.Requesting("P03 ", "QS").size(), c.stays ? 1U : 0U);
    EXPECT_EQ(w.signals, c.stays ? 0 : 1);
    EXPECT_EQ(w.Product("P02", "SA").SeatList.ObjectAt(0)->OnlineTime, linkedTime);
    EXPECT_THAT(w.Claims(kIp), ElementsAre("P02/SA", "P01/QS", "P03 /QS"));  // claims stay
  }
}

// The scan drops every record without a context, young or old, together with its pending entries,
// so no context is left to collect and the list stays empty.
TEST_F(RegistryTest, ScanForgetsHostsWithoutAnyContext) {
  Ask(kOtherIp, "QD");  // young, but never confirmed a connect
  auto connection = Connect(kIp, 50001);
  Link(connection, "P01", "QD");
  Ask(kIp, "SA");
  registry.ConnectionLost(connection->Peer());
  ASSERT_NE(Record(kIp), nullptr);  // survives its last context until the scan
  EXPECT_THAT(Requesting("P02", "SA"), ElementsAre(kIp));
  // The connection loss above signalled; resetting here shows the scan itself adds no signal.
  signals = 0;
  RefreshList refreshList;

  registry.BeginRefreshScan(refreshList);

  EXPECT_EQ(Record(kIp), nullptr);
  EXPECT_EQ(Record(kOtherIp), nullptr);
  EXPECT_THAT(Requesting("P01", "QD"), IsEmpty());
  EXPECT_THAT(Requesting("P02", "QD"), IsEmpty());
  EXPECT_THAT(Requesting("P02", "SA"), IsEmpty());
  EXPECT_TRUE(refreshList.empty());
  EXPECT_EQ(signals, 0);  // no request expired
  ExpectSound(Orphans::Forbidden);
}

// EndRefreshScan unregisters every context still offline and empties the list. The silent
// connection's seat goes, and its record with it; the answering one keeps its seat. An entry whose
// host no longer exists is just taken out, and the end of the scan gives one signal in all.
TEST_F(RegistryTest, EndOfScanUnregistersContextsStillOffline) {
  auto silent = Connect(kIp, 50001);
  auto answering = Connect(kOtherIp, 50002);
  Link(silent, "P01", "QD");
  Link(answering, "P01", "QD");
  RefreshList refreshList;
  registry.BeginRefreshScan(refreshList);
  registry.MarkOnline(answering->Peer());
  refreshList.push_back({.peerKey = "10.0.0.9-1",
                         .peer = {.addr = "10.0.0.9", .port = 1},
                         .contextSerial = 1});  // a host that is gone: only removed

  registry.EndRefreshScan(refreshList);

  EXPECT_TRUE(refreshList.empty());
  EXPECT_EQ(Record(kIp), nullptr);
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kOtherIp));
  EXPECT_EQ(signals, 1);
  ExpectSound(Orphans::Forbidden);
}

// An entry of an earlier scan names its context by serial. Once that context is released and a new
// one made for the same peer key, FindContext no longer finds it, and ending that scan leaves the
// new context alone. Only the later scan's entry, whose serial matches, unregisters it, with one
// signal.
TEST_F(RegistryTest, ContextReplacedMeanwhileIsNotTouched) {
  auto connection = Connect(kIp, 50001);
  Link(connection, "P01", "QD");
  Ask(kIp, "SA");  // keeps the record alive without the context
  RefreshList earlier;
  registry.BeginRefreshScan(earlier);
  registry.ReleaseClaims(kIp, ParseClaimGroups(wire::ClaimGroup("QD", "P01")), 1, connection.get());
  Link(connection, "P01", "QD");  // the same peer key, a new context
  RefreshList later;
  registry.BeginRefreshScan(later);
  ASSERT_EQ(earlier.size(), 1U);
  ASSERT_EQ(later.size(), 1U);
  EXPECT_EQ(registry.FindContext(earlier[0]), nullptr);
  signals = 0;

  registry.EndRefreshScan(earlier);
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kIp));
  EXPECT_EQ(signals, 0);

  registry.EndRefreshScan(later);
  EXPECT_THAT(Linked("P01", "QD"), IsEmpty());
  EXPECT_EQ(signals, 1);
}

// The three entries name kOtherIp, which has no record, in pending and seat lists of three
// products, and the invariant check reports one problem for each. DropOrphanEntries removes only
// those, keeps kIp's entries and signals nothing.
TEST_F(RegistryTest, OrphanSweepRemovesEntriesOfHostsWithoutRecord) {
  auto connection = Connect(kIp, 50001);
  Link(connection, "P01", "QD");
  Ask(kIp, "SA");
  for (auto* list : {&Product("P01", "QD").PendingList, &Product("P02", "QD").SeatList,
                     &Product("P02", "SA").PendingList}) {
    auto orphan = std::make_unique<WorkstationEntry>();
    orphan->IP = kOtherIp;
    list->Append(kOtherIp, std::move(orphan));
  }
  EXPECT_THAT(CheckRegistryInvariants(pools, registry, Orphans::Forbidden), testing::SizeIs(3));

  registry.DropOrphanEntries();

  EXPECT_THAT(Requesting("P01", "QD"), IsEmpty());
  EXPECT_THAT(Linked("P02", "QD"), IsEmpty());
  EXPECT_THAT(Requesting("P02", "SA"), ElementsAre(kIp));
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kIp));
  EXPECT_EQ(signals, 0);
  ExpectSound(Orphans::Forbidden);
}

}  // namespace
}  // namespace kv::test
