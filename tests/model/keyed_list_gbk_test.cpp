// Keys that differ only in the trail byte of a GBK character are different keys: letter case is
// folded for ASCII letters outside double-byte characters only.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/TextCodec.h"
#include "model/KeyedList.h"
#include "model/ModuleCatalogue.h"
#include "model/PoolFile.h"
#include "model/PoolInventory.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

// Pairs of characters whose GBK forms differ only in a trail byte that reads as an ASCII
// letter of the other case (網 BE 57 "W", 緒 BE 77 "w").
const struct GbkPair {
  const char* first;
  const char* second;
} kPairs[] = {
    {.first = "網", .second = "緒"},
    {.first = "結", .second = "統"},
    {.first = "進", .second = "適"},
    {.first = "說", .second = "誇"},
};

TEST(KeyedListGbk, CharactersThatDifferInATrailByteAreDifferentKeys) {
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(std::string(pair.first) + "/" + pair.second);
    const std::string first = Utf8ToGbk(std::string("P") + pair.first);
    const std::string second = Utf8ToGbk(std::string("p") + pair.second);
    ASSERT_EQ(first.size(), 3u);
    KeyedList<NoObject> list;
    list.AppendKey(first);
    list.AppendKey(second);
    EXPECT_EQ(list.IndexOf(first), 0);
    EXPECT_EQ(list.IndexOf(second), 1);
    // The ASCII letter before the character is still folded.
    EXPECT_EQ(list.IndexOf(Utf8ToGbk(std::string("p") + pair.first)), 0);
    EXPECT_EQ(list.IndexOf(Utf8ToGbk(std::string("P") + pair.second)), 1);
  }
}

TEST(KeyedListGbk, PoolFileHoldingBothCharactersLoadsBothPools) {
  ProgramHome home;
  PoolInventory inventory;
  ModuleCatalogue catalogue;
  const auto result = LoadPoolText(
      R"({"pools": [{"id": "網", "fixed": [{"kind": "QD"}]}, {"id": "緒", "fixed": [{"kind": "QD"}]}]})",
      "pools-test.json", home.Config(), inventory, catalogue);

  ASSERT_TRUE(result.status.ok()) << result.status.error();
  ASSERT_EQ(inventory.Count(), 2);
  EXPECT_EQ(GbkToUtf8(inventory.At(0)->PoolId), "網");
  EXPECT_EQ(GbkToUtf8(inventory.At(1)->PoolId), "緒");
  EXPECT_EQ(inventory.PoolList.Find(Utf8ToGbk("緒")), inventory.At(1));
  // A code looked up across the inventory names the product of each pool once.
  const auto& slots = inventory.ProductsWithCode("qd");
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].pool, inventory.At(0));
  EXPECT_EQ(slots[1].pool, inventory.At(1));
}

}  // namespace
}  // namespace kv
