#include "model/FixedCatalogue.h"

#include <algorithm>
#include <array>

#include "core/TextCodec.h"

namespace kv {

namespace {

// The tables as the workstations of the fixed kinds know them. Items are divided by "@"; each is
// a two-character code followed directly by a name. In a data-set table the first item is the data
// set itself and the others are its specialities. Kept in UTF-8 so that codes and "@" can be found
// by plain byte search; the names are turned into GBK once, when the catalogue is built.
constexpr std::string_view kQdNational2003 =
    "QA2003-2008国标清单@TJ土建@ZS装饰@AZ安装@SZ市政@FG仿古园林@GD城市轨道@CS措施";
constexpr std::string_view kNational2013 =
    "QB2013国标清单@TJ土建与装饰@FG仿古@AZ安装@SZ市政@YL园林@KS矿山@GZ构筑物@GD城市轨道@BP爆破";
constexpr std::string_view kQsNational2003 =
    "2003-2008国标清单@TJ土建@ZS装饰@AZ安装@SZ市政@FG仿古园林@CS措施";
constexpr std::string_view kNamesSA =
    "TJ土建@ZS装饰@AZ安装@SZ市政@FG仿古园林@WX维修@CS措施@FL配合比@JX台班";
constexpr std::string_view kNamesSB =
    "TJ土建@ZS装饰@AZ安装@SZ市政@FG园林绿化@DT城市轨道@JG抗震加固@CS措施@FL配合比@JX机械台班";
constexpr std::string_view kNamesJA =
    "TJ土建@SH石化@XJ检修@FL配合比@JX台班@ZS装饰@AZ安装@SZ市政@YL园林@XS修缮@SY石油";
constexpr std::string_view kNamesJB = "TJ土建@AZ安装@SZ市政@FL配合比@JX台班";

constexpr char kItemSeparator = '@';

// How one data set of a fixed kind is made: either from a data-set table (no `specialities`), or
// with the code and name given and one speciality per code of `specialities`, named from `table`.
struct DataSetRecipe {
  std::string_view code{};  // for a data-set table: set when its first item is a bare name
  std::string_view name{};
  std::string_view table{};
  std::string_view specialities{};  // two-character codes written one after another
};

struct KindRecipe {
  std::string_view code;
  std::string_view name;
  std::array<DataSetRecipe, 4> dataSets;
};

constexpr KindRecipe kKinds[] = {
    {.code = "QD",
     .name = "四川清单Tallyra专家",
     .dataSets = {{{.table = kQdNational2003},
                   {.table = kNational2013},
                   {.code = "SA",
                    .name = "1995-2004定额",
                    .table = kNamesSA,
                    .specialities = "TJZSSZWXAZFGFLCSJX"},
                   {.code = "SB",
                    .name = "2009定额",
                    .table = kNamesSB,
                    .specialities = "TJZSSZAZFGDTFLCSJXJG"}}}},
    {.code = "QS",
     .name = "吉林SelvaneTallyra",
     // The 2003-2008 list of this kind has no code in its table. It is the same list that the
     // QD kind offers as QA, and workstations know it by that code.
     .dataSets =
         {{{.code = "QA", .table = kQsNational2003},
           {.table = kNational2013},
           {.code = "JA",
            .name = "2002-2006定额",
            .table = kNamesJA,
            .specialities = "TJAZSZYLZSFLJXXSXJ"},
           {.code = "JB", .name = "2009定额", .table = kNamesJB, .specialities = "TJAZSZ"}}}},
};

std::vector<std::string_view> SplitItems(std::string_view table) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  while (start <= table.size()) {
    std::size_t end = table.find(kItemSeparator, start);
    if (end == std::string_view::npos) end = table.size();
    items.push_back(table.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

FixedModule ModuleOf(std::string_view code, std::string_view nameUtf8) {
  return {std::string(code), Utf8ToGbk(nameUtf8)};
}

// A coded item: its first two characters are the code, the rest the name.
FixedModule ModuleFromItem(std::string_view item) {
  return ModuleOf(item.substr(0, 2), item.substr(std::min<std::size_t>(2, item.size())));
}

FixedDataSet DataSetFromTable(const DataSetRecipe& recipe) {
  const auto items = SplitItems(recipe.table);
  const FixedModule head =
      recipe.code.empty() ? ModuleFromItem(items.front()) : ModuleOf(recipe.code, items.front());
  FixedDataSet dataSet{head.code, head.name, {}};
  for (std::size_t i = 1; i < items.size(); ++i) {
    dataSet.specialities.push_back(ModuleFromItem(items[i]));
  }
  return dataSet;
}

FixedDataSet DataSetFromNames(const DataSetRecipe& recipe) {
  FixedDataSet dataSet{std::string(recipe.code), Utf8ToGbk(recipe.name), {}};
  for (std::size_t i = 0; i < recipe.specialities.size(); i += 2) {
    const std::string_view code = recipe.specialities.substr(i, 2);
    dataSet.specialities.push_back(ModuleOf(code, NameFromTable(recipe.table, code)));
  }
  return dataSet;
}

FixedKind BuildKind(const KindRecipe& recipe) {
  FixedKind kind{std::string(recipe.code),
                 Utf8ToGbk(recipe.name),
                 Utf8ToGbk("标准版"),
                 {ModuleOf("SH", "审核"), ModuleOf("#B", "")},
                 {}};
  for (const DataSetRecipe& dataSet : recipe.dataSets) {
    kind.dataSets.push_back(dataSet.specialities.empty() ? DataSetFromTable(dataSet)
                                                         : DataSetFromNames(dataSet));
  }
  return kind;
}

std::vector<FixedKind> BuildKinds() {
  std::vector<FixedKind> kinds;
  for (const KindRecipe& recipe : kKinds) kinds.push_back(BuildKind(recipe));
  return kinds;
}

}  // namespace

const FixedKind* FindFixedKind(std::string_view kind) {
  static const std::vector<FixedKind> kinds = BuildKinds();
  for (const FixedKind& fixed : kinds) {
    if (fixed.code == kind) return &fixed;
  }
  return nullptr;
}

std::string NameFromTable(std::string_view table, std::string_view code) {
  if (code.empty()) return {};
  const std::size_t at = table.find(code);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + code.size();
  const std::size_t end = table.find(kItemSeparator, start);
  return std::string(table.substr(start, end == std::string_view::npos ? end : end - start));
}

}  // namespace kv
