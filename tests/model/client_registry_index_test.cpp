// The registry finds a host's record through an index of WorkstationList by IP: every operation
// must find what a walk of the list would find, letter case ignored, also after records came
// and went.
#include "model/registry_fixture.h"
#include "service/MessageParser.h"

namespace kv::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(RegistryTest, RecordsAreFoundByIpIgnoringLetterCase) {
  // An IP text taken from a message may carry letters; the list's lookup ignores their case.
  Ask("host-a", "QD", "P01");
  auto connection = Connect("HOST-A", 50001);
  Confirm(connection, "P01", "QD");  // finds the record stored as "host-a"

  EXPECT_THAT(registry.WorkstationList.Find("Host-A")->ContextList.Count(), 1);
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre("HOST-A"));  // keyed as the connect named it
  Ask("HOST-A", "QS", "P01");                               // the same host: no second record
  EXPECT_EQ(registry.WorkstationList.Count(), 1);

  registry.ConnectionLost(connection->Peer());
  EXPECT_THAT(Claims("host-a"), ElementsAre("P01/QS"));
  EXPECT_THAT(Linked("P01", "QD"), IsEmpty());
  ExpectSound();
}

TEST_F(RegistryTest, HostsThatLeaveAndComeBackAreFoundAgain) {
  const std::vector<std::string> ips = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"};
  std::vector<std::shared_ptr<FakeConnection>> links;
  for (const auto& ip : ips) {
    links.push_back(Connect(ip, 50000));
    Link(links.back(), "P01", "QD");
  }
  // Leave by every road: release, loss of the connection, exit datagram, refresh scan.
  registry.ReleaseClaims(ips[0], ParseClaimGroups(wire::ClaimGroup("QD", "P01")), 1,
                         links[0].get());
  registry.ConnectionLost(links[1]->Peer());
  Ask(ips[2], "QS", "P01");
  registry.ReleaseClaims(ips[2], ParseClaimGroups(wire::ClaimGroup("QS", "P01")), 0, nullptr);
  RefreshList refresh;
  registry.BeginRefreshScan(refresh);
  EXPECT_THAT(registry.WorkstationList.Count(), 2);  // 10.0.0.3 and 10.0.0.4 keep their links

  // Come back: each must get one fresh record and be found by the probe answers.
  for (std::size_t i = 0; i < 2; ++i) {
    links[i] = Connect(ips[i], 50001);
    Link(links[i], "P02", "SA");
  }
  registry.BeginRefreshScan(refresh);
  ASSERT_EQ(refresh.size(), 4u);
  for (const auto& link : links) registry.MarkOnline(link->Peer());
  for (const RefreshEntry& entry : refresh) {
    SCOPED_TRACE(entry.peerKey);
    const ConnectionContext* context = registry.FindContext(entry);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->IsOnline);
  }
  registry.EndRefreshScan(refresh);
  EXPECT_THAT(Linked("P02", "SA"), ElementsAre(ips[0], ips[1]));
  EXPECT_THAT(Linked("P01", "QD"), ElementsAre(ips[2], ips[3]));
  ExpectSound(Orphans::Forbidden);
}

}  // namespace
}  // namespace kv::test
