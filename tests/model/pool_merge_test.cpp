// A reload merged into the serving inventory: seats and requests stay on the objects that hold
// them, what left the file drains while seats are held and goes with its last seat.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/PoolInventory.h"
#include "model/PoolMerge.h"
#include "support/PoolBuilder.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// A held seat: an entry keyed by the host's IP in the product's SeatList.
void Seat(ProductRecord& product, const std::string& ip) {
  auto host = std::make_unique<WorkstationEntry>();
  host->IP = ip;
  product.SeatList.Append(ip, std::move(host));
}

// A request still waiting for a seat: the same kind of entry, kept in the product's PendingList.
void Request(ProductRecord& product, const std::string& ip) {
  auto host = std::make_unique<WorkstationEntry>();
  host->IP = ip;
  product.PendingList.Append(ip, std::move(host));
}

// Pool ids in inventory order, so a test can check that the merge follows the order of the file.
std::vector<std::string> PoolIds(const PoolInventory& pools) {
  std::vector<std::string> ids;
  for (const auto& entry : pools.PoolList) ids.push_back(entry.object->PoolId);
  return ids;
}

std::vector<std::string> Codes(const PoolRecord& pool) {
  std::vector<std::string> codes;
  for (const auto& entry : pool.ProductList) codes.push_back(entry.object->ProductCode);
  return codes;
}

// P01 comes back with new texts and an extra product, P04 is new, and P02 is unchanged, so it
// yields no change line. The objects already serving must survive, because seats and requests live
// on them.
TEST(PoolMerge, KeepsTheSeatsAndRequestsOfWhatStaysAndTakesTheNewTexts) {
  PoolInventory serving;
  ProductRecord* qd = AddPool(serving, "P01", {"QD"}, "3").ProductList.Find("QD");
  AddPool(serving, "P02", {"SA"}, "8");
  Seat(*qd, "127.0.0.2");
  Request(*qd, "127.0.0.3");
  const PoolRecord* p01 = serving.At(0);

  PoolInventory loaded;
  AddPool(loaded, "P04", {"QD"}, "2");
  AddPool(loaded, "P01", "New caption",
          {{.code = "QD", .nodes = "5"}, {.code = "QS", .nodes = "1"}});
  AddPool(loaded, "P02", {"SA"}, "8");

  const PoolChanges changes = MergePools(serving, loaded);

  EXPECT_THAT(PoolIds(serving), ElementsAre("P04", "P01", "P02"));  // file order
  // The same P01 object is still at the reloaded position; it has not been replaced by the loaded
  // one.
  ASSERT_EQ(serving.At(1), p01);
  EXPECT_EQ(p01->Caption, "New caption");
  EXPECT_THAT(Codes(*p01), ElementsAre("QD", "QS"));
  ASSERT_EQ(p01->ProductList.Find("QD"), qd);
  // The new node count is copied onto the existing QD object, which keeps its seat and its pending
  // request.
  EXPECT_EQ(qd->Nodes, "5");
  EXPECT_TRUE(qd->SeatList.Contains("127.0.0.2"));
  EXPECT_TRUE(qd->PendingList.Contains("127.0.0.3"));
  EXPECT_FALSE(AnyDraining(serving));
  EXPECT_THAT(
      changes.lines,
      UnorderedElementsAre("pool P04 added", "pool P01: caption \"Pool P01\" -> \"New caption\"",
                           "pool P01: QD nodes 3 -> 5", "pool P01: QS added"));
  // The lookups see the new pools and products.
  EXPECT_EQ(serving.ProductsWithCode("QS").size(), 1u);
  // QD is now offered by both P04 and P01.
  EXPECT_EQ(serving.ProductsWithCode("QD").size(), 2u);
  // The merge moves the loaded pools out, leaving the loaded inventory empty.
  EXPECT_EQ(loaded.Count(), 0);
}

