#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/DataType.h"
#include "model/ModuleCatalogue.h"

namespace kv {
namespace {

std::unique_ptr<TClientBaseInfo> Client(const std::string& ip) {
  auto client = std::make_unique<TClientBaseInfo>();
  client->IP = ip;
  return client;
}

std::unique_ptr<TDataSet> DataSet(const std::string& code,
                                  const std::vector<std::string>& specialities) {
  auto dataSet = std::make_unique<TDataSet>();
  dataSet->DataSetId = code;
  for (const std::string& speciality : specialities) {
    dataSet->SpecialityList.Append(speciality, std::make_unique<TSpeciality>());
  }
  return dataSet;
}

TEST(TProduce, CountsItsWorkstations) {
  TProduce product;
  EXPECT_EQ(product.GetLinkedCounts(), "0");
  EXPECT_EQ(product.GetReqestCounts(), "0");
  product.LinkedList.Append("10.0.0.1", Client("10.0.0.1"));
  product.LinkedList.Append("10.0.0.2", Client("10.0.0.2"));
  product.RequestList.Append("10.0.0.3", Client("10.0.0.3"));
  EXPECT_EQ(product.GetLinkedCounts(), "2");
  EXPECT_EQ(product.GetReqestCounts(), "1");
}

TEST(TProduce, ClearAllDataLeavesEveryEntryWithoutItsObject) {
  TProduce product;
  product.ProceduceId = "QD";
  product.ProceduceName = "name";
  product.ModeName = "mode";
  product.ProduceInfo = "{QD}";
  product.NetNodes = "20";
  product.ExtendList.Append("SH", std::make_unique<TExtend>());
  product.DataSetList.Append("QA", DataSet("QA", {"TJ"}));
  product.SpecialityList.Append("TJ", std::make_unique<TSpeciality>());
  product.LinkedList.Append("10.0.0.1", Client("10.0.0.1"));
  product.RequestList.Append("10.0.0.2", Client("10.0.0.2"));

  product.ClearAllData();

  EXPECT_EQ(product.ProceduceId + product.ProceduceName + product.ModeName + product.ProduceInfo,
            "");
  EXPECT_EQ(product.NetNodes, "0");
  struct Case {
    const char* list;
    int count;
    bool objectless;
  };
  const Case cases[] = {
      {"ExtendList", product.ExtendList.Count(), product.ExtendList.ObjectAt(0) == nullptr},
      {"DataSetList", product.DataSetList.Count(), product.DataSetList.ObjectAt(0) == nullptr},
      {"SpecialityList", product.SpecialityList.Count(),
       product.SpecialityList.ObjectAt(0) == nullptr},
      {"LinkedList", product.LinkedList.Count(), product.LinkedList.ObjectAt(0) == nullptr},
      {"RequestList", product.RequestList.Count(), product.RequestList.ObjectAt(0) == nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(c.count, 1);
    EXPECT_TRUE(c.objectless);
  }
  EXPECT_EQ(product.GetLinkedCounts(), "1");  // the entries themselves stay
}

TEST(TLockInfo, ClearAllDataDropsTheProducts) {
  TLockInfo pool;
  pool.LockId = "P01";
  pool.SerialNumber = "SN";
  pool.DictionaryInfo = "*{QD|a|b}";
  pool.Caption = "caption";
  pool.ProductList.Append("QD", std::make_unique<TProduce>());

  pool.ClearAllData();

  EXPECT_EQ(pool.LockId + pool.DictionaryInfo + pool.Caption, "");
  EXPECT_TRUE(pool.ProductList.Empty());
}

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
    TProduce product;
    product.ProceduceId = "SA";
    product.ModeName = "MODE";
    for (const std::string& code : c.extensions) {
      product.ExtendList.Append(code, std::make_unique<TExtend>());
    }
    for (const auto& [code, specialities] : c.dataSets)
      product.DataSetList.Append(code, DataSet(code, specialities));

    EXPECT_EQ(ModuleCatalogue::ComposeProduceInfo(product, "P02", "SN-2"), c.info);
  }
}

}  // namespace
}  // namespace kv
