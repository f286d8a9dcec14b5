/*
 * Checks the spare-object pool of the registry. A whole client record handed to Keep comes back
 * from Record at the same address with every field reset, and the claim, context and lock holder
 * it owned come back the same way from Claim, Context and Holder. The tests take raw addresses
 * before Keep and compare them with what the getters return, then compare each field with its
 * default. Further cases check that long text and list storage is not reused on Keep, and that no
 * more than kKeep objects of a kind are held.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "model/RegistrySpares.h"

namespace kv {
namespace {

// A non-default time, so a field that reads TimePoint() afterwards proves it was cleared and not
// just left unset.
const TimePoint kSomeTime = TimePoint() + std::chrono::seconds(1234);

// A connection that writes nothing. The test needs only a shared_ptr whose use count shows whether
// a kept context still holds it.
class NoConnection : public Connection {
 public:
  const PeerId& Peer() const override { return peer_; }
  void Write(std::string_view) override {}

 private:
  PeerId peer_{"10.0.0.9", 4000};
};

void Fill(TClientBaseInfo& host) {
  host.HostName = "HOST-A";
  host.MAC = "02-00-0A-00-00-09";
  host.IP = "10.0.0.9";
  host.UDPPort = 3000;
  host.OnlineTime = kSomeTime;
  host.Since = kSomeTime;
}

void ExpectEmpty(const TClientBaseInfo& host) {
  EXPECT_EQ(host.HostName, "");
  EXPECT_EQ(host.MAC, "");
  EXPECT_EQ(host.IP, "");
  EXPECT_EQ(host.UDPPort, 0);
  EXPECT_EQ(host.OnlineTime, TimePoint());
  EXPECT_EQ(host.Since, TimePoint());
}

// A record as a connected workstation leaves it: a claim, a context holding a product.
std::unique_ptr<TClientInfo> FilledRecord(const std::shared_ptr<Connection>& link) {
  auto record = std::make_unique<TClientInfo>();
  Fill(*record);
  record->State = {"1", "0"};
  auto claim = std::make_unique<TProduceBaseInfo>();
  claim->ProceduceId = "QD";
  claim->ProceduceName = "name";
  record->ServerList.Append("P001", std::move(claim));
  // The count key joins the pool id and the product code with \001, the same pair as the claim
  // appended just above.
  record->ClaimCounts.Add("P001\001QD", 1);
  auto holder = std::make_unique<TLockBaseInfo>();
  holder->LockId = "P001";
  holder->SerialNumber = "SN-1";
  holder->ProductList.AppendKey("QD");
  auto context = std::make_unique<TIndyContext>();
  context->RtcCon = link;
  context->Peer = link->Peer();
  context->ClientInfo = "10.0.0.9-4000";
  context->LockBaseInfo.Append("P001", std::move(holder));
  context->IsOnLine = false;
  context->Serial = 42;
  record->SocketList.Append("10.0.0.9-4000", std::move(context));
  record->LastHeard = kSomeTime;
  return record;
}

class RegistrySparesTest : public testing::Test {
 protected:
  void SetUp() override {
    // With kKeep at zero nothing is ever held, so every check of address reuse would fail; the
    // whole fixture is skipped instead.
    if (RegistrySpares::kKeep == 0) GTEST_SKIP() << "nothing is kept in this build";
  }
  RegistrySpares spares;
};

TEST_F(RegistrySparesTest, AKeptRecordAndWhatItOwnedComeBackEmptyAndReused) {
  const auto link = std::make_shared<NoConnection>();
  auto record = FilledRecord(link);
  const TClientInfo* recordAt = record.get();
  const TProduceBaseInfo* claimAt = record->ServerList.ObjectAt(0);
  const TIndyContext* contextAt = record->SocketList.ObjectAt(0);
  const TLockBaseInfo* holderAt = contextAt->LockBaseInfo.ObjectAt(0);
  spares.Keep(std::move(record));
  // The test's own pointer is the only owner left, so Keep must have dropped every shared
  // reference the kept context held to the connection.
  EXPECT_EQ(link.use_count(), 1) << "a kept context still pointed to its connection";

  // The record comes back with empty lists, while the objects it owned are served separately
  // below, at the addresses noted before Keep.
  const auto again = spares.Record();
  EXPECT_EQ(again.get(), recordAt);
  ExpectEmpty(*again);
  EXPECT_TRUE(again->State.empty());
  EXPECT_TRUE(again->ServerList.Empty());
  EXPECT_TRUE(again->SocketList.Empty());
  EXPECT_TRUE(again->ClaimCounts.Sorted().empty());
  EXPECT_EQ(again->LastHeard, TimePoint());

  const auto claim = spares.Claim();
  EXPECT_EQ(claim.get(), claimAt);
  EXPECT_EQ(claim->ProceduceId, "");
  EXPECT_EQ(claim->ProceduceName, "");

  const auto context = spares.Context();
  EXPECT_EQ(context.get(), contextAt);
  EXPECT_TRUE(context->RtcCon.expired());
  EXPECT_EQ(context->Peer.addr, "");
  EXPECT_EQ(context->Peer.port, 0);
  EXPECT_EQ(context->ClientInfo, "");
  EXPECT_TRUE(context->LockBaseInfo.Empty());
  // A reset context reads online (true) with serial 0, not the false and 42 the filled record left
  // in it.
  EXPECT_TRUE(context->IsOnLine);
  EXPECT_EQ(context->Serial, 0u);

  const auto holder = spares.Holder();
  EXPECT_EQ(holder.get(), holderAt);
  EXPECT_EQ(holder->LockId, "");
  EXPECT_EQ(holder->SerialNumber, "");
  EXPECT_TRUE(holder->ProductList.Empty());

  // Nothing more is kept: the next ones are new.
  EXPECT_NE(spares.Record(), nullptr);
  // The one kept record was taken above, so the extra Record call had to make a new one and the
  // count stays at zero.
  EXPECT_EQ(spares.KeptRecords(), 0u);
}

TEST_F(RegistrySparesTest, AHostEntryComesBackEmpty) {
  auto entry = std::make_unique<TClientBaseInfo>();
  Fill(*entry);
  const TClientBaseInfo* at = entry.get();
  spares.Keep(std::move(entry));
  const auto again = spares.HostEntry();
  EXPECT_EQ(again.get(), at);
  ExpectEmpty(*again);
}

TEST_F(RegistrySparesTest, AKeptObjectHoldsNoLongTextOrListMemory) {
  auto record = std::make_unique<TClientInfo>();
  record->HostName.assign(60000, 'H');  // a forged name: its memory is not kept
  record->MAC = "02-00-0A-00-00-09";    // a usual text keeps its memory
  for (int i = 0; i < 40; ++i) record->State.emplace_back("0");
  for (int i = 0; i < 40; ++i) record->ServerList.AppendKey("P" + std::to_string(i));
  spares.Keep(std::move(record));
  const auto again = spares.Record();
  // The name's capacity must be at most kKeptText even though 60000 characters were stored. The
  // 17-character MAC must still hold at least 17, so short text keeps its buffer.
  EXPECT_LE(again->HostName.capacity(), RegistrySpares::kKeptText);
  EXPECT_GE(again->MAC.capacity(), 17u);
  // Forty entries went into each list; whatever the limit, the storage that comes back is no
  // larger than kKeptEntries.
  EXPECT_LE(again->State.capacity(), RegistrySpares::kKeptEntries);
  EXPECT_LE(again->ServerList.Capacity(), RegistrySpares::kKeptEntries);
}

TEST_F(RegistrySparesTest, KeepsAtMostTheLimitOfEachKind) {
  // Ten more records than the limit are kept; the surplus must be discarded, leaving exactly
  // kKeep.
  for (std::size_t i = 0; i < RegistrySpares::kKeep + 10; ++i) {
    spares.Keep(std::make_unique<TClientInfo>());
  }
  EXPECT_EQ(spares.KeptRecords(), RegistrySpares::kKeep);
}

}  // namespace
}  // namespace kv