// The file keeps only P01 with QD. QS holds a seat, so it drains. P02 holds a seat in SA, so the
// whole pool drains, while its seatless SB goes at once. P03 holds no seat and is removed
// outright.
TEST(PoolMerge, WhatLeftTheFileGoesOrDrainsUntilItsLastSeatEnds) {
  PoolInventory serving;
  PoolRecord& p01 = AddPool(serving, "P01", {"QD", "QS"}, "3");
  PoolRecord& p02 = AddPool(serving, "P02", {"SA", "SB"}, "8");
  AddPool(serving, "P03", {"SA"}, "8");
  ProductRecord* qs = p01.ProductList.Find("QS");
  ProductRecord* sa = p02.ProductList.Find("SA");
  Seat(*qs, "127.0.0.2");
  Request(*qs, "127.0.0.4");
  Seat(*sa, "127.0.0.3");
  Request(*p02.ProductList.Find("SB"), "127.0.0.4");

  PoolInventory loaded;
  AddPool(loaded, "P01", {"QD"}, "3");
  const PoolChanges changes = MergePools(serving, loaded);

  EXPECT_THAT(changes.lines,
              UnorderedElementsAre("pool P01: QS removed; draining until its 1 seat(s) end",
                                   "pool P02 removed; draining until its 1 seat(s) end",
                                   "pool P03 removed"));
  ASSERT_THAT(PoolIds(serving), ElementsAre("P01", "P02"));
  EXPECT_THAT(Codes(p01), ElementsAre("QD", "QS"));
  EXPECT_TRUE(qs->draining);
  EXPECT_TRUE(qs->PendingList.Empty());  // pending requests go with the product
  EXPECT_TRUE(p02.draining);
  EXPECT_THAT(Codes(p02), ElementsAre("SA"));  // SB held no seat
  EXPECT_TRUE(AnyDraining(serving));
  // Neither offered nor requested any more, but still found to free its seats.
  EXPECT_THAT(serving.ProductsWithCode("QS"), IsEmpty());
  EXPECT_THAT(serving.ProductsWithCode("SA"), IsEmpty());
  // Lookup by trimmed id still finds the draining P02, so its held seat can still be released.
  EXPECT_EQ(serving.PoolsWithTrimmedId("P02").size(), 1u);

  EXPECT_TRUE(DropDrained(serving).Empty());  // the seats are still held
  qs->SeatList.Clear();
  // Once the seats are cleared, DropDrained removes the product and reports one line for each
  // object it drops.
  EXPECT_THAT(DropDrained(serving).lines, ElementsAre("pool P01: QS has no seat left and is gone"));
  EXPECT_THAT(Codes(p01), ElementsAre("QD"));
  sa->SeatList.Clear();
  // The pool goes in the same pass as its last draining product, and the product's line comes
  // before the pool's.
  EXPECT_THAT(DropDrained(serving).lines, ElementsAre("pool P02: SA has no seat left and is gone",
                                                      "pool P02 has no seat left and is gone"));
  EXPECT_THAT(PoolIds(serving), ElementsAre("P01"));
  EXPECT_FALSE(AnyDraining(serving));
}

// Merging an empty inventory sets P02 draining because SA holds a seat. A reload that lists P02
// again ends the draining and updates the nodes, and the product keeps its own object and seat.
TEST(PoolMerge, ADrainingPoolThatComesBackServesAgainWithItsSeats) {
  PoolInventory serving;
  ProductRecord* sa = AddPool(serving, "P02", {"SA"}, "8").ProductList.Find("SA");
  Seat(*sa, "127.0.0.3");
  PoolInventory none;
  MergePools(serving, none);
  ASSERT_TRUE(serving.At(0)->draining);

  PoolInventory loaded;
  AddPool(loaded, "P02", {"SA"}, "9");
  const PoolChanges changes = MergePools(serving, loaded);

  EXPECT_THAT(changes.lines, UnorderedElementsAre("pool P02 is back", "pool P02: SA is back",
                                                  "pool P02: SA nodes 8 -> 9"));
  EXPECT_FALSE(AnyDraining(serving));
  ASSERT_EQ(serving.ProductsWithCode("SA").size(), 1u);
  EXPECT_EQ(serving.ProductsWithCode("SA")[0].product, sa);
  EXPECT_TRUE(sa->SeatList.Contains("127.0.0.3"));
}

}  // namespace
}  // namespace kv
