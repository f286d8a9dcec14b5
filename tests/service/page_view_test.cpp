/*
 * Builds pool inventories in memory and checks what the page code derives from them: product
 * captions, a pool's view and seat counts. AddClients fills a product's keyed workstation lists.
 * The fixture gives one pool one product with requesting and connected entries, a seat key without
 * an object, one extension, one data set with one speciality, and an empty product slot. Together
 * these show that caption counts follow list sizes while view rows skip keys without objects. The
 * seat test adds a second pool to show that server totals cover every pool whichever index is
 * viewed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/PoolInventory.h"
#include "model/Records.h"
#include "service/PageView.h"

namespace kv {
namespace {

void AddClients(KeyedList<WorkstationEntry>& list, int count, const std::string& prefix) {
  for (int i = 0; i < count; ++i) {
    auto client = std::make_unique<WorkstationEntry>();
    client->IP = prefix + std::to_string(i);
    client->HostName = "PC-" + client->IP;
    client->MAC = "MAC-" + client->IP;
    // The key is copied out first because the argument that moves client and the argument that
    // reads client->IP have no fixed order of evaluation.
    std::string key = client->IP;
    list.Append(std::move(key), std::move(client));
  }
}

TEST(PageViewTest, ProductCaptionShowsRequestingCountOnlyWhenThereAreRequests) {
  struct Case {
    int requesting;
    int linked;
    const char* caption;
  };
  // The caption is product name and mode name, then the connected count alone, or
  // "requesting+connected" once anything is requesting. For example, 1 and 2 give "BillPro(1+2)",
  // while 0 and 3 give "BillPro(3)".
  const Case cases[] = {
      {.requesting = 0, .linked = 0, .caption = "BillPro(0)"},
      {.requesting = 0, .linked = 3, .caption = "BillPro(3)"},
      {.requesting = 1, .linked = 2, .caption = "BillPro(1+2)"},
      {.requesting = 2, .linked = 0, .caption = "BillPro(2+0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    ProductRecord product;
    product.ProductName = "Bill";
    product.ModeName = "Pro";
    AddClients(product.PendingList, c.requesting, "10.0.0.");
    AddClients(product.SeatList, c.linked, "10.0.1.");
    EXPECT_EQ(ProductCaption(product), c.caption);
  }
}

class PoolViewTest : public ::testing::Test {
 protected:
  PoolViewTest() {
    auto pool = std::make_unique<PoolRecord>();
    pool->PoolId = "P01";
    pool->Caption = "Office";
    auto product = std::make_unique<ProductRecord>();
    product->ProductCode = "QD";
    product->ProductName = "Bill";
    product->ModeName = "Pro";
    product->Nodes = "20";
    AddClients(product->PendingList, 1, "10.0.0.");
    AddClients(product->SeatList, 2, "10.0.1.");
    product->SeatList.AppendKey("10.0.1.9");  // an entry without object is skipped
    auto extend = std::make_unique<ExtensionModule>();
    extend->ExtendId = "#B";
    extend->ExtendName = "Base";
    product->ExtendList.Append("#B", std::move(extend));
    auto dataSet = std::make_unique<DataSetModule>();
    dataSet->DataSetName = "2008";
    auto speciality = std::make_unique<SpecialityModule>();
    speciality->SpecialityName = "Civil";
    dataSet->SpecialityList.Append("TJ", std::move(speciality));
    product->DataSetList.Append("QA", std::move(dataSet));
    pool->ProductList.Append("QD", std::move(product));
    pool->ProductList.AppendKey("XX");  // empty slot
    pools.PoolList.Append("P01", std::move(pool));
  }

  PoolInventory pools;
};

// The caption's 3 counts the seat key without an object, while only the two entries with objects
// become connected rows.
TEST_F(PoolViewTest, ViewMirrorsThePoolInListOrder) {
  const PoolView view = BuildPoolView(pools, 0);

  EXPECT_EQ(view.index, 0);
  EXPECT_EQ(view.id, "P01");
  EXPECT_EQ(view.caption, "Office");
  ASSERT_EQ(view.products.size(), 1u);
  const ProductView& product = view.products[0];
  EXPECT_EQ(product.code, "QD");
  EXPECT_EQ(product.nodes, "20");
  EXPECT_EQ(product.caption, "BillPro(1+3)");  // counts are list sizes, rows skip empty slots
  ASSERT_EQ(product.requesting.size(), 1u);
  EXPECT_EQ(product.requesting[0].hostName, "PC-10.0.0.0");
  EXPECT_EQ(product.requesting[0].mac, "MAC-10.0.0.0");
  ASSERT_EQ(product.connected.size(), 2u);
  EXPECT_EQ(product.connected[1].ip, "10.0.1.1");
  ASSERT_EQ(product.extensions.size(), 1u);
  EXPECT_EQ(product.extensions[0].first, "#B");
  ASSERT_EQ(product.dataSets.size(), 1u);
  EXPECT_EQ(product.dataSets[0].name, "2008");
  ASSERT_EQ(product.dataSets[0].specialityNames.size(), 1u);
  EXPECT_EQ(product.dataSets[0].specialityNames[0], "Civil");
}

// The pool's seats and the server's: connected rows against node counts, added up; a node
// count that is no number counts no seats.
TEST_F(PoolViewTest, SeatsOfThePoolAndOfTheWholeServer) {
  // P02 adds SA with 5 nodes and 2 connected, and QS with a node count that is no number and 1
  // connected. Server totals come to in use 2+2+1 = 5 and nodes 20+5+0 = 25. P02's own seats are 3
  // in use of 5 nodes.
  const struct {
    const char* code;
    const char* nodes;
    int linked;
  } others[] = {{.code = "SA", .nodes = "5", .linked = 2},
                {.code = "QS", .nodes = "many", .linked = 1}};
  auto pool = std::make_unique<PoolRecord>();
  pool->PoolId = "P02";
  for (const auto& other : others) {
    auto product = std::make_unique<ProductRecord>();
    product->ProductCode = other.code;
    product->Nodes = other.nodes;
    AddClients(product->SeatList, other.linked, std::string("10.2.") + other.code + ".");
    pool->ProductList.Append(other.code, std::move(product));
  }
  pools.PoolList.Append("P02", std::move(pool));

  // The server totals are the same whichever pool the view was built for; only PoolSeats changes
  // with the index.
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    const PoolView view = BuildPoolView(pools, index);
    EXPECT_EQ(view.serverSeats.inUse, 5);  // P01's entry without object is no seat
    EXPECT_EQ(view.serverSeats.nodes, 25);
    const SeatCount own = PoolSeats(view);
    EXPECT_EQ(own.inUse, index == 0 ? 2 : 3);
    EXPECT_EQ(own.nodes, index == 0 ? 20 : 5);
  }
}

TEST_F(PoolViewTest, IndexWithoutPoolGivesTheEmptyView) {
  // Negative indexes and indexes at or past the pool count (here 1 and 7 with one pool) all give
  // index -1 and no products.
  for (int index : {-1, 1, 7}) {
    SCOPED_TRACE(index);
    const PoolView view = BuildPoolView(pools, index);
    EXPECT_EQ(view.index, -1);
    EXPECT_TRUE(view.products.empty());
  }
}

}  // namespace
}  // namespace kv
