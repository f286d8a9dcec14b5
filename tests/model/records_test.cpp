/*
 * Tests three things: that a ProductRecord reports its seat and pending counts as text, that
 * ClearAllData empties a product and a pool record, and that ModuleCatalogue::ComposeProduceInfo
 * lays out a product's info text. Client and DataSet build the list entries the tests append, with
 * each entry's key given separately from its object.
 */
#include "model/Records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/ModuleCatalogue.h"

namespace kv {
namespace {

// A workstation entry carrying only its IP; the caller chooses the key under which it is listed.
std::unique_ptr<WorkstationEntry> Client(const std::string& ip) {
  auto client = std::make_unique<WorkstationEntry>();
  client->IP = ip;
  return client;
}

// A data set holding one empty SpecialityModule for each given speciality code, keyed by that code
// and in the given order.
std::unique_ptr<DataSetModule> DataSet(const std::string& code,
                                       const std::vector<std::string>& specialities) {
  auto dataSet = std::make_unique<DataSetModule>();
  dataSet->DataSetId = code;
  for (const std::string& speciality : specialities) {
    dataSet->SpecialityList.Append(speciality, std::make_unique<SpecialityModule>());
  }
  return dataSet;
}

TEST(ProductRecord, CountsItsWorkstations) {
  ProductRecord product;
  // The counts are returned as text, and an empty product gives "0", not an empty string.
  EXPECT_EQ(product.SeatCountText(), "0");
  EXPECT_EQ(product.PendingCountText(), "0");
  product.SeatList.Append("10.0.0.1", Client("10.0.0.1"));
  product.SeatList.Append("10.0.0.2", Client("10.0.0.2"));
  product.PendingList.Append("10.0.0.3", Client("10.0.0.3"));
  EXPECT_EQ(product.SeatCountText(), "2");
  EXPECT_EQ(product.PendingCountText(), "1");
}

TEST(ProductRecord, ClearAllDataLeavesEveryEntryWithoutItsObject) {
  ProductRecord product;
  product.ProductCode = "QD";
  product.ProductName = "name";
  product.ModeName = "mode";
  product.InfoText = "{QD}";
  product.Nodes = "20";
  product.ExtendList.Append("SH", std::make_unique<ExtensionModule>());
  product.DataSetList.Append("QA", DataSet("QA", {"TJ"}));
  product.SpecialityList.Append("TJ", std::make_unique<SpecialityModule>());
  product.SeatList.Append("10.0.0.1", Client("10.0.0.1"));
  product.PendingList.Append("10.0.0.2", Client("10.0.0.2"));

  // Clears the product's text fields and sets Nodes back to "0". In every list it keeps the entry
  // but leaves it without its object, as the cases below check.
  product.ClearAllData();

  EXPECT_EQ(product.ProductCode + product.ProductName + product.ModeName + product.InfoText, "");
  EXPECT_EQ(product.Nodes, "0");
  struct Case {
    const char* list;
    int count;
    bool objectless;
  };
  // The cases are filled in after the clear. The labels are only trace names for the seat and
  // pending lists.
  const Case cases[] = {
      {"ExtendList", product.ExtendList.Count(), product.ExtendList.ObjectAt(0) == nullptr},
      {"DataSetList", product.DataSetList.Count(), product.DataSetList.ObjectAt(0) == nullptr},
      {"SpecialityList", product.SpecialityList.Count(),
       product.SpecialityList.ObjectAt(0) == nullptr},
      {"LinkedList", product.SeatList.Count(), product.SeatList.ObjectAt(0) == nullptr},
      {"RequestList", product.PendingList.Count(), product.PendingList.ObjectAt(0) == nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(c.count, 1);
    EXPECT_TRUE(c.objectless);
  }
  EXPECT_EQ(product.SeatCountText(), "1");  // the entries themselves stay
}

// Unlike the product's lists, a pool's ClearAllData removes its product entries altogether.
TEST(PoolRecord, ClearAllDataDropsTheProducts) {
  PoolRecord pool;
  pool.PoolId = "P01";
  pool.SerialNumber = "SN";
  pool.DictionaryInfo = "*{QD|a|b}";
  pool.Caption = "caption";
  pool.ProductList.Append("QD", std::make_unique<ProductRecord>());

  pool.ClearAllData();

  EXPECT_EQ(pool.PoolId + pool.DictionaryInfo + pool.Caption, "");
  EXPECT_TRUE(pool.ProductList.Empty());
}

// The info is "{" followed by \001-separated fields and "}": the code, the pool id, the serial,
// the mode name, 0, the extension codes run together, and then one field for each data set made of
// its code and its speciality codes. With no extensions, the sixth field is left empty. With no
// data sets, the text ends after the extension field.
TEST(ComposeProduceInfo, FollowsTheLayout) {
  struct Case {
    const char* name;
    std::vector<std::string> extensions;
    std::vector<std::pair<std::string, std::vector<std::string>>> dataSets;
    std::string info;
  };
  const Case cases[] = {
      {.name = "extensions and data sets",
       .extensions = {"SH", "#B"},
       .dataSets = {{"QA", {"TJ", "ZS"}}, {"SA", {"TJ"}}},
       .info = "{SA\001P02\001SN-2\001MODE\0010\001SH#B\001QATJZS\001SATJ}"},
      {.name = "no extensions: empty sixth field",
       .extensions = {},
       .dataSets = {{"QA", {"TJ"}}},
       .info = "{SA\001P02\001SN-2\001MODE\0010\001\001QATJ}"},
      {.name = "no data sets: ends with the extension codes",
       .extensions = {"SH"},
       .dataSets = {},
       .info = "{SA\001P02\001SN-2\001MODE\0010\001SH}"},
      {.name = "a data set without specialities",
       .extensions = {},
       .dataSets = {{"QB", {}}},
       .info = "{SA\001P02\001SN-2\001MODE\0010\001\001QB}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProductRecord product;
    product.ProductCode = "SA";
    product.ModeName = "MODE";
    for (const std::string& code : c.extensions) {
      product.ExtendList.Append(code, std::make_unique<ExtensionModule>());
    }
    for (const auto& [code, specialities] : c.dataSets)
      product.DataSetList.Append(code, DataSet(code, specialities));

    // The pool id and the serial come from the caller, not from the product.
    EXPECT_EQ(ModuleCatalogue::ComposeProduceInfo(product, "P02", "SN-2"), c.info);
  }
}

}  // namespace
}  // namespace kv
