/*
 * Tests how pools handed to PoolInventory get their captions. A non-empty, trimmed [ServerCaption]
 * entry in cfg.ini wins; otherwise a pool of fixed kinds with products takes its first product's
 * name; otherwise it gets the numbered default the cases list. The tests also check that a pool
 * whose id is already held is refused, and that pools and products are found only by exact id and
 * code.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/TextCodec.h"
#include "model/ModuleCatalogue.h"
#include "model/PoolInventory.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

// An empty product name leaves the pool with no products; any other name adds one product coded QD
// under that name.
std::unique_ptr<PoolRecord> Pool(const std::string& id, const std::string& productName = "") {
  auto pool = std::make_unique<PoolRecord>();
  pool->PoolId = id;
  if (!productName.empty()) {
    auto product = std::make_unique<ProductRecord>();
    product->ProductCode = "QD";
    product->ProductName = productName;
    pool->ProductList.Append("QD", std::move(product));
  }
  return pool;
}

TEST(PoolInventory, ResolvesCaptionsAsPoolsAreHandedOver) {
  struct Handed {
    const char* id;
    bool moreToCome;
    bool fixedKinds;
    const char* productName;
  };
  struct Case {
    const char* name;
    const char* config;  // cfg.ini, UTF-8
    std::vector<Handed> pools;
    std::vector<std::string> captions;  // UTF-8
  };
  const Case cases[] = {
      {.name = "one pool alone",
       .config = "",
       .pools = {{"P01", false, false, ""}},
       .captions = {"Tallyra服务器_1"}},
      {.name = "two pools of one load",
       .config = "",
       .pools = {{"P01", true, false, ""}, {"P02", false, false, ""}},
       .captions = {"Server_1", "Tallyra服务器_2"}},
      {.name = "a pool of fixed kinds takes its first product's name",
       .config = "",
       .pools = {{"P01", true, true, "四川清单"}, {"P02", false, false, "其他"}},
       .captions = {"四川清单", "Tallyra服务器_2"}},
      {.name = "a pool of fixed kinds without products takes the default",
       .config = "",
       .pools = {{"P01", false, true, ""}},
       .captions = {"Tallyra服务器_1"}},
      {.name = "a configured caption is used with its inner spaces",
       .config = "[ServerCaption]\nP02=  造价 审计  服务 \nP01=\n",
       .pools = {{"P01", true, true, "四川清单"}, {"P02", false, true, "吉林"}},
       .captions = {"四川清单", "造价 审计  服务"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramHome home;
    // Config text and product names are written in UTF-8 and converted to GBK before the inventory
    // sees them; captions are converted back for comparison.
    home.WriteConfig(Utf8ToGbk(c.config));
    PoolInventory inventory;

    // Each pool is handed over in order, and moreToCome is false only for the last pool of the
    // load.
    for (const Handed& pool : c.pools) {
      EXPECT_TRUE(inventory.AddLoadedPool(Pool(pool.id, Utf8ToGbk(pool.productName)),
                                          pool.moreToCome, pool.fixedKinds, home.Config()));
    }

    std::vector<std::string> captions;
    for (int i = 0; i < inventory.Count(); ++i)
      captions.push_back(GbkToUtf8(inventory.At(i)->Caption));
    EXPECT_EQ(captions, c.captions);
  }
}

TEST(PoolInventory, DoesNotAddASecondPoolWithAnIdItHolds) {
  ProgramHome home;
  PoolInventory inventory;
  ASSERT_TRUE(inventory.AddLoadedPool(Pool("P01", "first"), true, true, home.Config()));

  // The refused pool does not replace the held one, so the first pool's caption and product stay.
  EXPECT_FALSE(inventory.AddLoadedPool(Pool("P01", "second"), false, true, home.Config()));

  ASSERT_EQ(inventory.Count(), 1);
  EXPECT_EQ(inventory.At(0)->Caption, "first");
  EXPECT_EQ(inventory.At(0)->ProductList.ObjectAt(0)->ProductName, "first");
}

TEST(PoolInventory, FindsPoolsAndProductsByExactIdAndCode) {
  ProgramHome home;
  PoolInventory inventory;
  auto pool = Pool("P01");
  pool->ProductList.Append("QD", ModuleCatalogue::BuildFixedProduce("QD", "P01", ""));
  inventory.AddLoadedPool(std::move(pool), false, true, home.Config());

  // FindPool folds no case and trims no spaces, so "p01" and "P01 " both miss; FindProduct matches
  // codes just as exactly.
  ASSERT_NE(inventory.FindPool("P01"), nullptr);
  EXPECT_EQ(inventory.FindPool("p01"), nullptr);
  EXPECT_EQ(inventory.FindPool("P01 "), nullptr);
  EXPECT_NE(FindProduct(*inventory.FindPool("P01"), "QD"), nullptr);
  EXPECT_EQ(FindProduct(*inventory.FindPool("P01"), "qd"), nullptr);

  inventory.Clear();
  EXPECT_EQ(inventory.Count(), 0);
}

}  // namespace
}  // namespace kv
