// What one host can make the registry hold, and seats of several workstations behind one
// address: claims bounded by the inventory, a connection holding a product once, seats freed as
// soon as no connection of the address holds them.
#include <string>

#include "model/registry_fixture.h"
#include "service/MessageParser.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

int CodesHeld(const WorkstationRecord& record) {
  int codes = 0;
  for (const auto& context : record.ContextList) {
    for (const auto& holder : context.object->Holds) codes += holder.object->ProductList.Count();
  }
  return codes;
}

TEST_F(RegistryTest, RepetitionPinsNoMoreThanTheInventoryAllows) {
  auto connection = Connect(kIp, 50001);
  Link(connection, "P01", "QD");
  std::string everything;
  for (int i = 0; i < 5000; ++i) everything += "QD" + kSep + "ZZ" + kSep + "qd" + kSep;
  for (int round = 0; round < 20; ++round) {
    Ask(kIp, everything);
    Confirm(connection, "P01", "QD");
  }

  const WorkstationRecord& record = *Record(kIp);
  // "ZZ" names no product: no claim. "QD" and "qd" each up to the cap, per pool.
  EXPECT_EQ(ClientRegistry::ClaimCount(record, "P01", "QD"), ClientRegistry::kMaxEqualClaims);
  EXPECT_EQ(ClientRegistry::ClaimCount(record, "P01", "qd"), ClientRegistry::kMaxEqualClaims);
  EXPECT_EQ(ClientRegistry::ClaimCount(record, "P02", "QD"), 1);  // pending: one claim
  EXPECT_EQ(ClientRegistry::ClaimCount(record, "P01", "ZZ"), 0);
  EXPECT_EQ(record.ClaimList.Count(), 2 * ClientRegistry::kMaxEqualClaims + 1);
  EXPECT_EQ(CodesHeld(record), 1);  // held once however often it connects
  ExpectSound();

  // Counting still holds below the cap: two requests, two releases.
  const std::string other = "192.168.1.21";
  auto second = Connect(other, 50002);
  Link(second, "P01", "QD");
  Ask(other, "QD", "P01");
  registry.ReleaseClaims(other, ParseClaimGroups(wire::ClaimGroup("QD", "P01")), 1, second.get());
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kIp, other));
  registry.ReleaseClaims(other, ParseClaimGroups(wire::ClaimGroup("QD", "P01")), 1, second.get());
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kIp));
}

TEST_F(RegistryTest, LongExitCostsOnePassAndKeepsItsCountingMeaning) {
  Ask(kIp, "QD" + kSep + "QS");  // pending in P01, P02 and P03
  Link(Connect(kIp, 50001), "P02", "SA");
  std::string exit;
  for (int i = 0; i < 6000; ++i)
    exit += wire::ClaimGroup(i % 2 ? "QD" : "XX", i % 3 ? "P01" : "P99");
  registry.ReleaseClaims(kIp, ParseClaimGroups(exit), 0, nullptr);

  EXPECT_THAT(Claims(kIp), ElementsAre("P02/QD", "P01/QS", "P03 /QS", "P02/SA"));
  EXPECT_THAT(Requesting("P01", "QD"), IsEmpty());
  EXPECT_THAT(Requesting("P02", "QD"), ElementsAre(kIp));
  ExpectSound();
}

// Two workstations behind one address (a terminal server, or NAT). The registry knows hosts by
// address, so they share one record and one seat per product; that seat stays as long as
// either connection holds it, and goes as soon as neither does.
TEST_F(RegistryTest, SeatsOfOneAddressGoWhenEveryWorkstationHasLeft) {
  enum Step { kAskA, kAskB, kConfirmA, kConfirmB };
  const struct {
    const char* name;
    std::vector<Step> order;
  } orders[] = {
      {.name = "A connects before B asks", .order = {kAskA, kConfirmA, kAskB, kConfirmB}},
      {.name = "both ask, then both connect", .order = {kAskA, kAskB, kConfirmA, kConfirmB}},
  };
  const struct {
    const char* name;
    bool release;  // "2" before the connection closes
    bool exit;     // then "CEXIT" for the product
  } leavings[] = {
      {.name = "release, exit, close", .release = true, .exit = true},
      {.name = "release, close", .release = true, .exit = false},
      {.name = "close only", .release = false, .exit = false},
      {.name = "exit, close", .release = false, .exit = true},
  };
  for (const auto& order : orders) {
    for (const auto& leaving : leavings) {
      SCOPED_TRACE(std::string(order.name) + "; " + leaving.name);
      RegistryWorld world;
      auto a = world.Connect(kIp, 50001);
      auto b = world.Connect(kIp, 50002);
      for (const Step step : order.order) {
        if (step == kAskA || step == kAskB) world.Ask(kIp, "QD", "P01");
        if (step == kConfirmA) world.Confirm(a, "P01", "QD");
        if (step == kConfirmB) world.Confirm(b, "P01", "QD");
      }
      auto leave = [&](const std::shared_ptr<FakeConnection>& connection) {
        if (leaving.release) {
          world.registry.ReleaseClaims(kIp, ParseClaimGroups(wire::ClaimGroup("QD", "P01")), 1,
                                       connection.get());
        }
        if (leaving.exit)
          world.registry.ReleaseClaims(kIp, ParseClaimGroups(wire::ClaimGroup("QD", "P01")), 0,
                                       nullptr);
        world.registry.ConnectionLost(connection->Peer());
      };
      leave(a);
      EXPECT_THAT(world.Linked("P01", "QD"), ElementsAre(kIp));  // B still works
      ASSERT_NE(world.Record(kIp), nullptr);
      EXPECT_EQ(world.Record(kIp)->ContextList.Count(), 1);
      world.ExpectSound();
      leave(b);
      EXPECT_THAT(world.Linked("P01", "QD"), IsEmpty());
      EXPECT_EQ(world.Record(kIp), nullptr);
      world.ExpectSound(Orphans::Forbidden);
    }
  }
}

TEST_F(RegistryTest, ExitFromAnyoneLeavesTheSeatsOfLiveConnections) {
  auto connection = Connect(kIp, 50001);
  Link(connection, "P01", "QD");
  Link(connection, "P02", "SA");
  Ask(kIp, "QS");  // pending in P01 and P03
  for (int i = 0; i < 3; ++i) {
    registry.ReleaseClaims(
        kIp,
        ParseClaimGroups(wire::ClaimGroup("QD", "P01") + wire::ClaimGroup("SA", "P02") +
                         wire::ClaimGroup("QS", "P01")),
        0, nullptr);
  }
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(kIp));
  EXPECT_THAT(Linked("P02", "SA"), ElementsAre(kIp));
  EXPECT_THAT(Requesting("P01", "QS"), IsEmpty());
  EXPECT_THAT(Claims(kIp), ElementsAre("P01/QD", "P02/SA", "P03 /QS"));

  // The connection ends: now the seats go with it.
  registry.ConnectionLost(connection->Peer());
  EXPECT_THAT(Linked("P01", "QD"), IsEmpty());
  EXPECT_THAT(Linked("P02", "SA"), IsEmpty());
  EXPECT_THAT(Claims(kIp), ElementsAre("P03 /QS"));
  ExpectSound();
}

}  // namespace
}  // namespace kv::test
