// The invariant checker finds broken registries, and random operation sequences keep the
// registry sound.
#include <algorithm>
#include <chrono>
#include <functional>
#include <random>

#include "model/registry_fixture.h"
#include "service/MessageParser.h"

namespace kv::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A workstation entry keyed by the caller; only its IP is set.
std::unique_ptr<WorkstationEntry> HostEntry(const std::string& ip) {
  auto entry = std::make_unique<WorkstationEntry>();
  entry->IP = ip;
  return entry;
}

// Each case damages a sound world in one way, and the checker must then report exactly one finding
// containing the expected text.
TEST(RegistryInvariantsTest, BrokenRegistriesAreReported) {
  const struct {
    const char* name;
    std::function<void(RegistryWorld&)> damage;
    const char* finding;
  } cases[] = {
      {.name = "both lists",
       .damage =
           [](RegistryWorld& w) { w.Product("P02", "QD").SeatList.Append(kIp, HostEntry(kIp)); },
       .finding = "both requesting and linked"},
      {.name = "twice in a list",
       .damage =
           [](RegistryWorld& w) { w.Product("P02", "QD").PendingList.Append(kIp, HostEntry(kIp)); },
       .finding = "host listed twice"},
      {.name = "record without claims",
       .damage =
           [](RegistryWorld& w) {
             // All three of the record's lists are emptied together, so the only finding is that a
             // record exists with no claims.
             w.Record(kIp)->ClaimList.Clear();
             w.Record(kIp)->ClaimCounts.Clear();
             w.Record(kIp)->ContextList.Clear();
           },
       .finding = "record without claims"},
      {.name = "claim counted behind the list",
       .damage = [](RegistryWorld& w) { w.Record(kIp)->ClaimCounts.Add("P01\001QD", 1); },
       .finding = "claim counts out of step"},
      {.name = "claims beyond the cap",
       .damage =
           [](RegistryWorld& w) {
             // kMaxEqualClaims more P02/QD claims on top of the one from the pending ask take the
             // count past the cap, and the counts are kept in step so that no second finding
             // appears.
             for (int i = 0; i < ClientRegistry::kMaxEqualClaims; ++i) {
               auto claim = std::make_unique<ProductLabel>();
               claim->ProductCode = "QD";
               w.Record(kIp)->ClaimList.Append("P02", std::move(claim));
               w.Record(kIp)->ClaimCounts.Add("P02\001QD", 1);
             }
           },
       .finding = "equal claims"},
      {.name = "code held twice",
       .damage =
           [](RegistryWorld& w) {
             // Appends QD again to the product list of the first hold of the first context, so one
             // connection holds QD twice.
             w.Record(kIp)->ContextList.ObjectAt(0)->Holds.ObjectAt(0)->ProductList.AppendKey("QD");
           },
       .finding = "held twice"},
      {.name = "seat held without claim",
       .damage =
           [](RegistryWorld& w) {
             WorkstationRecord& record = *w.Record(kIp);
             // Removing the P01 claim and its count leaves the seat linked in P01 QD with no claim
             // behind it.
             record.ClaimList.EraseWhere([&](int i) { return record.ClaimList.KeyAt(i) == "P01"; });
             record.ClaimCounts.Erase("P01\001QD");
           },
       .finding = "held without claim"},
      {.name = "claim of no pool",
       .damage =
           [](RegistryWorld& w) {
             // A claim under a pool id that no pool has, counted under its key with an empty code.
             w.Record(kIp)->ClaimList.Append("P09", std::make_unique<ProductLabel>());
             w.Record(kIp)->ClaimCounts.Add("P09\001", 1);
           },
       .finding = "names no pool"},
      {.name = "context under a foreign key",
       .damage = [](RegistryWorld& w) { w.Record(kIp)->ContextList[0].key = "192.168.1.20-1"; },
       .finding = "other than its peer key"},
      {.name = "serial reused",
       .damage =
           [](RegistryWorld& w) {
             // A second connection from the same host adds a second context, whose serial is then
             // overwritten with the first one's.
             w.Link(w.Connect(kIp, 50002), "P02", "SA");
             w.Record(kIp)->ContextList.ObjectAt(1)->Serial =
                 w.Record(kIp)->ContextList.ObjectAt(0)->Serial;
           },
       .finding = "not unique"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RegistryWorld w;
    // The sound starting state: one seat linked in P01 QD over port 50001, plus a pending ask for
    // QD.
    w.Link(w.Connect(kIp, 50001), "P01", "QD");
    w.Ask(kIp, "QD");  // pending in P02
    ASSERT_THAT(CheckRegistryInvariants(w.pools, w.registry, Orphans::Forbidden), IsEmpty());

    c.damage(w);

    // Orphans are allowed here so that only the damage itself is reported.
    const auto findings = CheckRegistryInvariants(w.pools, w.registry, Orphans::Allowed);
    ASSERT_THAT(findings, SizeIs(1));
    EXPECT_THAT(findings[0], HasSubstr(c.finding));
  }
}

// Plays a long seeded sequence of operations, as the service could issue them, and checks the
// invariants after each one.
class RandomWalk {
 public:
  // Three hosts with two ports each, so a host can hold two connections at once.
  RandomWalk(RegistryWorld& world, unsigned seed) : w_(world), random_(seed) {
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
      for (int port : {40001, 40002}) connections_.push_back(w_.Connect(ip, port));
    }
  }

  // Runs one operation; returns whether the orphan sweep ran last.
  bool Step() {
    const auto& connection = connections_[Pick(connections_.size())];
    const std::string& ip = connection->Peer().addr;
    // Out of 16 equal picks: asks 3, confirms 4, releases 2, connection loss 1, online refresh 2,
    // clock moves 2, scan begin 1, scan end with sweep 1.
    switch (Pick(16)) {
      case 0:
      case 1:
      case 2:
        // The codes include a lowercase one, an unknown one and an empty second code. The pool ids
        // include none, and "P03 " with the stored trailing blank.
        w_.Ask(ip, Pick({"QD", "QS", "SA", "qd", "ZZ"}) + kFieldSeparator + Pick({"QD", "QS", ""}),
               Pick({"", "", "P01", "P02", "P03 "}));
        return false;
      case 3:
      case 4:
      case 5:
      case 6:
        // Confirms name P03 without the trailing blank that the stored id has.
        w_.Confirm(connection, Pick({"P01", "P02", "P03"}), Pick({"QD", "QS", "SA"}));
        return false;
      case 7:
      case 8:
        // Releases take 0 to 2 as the count argument and pass either the connection or null.
        w_.registry.ReleaseClaims(ip, ParseClaimGroups(RandomGroups()), static_cast<int>(Pick(3)),
                                  Pick(2) == 0 ? connection.get() : nullptr);
        return false;
      case 9:
        w_.registry.ConnectionLost(connection->Peer());
        return false;
      case 10:
      case 11:
        w_.registry.MarkOnline(connection->Peer());
        w_.registry.RefreshRequestTime(ip);
        return false;
      case 12:
      case 13:
        w_.clock.Advance(std::chrono::milliseconds(Pick(12000)));
        return false;
      case 14:
        // Returns true, so the checker forbids orphans after this step.
        w_.registry.BeginRefreshScan(refreshList_);
        return true;
      default:
        // Ends the scan and then drops orphan entries, after which no orphan may remain.
        w_.registry.EndRefreshScan(refreshList_);
        w_.registry.DropOrphanEntries();
        return true;
    }
  }

 private:
  // Uniform over 0 to count - 1; count must not be zero.
  std::size_t Pick(std::size_t count) {
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
  }
  std::string Pick(std::initializer_list<const char*> texts) {
    return *(texts.begin() + Pick(texts.size()));
  }
  // One to three claim groups, each a random code in a random pool, concatenated.
  std::string RandomGroups() {
    std::string text;
    for (std::size_t n = Pick(3) + 1; n > 0; --n) {
      text += wire::ClaimGroup(Pick({"QD", "QS", "SA"}), Pick({"P01", "P02", "P03 "}));
    }
    return text;
  }

  RegistryWorld& w_;
  std::mt19937 random_;
  std::vector<std::shared_ptr<FakeConnection>> connections_;
  RefreshList refreshList_;
};

