/*
 * Tests that load pool definitions from JSON text or a file into a PoolInventory and a
 * ModuleCatalogue through LoadPoolText and LoadPoolFile. Each test builds a Loader whose inventory
 * already holds pool "OLD" and whose catalogue holds extension "XX", so a failed load can be shown
 * to change nothing while a successful one replaces both. A result carries a status, a list of
 * warnings and a fileMissing flag. Errors stop the load and name the file, the pool's position and
 * id, and the field path; lesser problems become warnings and the load still succeeds. Captions
 * come from the configuration when it has one, otherwise from a default numbered by the pool's
 * place in the file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/TextCodec.h"
#include "model/ModuleCatalogue.h"
#include "model/PoolFile.h"
#include "model/PoolInventory.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// The shipped examples are found under the source tree named by KV_SOURCE_DIR, so the tests read
// the same files wherever they run.
const std::filesystem::path kExamples = std::filesystem::path(KV_SOURCE_DIR) / "examples" / "cfg";

// A home, an inventory that already holds one pool, and a catalogue with one extension, so that
// a failed load can be seen to change nothing.
struct Loader {
  // Seeds the state that a failed load must leave as it is: one pool with id "OLD" and one
  // extension keyed "XX".
  Loader() {
    auto pool = std::make_unique<PoolRecord>();
    pool->PoolId = "OLD";
    inventory.AddLoadedPool(std::move(pool), false, false, home.Config());
    catalogue.ExtendDictionary.Append("XX", std::make_unique<ExtensionModule>());
  }
  // Every text load reports under the name "pools-test.json", which is the prefix the error and
  // warning cases expect.
  PoolFileResult Load(const std::string& json) {
    return LoadPoolText(json, "pools-test.json", home.Config(), inventory, catalogue);
  }
  // True only while the inventory still holds exactly the one "OLD" pool and the catalogue still
  // has "XX".
  bool Untouched() const {
    return inventory.Count() == 1 && inventory.At(0)->PoolId == "OLD" &&
           catalogue.ExtendDictionary.Contains("XX");
  }

  ProgramHome home;
  PoolInventory inventory;
  ModuleCatalogue catalogue;
};

TEST(PoolFile, ShippedExampleLoads) {
  Loader loader;
  // An empty configuration supplies no caption, so the described pool later gets the default
  // caption numbered by its position, 2.
  loader.home.WriteConfig("");

  const auto result = LoadPoolFile(kExamples / "pools.json", loader.home.Config(), loader.inventory,
                                   loader.catalogue);

  ASSERT_TRUE(result.status.ok()) << result.status.error();
  EXPECT_FALSE(result.fileMissing);
  EXPECT_TRUE(result.warnings.empty());
  // Two pools and not three: the "OLD" pool is gone, so a successful load replaces the inventory
  // instead of appending to it.
  ASSERT_EQ(loader.inventory.Count(), 2);
  const PoolRecord& fixed = *loader.inventory.At(0);
  EXPECT_EQ(fixed.PoolId, "P01");
  EXPECT_EQ(GbkToUtf8(fixed.Caption), "四川清单Tallyra专家");
  ASSERT_EQ(fixed.ProductList.Count(), 2);
  EXPECT_EQ(fixed.ProductList.ObjectAt(0)->Nodes, "20");
  // The second fixed product's info must equal what BuildFixedProduce composes for kind QS with
  // this pool's id and serial.
  EXPECT_EQ(fixed.ProductList.ObjectAt(1)->InfoText,
            ModuleCatalogue::BuildFixedProduce("QS", "P01", "SN-0001")->InfoText);

  const PoolRecord& described = *loader.inventory.At(1);
  EXPECT_EQ(GbkToUtf8(described.Caption), "Tallyra服务器_2");
  EXPECT_EQ(described.SerialNumber, "SN-0002");
  ASSERT_EQ(described.ProductList.Count(), 2);
  const ProductRecord& sa = *described.ProductList.ObjectAt(0);
  EXPECT_EQ(GbkToUtf8(sa.ProductName + "/" + sa.ModeName), "造价审计/专业版");
  EXPECT_EQ(sa.Nodes, "30");
  // The literal is converted to the stored encoding before comparing. Its \001-separated fields
  // are the code, the pool id, the serial, the mode name, 0, the extension codes run together, and
  // then each data set's code followed by its speciality codes.
  EXPECT_EQ(sa.InfoText, Utf8ToGbk("{SA\001P02\001SN-0002\001专业版\0010\001SH#B\001QATJZSAZ"
                                   "\001QBTJAZ\001SATJZS}"));
  EXPECT_EQ(sa.ExtendList.Count(), 2);
  ASSERT_EQ(sa.DataSetList.Count(), 3);
  EXPECT_EQ(GbkToUtf8(sa.DataSetList.ObjectAt(1)->SpecialityList.ObjectAt(0)->SpecialityName),
            "土建与装饰");
  // The pool keeps the description text itself, which begins with "*{SA".
  EXPECT_EQ(described.DictionaryInfo.substr(0, 4), "*{SA");
}

// With the shipped cfg.ini copied in, the described pool's caption comes from the configuration
// instead of the numbered default.
TEST(PoolFile, ShippedConfigurationCaptionsTheDescribedPool) {
  ProgramHome home;
  std::filesystem::copy_file(kExamples / "cfg.ini", home.Path() / "cfg" / "cfg.ini");
  PoolInventory inventory;
  ModuleCatalogue catalogue;

  const auto result = LoadPoolFile(kExamples / "pools.json", home.Config(), inventory, catalogue);

  ASSERT_TRUE(result.status.ok()) << result.status.error();
  ASSERT_EQ(inventory.Count(), 2);
  EXPECT_EQ(GbkToUtf8(inventory.At(1)->Caption), "造价审计 网络服务");
  // The preset values show that ReadServerParameter really overwrote each output.
  int udp = 0, tcp = 0, minutes = 0;
  std::string address = "preset";
  ASSERT_TRUE(home.Config().ReadServerParameter(udp, tcp, minutes, address));
  EXPECT_EQ(udp, 5000);
  EXPECT_EQ(tcp, 6000);
  EXPECT_EQ(minutes, 1);
  EXPECT_EQ(address, "127.0.0.1");  // the example serves this machine only
}

// Each case must fail, must contain every expected fragment of the message, and must leave the
// Loader's inventory and catalogue untouched. A pool without an id, or with an empty one, is named
// "(no id)". 1e999 is rejected by the JSON reading itself, and a product code must have exactly
// two characters.
TEST(PoolFile, ErrorsNameTheFileThePoolAndTheField) {
  struct Case {
    const char* name;
    const char* json;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {.name = "bad JSON",
       .json = "{\"pools\": [\n  {\"id\": \"P01\",}\n]}",
       .mentions = {"pools-test.json: bad JSON", "line 2"}},
      {.name = "number out of range",
       .json = R"({"pools": [{"id": "P01", "fixed": [{"kind": "QD", "nodes": 1e999}]}]})",
       .mentions = {"pools-test.json: bad JSON", "1e999"}},
      {.name = "no pools list", .json = "{\"pool\": []}", .mentions = {"pools-test.json: pools"}},
      {.name = "missing id",
       .json = R"({"pools": [{"id": "P01"}, {"serial": "S"}]})",
       .mentions = {"pools-test.json: pools[1] (no id): id: missing"}},
      {.name = "empty id",
       .json = R"({"pools": [{"id": ""}]})",
       .mentions = {"pools[0] (no id): id: missing"}},
      {.name = "unknown fixed kind",
       .json = R"({"pools": [{"id": "P01", "fixed": [{"kind": "QD"}, {"kind": "QX"}]}]})",
       .mentions = {"pools-test.json: pools[0] (id \"P01\"): fixed[1].kind", "\"QX\""}},
      {.name = "negative nodes",
       .json = R"({"pools": [{"id": "P01", "fixed": [{"kind": "QD", "nodes": -1}]}]})",
       .mentions = {"pools[0] (id \"P01\"): fixed[0].nodes: not a non-negative integer"}},
      {.name = "nodes as text",
       .json = R"({"pools": [{"id": "P01", "fixed": [{"kind": "QS", "nodes": "5"}]}]})",
       .mentions = {"fixed[0].nodes"}},
      {.name = "fractional nodes of a product",
       .json = R"({"pools": [{"id": "P02", "description": "", "products": [{"code": "SA", )"
               R"("nodes": 1.5}]}]})",
       .mentions = {"pools[0] (id \"P02\"): products[0].nodes"}},
      {.name = "product code of one character",
       .json = R"({"pools": [{"id": "P01"}, {"id": "P02", "description": "*{S|a|b}", )"
               R"("products": [{"code": "S"}]}]})",
       .mentions = {"pools-test.json: pools[1] (id \"P02\"): products[0].code"}},
      {.name = "product code of three characters",
       .json = R"({"pools": [{"id": "P02", "description": "", "products": [{"code": "SAB"}]}]})",
       .mentions = {"products[0].code: not a product code of two characters"}},
      {.name = "fixed and description",
       .json = R"({"pools": [{"id": "P03", "fixed": [], "description": ""}]})",
       .mentions = {"pools[0] (id \"P03\"): fixed: a pool has either"}},
      {.name = "description not a text",
       .json = R"({"pools": [{"id": "P03", "description": 5}]})",
       .mentions = {"pools[0] (id \"P03\"): description: not a text"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Loader for each case, so no case sees a change made by an earlier one.
    Loader loader;

    const auto result = loader.Load(c.json);

    ASSERT_FALSE(result.status.ok());
    for (const std::string& mention : c.mentions) {
      EXPECT_THAT(result.status.error(), HasSubstr(mention));
    }
    // Checked after the failure, so the whole file is validated before either the inventory or the
    // catalogue is changed.
    EXPECT_TRUE(loader.Untouched());
  }
}

// A missing file is not an error: the status is ok, fileMissing is set, and both the inventory and
// the extension dictionary end up empty, losing "OLD" and "XX".
TEST(PoolFile, MissingFileMeansNoPools) {
  Loader loader;

  const auto result = LoadPoolFile(loader.home.Path() / "cfg" / "pools.json", loader.home.Config(),
                                   loader.inventory, loader.catalogue);

  EXPECT_TRUE(result.status.ok());
  EXPECT_TRUE(result.fileMissing);
  EXPECT_EQ(loader.inventory.Count(), 0);
  EXPECT_TRUE(loader.catalogue.ExtendDictionary.Empty());
}

// A folder in place of the file exists but cannot be read, so the result is an error naming the
// path, not a missing file.
TEST(PoolFile, UnreadableFileIsAnErrorNamingIt) {
  Loader loader;
  const auto folder = loader.home.Path() / "pools.json";
  std::filesystem::create_directories(folder);

  const auto result =
      LoadPoolFile(folder, loader.home.Config(), loader.inventory, loader.catalogue);

  ASSERT_FALSE(result.status.ok());
  EXPECT_THAT(result.status.error(), HasSubstr(folder.string() + ": cannot be read"));
  EXPECT_TRUE(loader.Untouched());
}

TEST(PoolFile, DescribedProductsTakeTheirEntryByStoredCode) {
  Loader loader;
  // SZ is stored as QD and matched by the entry of QD; SB has no entry; the "SZ" entry matches
  // nothing. The separators come as \u0001 escapes.
  const auto result = loader.Load(R"({"pools": [{"id": "P02", "serial": "SN",
      "description": "*{SZ|清单|标准版\u0001SB|结算|版}#{SH|审核}${QA|清单}%{QA|TJ|土建}",
      "products": [{"code": "SZ", "nodes": 1, "info": "x"},
                   {"code": "QD", "nodes": 7, "info": "{QD\u0001P02\u0001SN\u0001M\u00010\u0001SH\u0001QATJ}"}]}]})");

  ASSERT_TRUE(result.status.ok()) << result.status.error();
  const PoolRecord& pool = *loader.inventory.At(0);
  ASSERT_EQ(pool.ProductList.Count(), 2);
  const ProductRecord& qd = *pool.ProductList.ObjectAt(0);
  // The product list follows the description, where SZ comes first but is stored as QD, so the QD
  // entry of "products" supplies its nodes and info.
  EXPECT_EQ(qd.ProductCode, "QD");
  EXPECT_EQ(qd.Nodes, "7");
  EXPECT_EQ(qd.InfoText, "{QD\001P02\001SN\001M\0010\001SH\001QATJ}");
  // QD has one extension and one data set. Its info text names one extension, SH, and one data set
  // with its speciality, QATJ.
  EXPECT_EQ(qd.ExtendList.Count(), 1);
  EXPECT_EQ(qd.DataSetList.Count(), 1);
  const ProductRecord& sb = *pool.ProductList.ObjectAt(1);
  // SB has no entry in "products", so it gets the defaults: nodes "0", an empty info text and no
  // extensions.
  EXPECT_EQ(sb.Nodes, "0");
  EXPECT_EQ(sb.InfoText, "");
  EXPECT_TRUE(sb.ExtendList.Empty());
  // Captioned as the first pool, since no configuration names it.
  EXPECT_EQ(GbkToUtf8(pool.Caption), "Tallyra服务器_1");
  ASSERT_EQ(result.warnings.size(), 1u);
  EXPECT_THAT(result.warnings[0], HasSubstr("pools[0] (id \"P02\"): products[0]: code \"SZ\""));
  EXPECT_EQ(loader.catalogue.ExtendDictionary.Count(), 1);  // the file's catalogue replaced ours
}

// Each case loads successfully with exactly one warning. A second pool with a taken id is dropped,
// so the first case keeps only one pool. A blank after the first description group ends what is
// read, and the warning gives the byte where reading stopped. "products" on a pool without a
// description is ignored.
TEST(PoolFile, WarnsOfWhatItDoesNotServe) {
  struct Case {
    const char* name;
    const char* json;
    int pools;
    std::string warning;
  };
  const Case cases[] = {
      {.name = "a second pool with a taken id",
       .json = R"({"pools": [{"id": "P01"}, {"id": "P01", "fixed": [{"kind": "QD"}]}]})",
       .pools = 1,
       .warning = "pools[1] (id \"P01\"): id: an earlier pool has the same id"},
      {.name = "a fixed kind listed twice",
       .json = R"({"pools": [{"id": "P01", "fixed": [{"kind": "QD"}, {"kind": "QD"}]}]})",
       .pools = 1,
       .warning = "pools[0] (id \"P01\"): fixed[1]: kind QD is listed already"},
      {.name = "a description read in part",
       .json = R"({"pools": [{"id": "P01", "description": "*{SA|a|b} #{SH|c}"}]})",
       .pools = 1,
       .warning = "pools[0] (id \"P01\"): description: no group begins at byte 10"},
      {.name = "products without a description",
       .json = R"({"pools": [{"id": "P01", "products": []}]})",
       .pools = 1,
       .warning = "pools[0] (id \"P01\"): products: ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loader loader;

    const auto result = loader.Load(c.json);

    ASSERT_TRUE(result.status.ok()) << result.status.error();
    EXPECT_EQ(loader.inventory.Count(), c.pools);
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_THAT(result.warnings[0], HasSubstr(c.warning));
  }
}

// The number in a default caption is the pool's position in the file counted from 1: the first
// pool gets 1 and the third gets 3. A pool with a fixed product gets a caption taken from that
// kind instead.
TEST(PoolFile, CaptionsFollowTheFileOrder) {
  Loader loader;

  const auto result = loader.Load(
      R"({"pools": [{"id": "A"}, {"id": "B", "fixed": [{"kind": "QS"}]}, {"id": "C"}]})");

  ASSERT_TRUE(result.status.ok()) << result.status.error();
  ASSERT_EQ(loader.inventory.Count(), 3);
  EXPECT_EQ(loader.inventory.At(0)->Caption, "Server_1");
  EXPECT_EQ(GbkToUtf8(loader.inventory.At(1)->Caption), "吉林SelvaneTallyra");
  EXPECT_EQ(GbkToUtf8(loader.inventory.At(2)->Caption), "Tallyra服务器_3");
}

}  // namespace
}  // namespace kv
