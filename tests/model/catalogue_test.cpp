/*
 * Tests the product module catalogue in three parts. The fixed tables cover two product kinds.
 * CreateDictionary reads a description text into a pool's product list and three dictionaries of
 * extensions, data sets and specialities. BuildProduceLists takes a product information text and
 * fills the product's extension and data set lists from those dictionaries, so CreateDictionary
 * has to run first, since codes the dictionaries lack are skipped. The catalogue holds names as
 * GBK bytes: literals go in through Gbk, and the helpers below read names back through GbkToUtf8,
 * turning each product into one comparable string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TextCodec.h"
#include "model/FixedCatalogue.h"
#include "model/ModuleCatalogue.h"

namespace kv {
namespace {

std::string Gbk(const std::string& utf8) { return Utf8ToGbk(utf8); }

// "code=name code=name" of a product's extensions, names in UTF-8.
std::string Extensions(const ProductRecord& product) {
  std::string out;
  for (const auto& entry : product.ExtendList) {
    // Entries are joined by one space; an extension with an empty name still prints, as "#B=".
    if (!out.empty()) out += ' ';
    out += entry.key + "=" + GbkToUtf8(entry.object->ExtendName);
  }
  return out;
}

// "QA(name)[TJ=土建,ZS=装饰] SA(name)[...]" of a product's data sets, in UTF-8.
std::string DataSets(const ProductRecord& product) {
  std::string out;
  for (const auto& entry : product.DataSetList) {
    if (!out.empty()) out += ' ';
    out += entry.key + "(" + GbkToUtf8(entry.object->DataSetName) + ")[";
    bool first = true;
    // Specialities print in the order of the data set's own list; a data set without any still
    // prints "[]".
    for (const auto& speciality : entry.object->SpecialityList) {
      if (!first) out += ',';
      first = false;
      out += speciality.key + "=" + GbkToUtf8(speciality.object->SpecialityName);
    }
    out += ']';
  }
  return out;
}

// "code/name/mode" of every product of a pool, in UTF-8.
std::vector<std::string> Products(const PoolRecord& pool) {
  std::vector<std::string> out;
  for (const auto& entry : pool.ProductList) {
    const ProductRecord& p = *entry.object;
    // The key is the code the pool stored the product under, not necessarily the code written in
    // the description.
    out.push_back(entry.key + "/" + GbkToUtf8(p.ProductName) + "/" + GbkToUtf8(p.ModeName));
  }
  return out;
}

// Kind codes are looked up with their case, so "qd" finds nothing, and "SA" has no fixed table.
// Names are compared as the raw GBK bytes the catalogue stores.
TEST(FixedCatalogue, NamesAreTheWorkstationsGbkBytes) {
  const FixedKind* qd = FindFixedKind("QD");
  const FixedKind* qs = FindFixedKind("QS");
  ASSERT_NE(qd, nullptr);
  ASSERT_NE(qs, nullptr);
  EXPECT_EQ(qd->name, "\xcb\xc4\xb4\xa8\xc7\xe5\xb5\xa5Tallyra\xd7\xa8\xbc\xd2");
  EXPECT_EQ(qs->name, "\xbc\xaa\xc1\xd6SelvaneTallyra");
  EXPECT_EQ(qd->modeName, "\xb1\xea\xd7\xbc\xb0\xe6");
  EXPECT_EQ(qd->extensions[0].name, "\xc9\xf3\xba\xcb");
  EXPECT_EQ(qs->dataSets[0].name, "2003-2008\xb9\xfa\xb1\xea\xc7\xe5\xb5\xa5");
  EXPECT_EQ(qd->dataSets[3].specialities[9].name, "\xbf\xb9\xd5\xf0\xbc\xd3\xb9\xcc");
  EXPECT_EQ(FindFixedKind("qd"), nullptr);
  EXPECT_EQ(FindFixedKind("SA"), nullptr);
}

// The name is the text after the code up to the "@" before the next item, or to the table's end
// for the last item, as "XJ" shows; a code not in the table gives an empty string.
TEST(FixedCatalogue, NameTableGivesTheTextAfterTheCodeUpToTheNextItem) {
  const std::string table = "TJ土建@SH石化@XJ检修";
  EXPECT_EQ(NameFromTable(table, "TJ"), "土建");
  EXPECT_EQ(NameFromTable(table, "XJ"), "检修");
  EXPECT_EQ(NameFromTable(table, "AZ"), "");
}

TEST(BuildFixedProduce, ComposesTheWholeProductInformationText) {
  struct Case {
    const char* kind;
    std::string info;
  };
  // The fields both kinds share after the kind code: pool, serial, mode name in GBK, a "0", and
  // the extension codes "SH#B". Each is preceded by \001, and one more \001 follows the extension
  // codes before the data set entries begin.
  const std::string head = "\001P01\001SN-1\001" + Gbk("标准版") + "\0010\001SH#B\001";
  // Each data set entry is its two-letter code followed by its speciality codes, so
  // "QATJZSAZSZFGGDCS" is QA with TJ, ZS, AZ, SZ, FG, GD and CS; entries are separated by \001 and
  // the text ends with "}".
  const Case cases[] = {
      {.kind = "QD",
       .info = "{QD" + head +
               "QATJZSAZSZFGGDCS\001QBTJFGAZSZYLKSGZGDBP\001SATJZSSZWXAZFGFLCSJX\001"
               "SBTJZSSZAZFGDTFLCSJXJG}"},
      {.kind = "QS",
       .info = "{QS" + head +
               "QATJZSAZSZFGCS\001QBTJFGAZSZYLKSGZGDBP\001JATJAZSZYLZSFLJXXSXJ\001JBTJAZSZ}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto product = ModuleCatalogue::BuildFixedProduce(c.kind, "P01", "SN-1");
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->InfoText, c.info);
    EXPECT_EQ(product->Nodes, "0");
  }
  // A kind without a fixed table gives no product.
  EXPECT_EQ(ModuleCatalogue::BuildFixedProduce("QX", "P01", "SN-1"), nullptr);
}

TEST(BuildFixedProduce, NamesModulesFromTheirTables) {
  struct Case {
    const char* kind;
    std::string dataSets;
  };
  const Case cases[] = {
      {.kind = "QD",
       .dataSets =
           "QA(2003-2008国标清单)[TJ=土建,ZS=装饰,AZ=安装,SZ=市政,FG=仿古园林,GD=城市轨道,CS=措施] "
           "QB(2013国标清单)[TJ=土建与装饰,FG=仿古,AZ=安装,SZ=市政,YL=园林,KS=矿山,GZ=构筑物,"
           "GD=城市轨道,BP=爆破] "
           "SA(1995-2004定额)[TJ=土建,ZS=装饰,SZ=市政,WX=维修,AZ=安装,FG=仿古园林,FL=配合比,"
           "CS=措施,JX=台班] "
           "SB(2009定额)[TJ=土建,ZS=装饰,SZ=市政,AZ=安装,FG=园林绿化,DT=城市轨道,FL=配合比,"
           "CS=措施,JX=机械台班,JG=抗震加固]"},
      {.kind = "QS",
       .dataSets =
           "QA(2003-2008国标清单)[TJ=土建,ZS=装饰,AZ=安装,SZ=市政,FG=仿古园林,CS=措施] "
           "QB(2013国标清单)[TJ=土建与装饰,FG=仿古,AZ=安装,SZ=市政,YL=园林,KS=矿山,GZ=构筑物,"
           "GD=城市轨道,BP=爆破] "
           "JA(2002-2006定额)[TJ=土建,AZ=安装,SZ=市政,YL=园林,ZS=装饰,FL=配合比,JX=台班,"
           "XS=修缮,XJ=检修] "
           "JB(2009定额)[TJ=土建,AZ=安装,SZ=市政]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto product = ModuleCatalogue::BuildFixedProduce(c.kind, "P01", "SN-1");
    ASSERT_NE(product, nullptr);
    // Both kinds carry the extensions SH and #B, and #B has an empty name, hence "#B=".
    EXPECT_EQ(Extensions(*product), "SH=审核 #B=");
    EXPECT_EQ(DataSets(*product), c.dataSets);
  }
}

// The description has one group per dictionary: "*{" products, "#{" extensions, "${" data sets and
// "%{" specialities. Entries are split by \001 and fields by "|". A speciality entry's first field
// is a run of two-letter data set codes, so "QASA" links TJ to both QA and SA. A return of 0 means
// the whole text was read.
TEST(CreateDictionary, ReadsProductsAndTheThreeDictionaries) {
  ModuleCatalogue catalogue;
  PoolRecord pool;
  const std::string description =
      Gbk("*{SZ|清单A|标准版\001QD|清单B|专业版\001SA|审计|版|本}"
          "#{SH|审核\001sh|复核\001#B|报表\001}"
          "${QA|国标清单\001qa|另一清单\001SA|定额}"
          "%{QASA|TJ|土建\001SB|TJ|建筑\001QA|TJ|土建\001QA|ZS|装饰}");

  EXPECT_EQ(catalogue.CreateDictionary(description, pool), 0);

  // SZ is stored as QD, so the later QD entry is a repeat; a mode name runs to the entry's end.
  EXPECT_EQ(Products(pool), (std::vector<std::string>{"QD/清单A/标准版", "SA/审计/版|本"}));
  // Of "SH", "sh" and "#B" only two are kept, with "#B" second, so the "sh" entry adds nothing;
  // "qa" beside "QA" likewise leaves two data sets.
  ASSERT_EQ(catalogue.ExtendDictionary.Count(), 2);
  EXPECT_EQ(GbkToUtf8(catalogue.ExtendDictionary.Find("SH")->ExtendName), "审核");
  EXPECT_EQ(catalogue.ExtendDictionary.KeyAt(1), "#B");
  ASSERT_EQ(catalogue.DataSetDictionary.Count(), 2);
  EXPECT_EQ(GbkToUtf8(catalogue.DataSetDictionary.Find("QA")->DataSetName), "国标清单");
  // Same code with another name stays beside the first; the same name again does not.
  const auto& specialities = catalogue.SpecialityDictionary;
  ASSERT_EQ(specialities.Count(), 3);
  EXPECT_EQ(GbkToUtf8(specialities.ObjectAt(0)->SpecialityName), "土建");
  // The "QASA" field gives this entry two data set keys, and the later "QA|TJ|土建" entry adds no
  // third.
  EXPECT_EQ(specialities.ObjectAt(0)->DataSet.Count(), 2);
  EXPECT_EQ(specialities.ObjectAt(0)->DataSet.KeyAt(1), "SA");
  EXPECT_EQ(GbkToUtf8(specialities.ObjectAt(1)->SpecialityName), "建筑");
  // ZS comes last, after both TJ entries, in the order the entries were read.
  EXPECT_EQ(specialities.KeyAt(2), "ZS");
}

// Reading a second description, even an empty one, first empties all three dictionaries of the one
// read before; the empty text returns 0, and the new pool receives no products.
TEST(CreateDictionary, EmptiesTheDictionariesOfTheDescriptionReadBefore) {
  ModuleCatalogue catalogue;
  PoolRecord first;
  PoolRecord second;
  catalogue.CreateDictionary("*{QD|a|b}#{SH|x}${QA|y}%{QA|TJ|z}", first);

  EXPECT_EQ(catalogue.CreateDictionary("", second), 0);

  EXPECT_TRUE(second.ProductList.Empty());
  EXPECT_TRUE(catalogue.ExtendDictionary.Empty());
  EXPECT_TRUE(catalogue.DataSetDictionary.Empty());
  EXPECT_TRUE(catalogue.SpecialityDictionary.Empty());
}

TEST(CreateDictionary, StopsWhereNoGroupBegins) {
  ModuleCatalogue catalogue;
  PoolRecord pool;
  // The return counts positions from one: "!" sits at index 8, so 9 comes back, and 0 stays free
  // to mean a full read. The "#{" group before it is already stored; the "${" group after it is
  // never read.
  EXPECT_EQ(catalogue.CreateDictionary("#{SH|ab}!{QA|x}${SA|y}", pool), 9);  // the "!"
  EXPECT_EQ(catalogue.ExtendDictionary.Count(), 1);
  EXPECT_TRUE(catalogue.DataSetDictionary.Empty());
}

// The information text is "{", then kind, pool, serial, mode and "0" separated by \001, then the
// sixth field of extension codes. After that comes one \001-separated entry per data set: its code
// and its speciality codes, two letters each, closed by "}". Codes missing from the dictionaries
// are dropped, and codes in the text compare with their case. Entries shorter than four characters
// hold no speciality and are skipped. SB and SC never take GD, even when the dictionary offers it.
TEST(BuildProduceLists, TakesKnownModulesFromTheDictionaries) {
  struct Case {
    const char* name;
    const char* description;  // UTF-8
    const char* fields;       // the product information text after its five header fields
    const char* extensions;
    const char* dataSets;
  };
  const Case cases[] = {
      {.name = "both extensions known",
       .description = "#{SH|审核\001#B|报表}",
       .fields = "SH#B}",
       .extensions = "SH=审核 #B=报表",
       .dataSets = ""},
      {.name = "only SH known",
       .description = "#{SH|审核}",
       .fields = "SH#B}",
       .extensions = "SH=审核",
       .dataSets = ""},
      {.name = "extension codes match with their case",
       .description = "#{sh|审核}${qa|清单}%{QA|TJ|土建}",
       .fields = "SH\001QATJ}",
       .extensions = "",
       .dataSets = ""},
      {.name = "empty sixth field",
       .description = "#{SH|审核}${QA|清单}%{QA|TJ|土建}",
       .fields = "\001QATJ}",
       .extensions = "",
       .dataSets = "QA(清单)[TJ=土建]"},
      {.name = "entries of two and three characters are skipped",
       .description = "${QA|清单}%{QA|TJ|土建}",
       .fields = "\001QA\001QAT\001QATJ}",
       .extensions = "",
       .dataSets = "QA(清单)[TJ=土建]"},
      {.name = "unknown data sets and specialities are skipped",
       .description = "${QA|清单}%{QA|TJ|土建\001QA|tj|小写}",
       .fields = "\001QXTJ\001QATJXXtj}",
       .extensions = "",
       .dataSets = "QA(清单)[TJ=土建,tj=小写]"},
      {.name = "no GD in SB and SC",
       .description = "${SA|甲\001SB|乙\001SC|丙}%{SASBSC|GD|轨道\001SASBSC|TJ|土建}",
       .fields = "\001SAGDTJ\001SBGDTJ\001SCTJGD}",
       .extensions = "",
       .dataSets = "SA(甲)[GD=轨道,TJ=土建] SB(乙)[TJ=土建] SC(丙)[TJ=土建]"},
      {.name = "a speciality's name follows its data set",
       .description = "${QA|甲\001SA|乙\001SB|丙}%{QA|TJ|土建\001sa|TJ|建筑}",
       .fields = "\001QATJ\001SATJ\001SBTJ}",
       .extensions = "",
       .dataSets = "QA(甲)[TJ=土建] SA(乙)[TJ=建筑] SB(丙)[TJ=土建]"},
      {.name = "the example of the layout",
       .description = "#{SH|审核\001#B|}${QA|清单\001SA|定额}%{QASA|TJ|土建\001QA|ZS|装饰}",
       .fields = "SH#B\001QATJZS\001SATJ}",
       .extensions = "SH=审核 #B=",
       .dataSets = "QA(清单)[TJ=土建,ZS=装饰] SA(定额)[TJ=土建]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleCatalogue catalogue;
    PoolRecord pool;
    catalogue.CreateDictionary(Gbk(c.description), pool);
    ProductRecord product;

    // The five header fields stay fixed, so each case varies only what follows them.
    catalogue.BuildProduceLists(product, "{QD\001P01\001SN\001M\0010\001" + std::string(c.fields));

    catalogue.Clear();  // a product keeps modules of its own
    EXPECT_EQ(Extensions(product), c.extensions);
    EXPECT_EQ(DataSets(product), c.dataSets);
  }
}

}  // namespace
}  // namespace kv