// Three seeds of 2000 steps each. Orphans are forbidden only after steps for which Step returns
// true. The maximum seat count of P01 QD and the maximum number of contexts in any record are
// recorded along the way.
TEST(RegistryInvariantsTest, RandomOperationsKeepTheRegistrySound) {
  for (unsigned seed : {1U, 2U, 3U}) {
    SCOPED_TRACE(seed);
    RegistryWorld world;
    RandomWalk walk(world, seed);
    int mostLinked = 0;
    int mostContexts = 0;
    for (int step = 0; step < 2000; ++step) {
      const Orphans orphans = walk.Step() ? Orphans::Forbidden : Orphans::Allowed;
      const auto findings = CheckRegistryInvariants(world.pools, world.registry, orphans);
      ASSERT_THAT(findings, IsEmpty()) << "step " << step;
      mostLinked = std::max(mostLinked, world.Product("P01", "QD").SeatList.Count());
      for (const auto& record : world.registry.WorkstationList) {
        mostContexts = std::max(mostContexts, record.object->ContextList.Count());
      }
    }
    // The walk reaches the interesting states: several hosts linked, hosts with two connections.
    EXPECT_GE(mostLinked, 2);
    // Exactly two: with two ports per host, a record reaches two contexts and never more.
    EXPECT_EQ(mostContexts, 2);
  }
}

}  // namespace
}  // namespace kv::test
