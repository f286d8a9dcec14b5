#include "model/ModuleCatalogue.h"

#include <array>
#include <vector>

#include "core/Fields.h"
#include "model/FixedCatalogue.h"

namespace kv {

namespace {

constexpr char kProductsGroup = '*';
constexpr char kExtensionsGroup = '#';
constexpr char kDataSetsGroup = '$';
constexpr char kSpecialitiesGroup = '%';
constexpr char kGroupEnd = '}';
constexpr char kPartSeparator = '|';

bool IsGroupMarker(char c) {
  return c == kProductsGroup || c == kExtensionsGroup || c == kDataSetsGroup ||
         c == kSpecialitiesGroup;
}

// The parts of a description entry divided by "|"; the last part runs to the entry's end, "|"
// included, and parts the entry lacks are empty.
template <std::size_t N>
std::array<std::string, N> SplitParts(std::string_view entry) {
  std::array<std::string, N> parts;
  int position = 1;
  for (std::size_t i = 0; i + 1 < N; ++i) parts[i] = NextField(entry, kPartSeparator, position);
  parts[N - 1] = std::string(RestOfText(entry, position));
  return parts;
}

// Consecutive two-character codes; an odd last character forms a code of its own.
std::vector<std::string_view> TwoCharacterCodes(std::string_view text) {
  std::vector<std::string_view> codes;
  for (std::size_t i = 0; i < text.size(); i += 2) codes.push_back(text.substr(i, 2));
  return codes;
}

// Dictionary lookups of product texts match the code exactly, unlike keyed-list lookups.
template <typename T>
const T* FindExact(const KeyedList<T>& dictionary, std::string_view code) {
  for (const auto& entry : dictionary) {
    if (entry.key == code && entry.object) return entry.object.get();
  }
  return nullptr;
}

// Appends `object` under `code` unless the list has that code already (ignoring case).
template <typename T>
void AppendNew(KeyedList<T>& list, std::string code, std::unique_ptr<T> object) {
  if (!list.Contains(code)) list.Append(std::move(code), std::move(object));
}

std::unique_ptr<ExtensionModule> MakeExtend(std::string code, std::string name) {
  auto extend = std::make_unique<ExtensionModule>();
  extend->ExtendId = std::move(code);
  extend->ExtendName = std::move(name);
  return extend;
}

std::unique_ptr<DataSetModule> MakeDataSet(std::string code, std::string name) {
  auto dataSet = std::make_unique<DataSetModule>();
  dataSet->DataSetId = std::move(code);
  dataSet->DataSetName = std::move(name);
  return dataSet;
}

std::unique_ptr<SpecialityModule> MakeSpeciality(std::string code, std::string name) {
  auto speciality = std::make_unique<SpecialityModule>();
  speciality->SpecialityId = std::move(code);
  speciality->SpecialityName = std::move(name);
  return speciality;
}

void AddProduct(std::string_view entry, PoolRecord& pool) {
  auto [code, name, mode] = SplitParts<3>(entry);
  // The description of older pools names the list product SZ; it is served as QD.
  if (code == "SZ") code = "QD";
  auto product = std::make_unique<ProductRecord>();
  product->ProductCode = code;
  product->ProductName = std::move(name);
  product->ModeName = std::move(mode);
  AppendNew(pool.ProductList, std::move(code), std::move(product));
}

void AppendFixedDataSet(ProductRecord& product, const FixedDataSet& fixed) {
  auto dataSet = MakeDataSet(fixed.code, fixed.name);
  for (const FixedModule& speciality : fixed.specialities) {
    dataSet->SpecialityList.Append(speciality.code,
                                   MakeSpeciality(speciality.code, speciality.name));
  }
  product.DataSetList.Append(fixed.code, std::move(dataSet));
}

}  // namespace

void ModuleCatalogue::Clear() {
  ExtendDictionary.Clear();
  DataSetDictionary.Clear();
  SpecialityDictionary.Clear();
}

int ModuleCatalogue::CreateDictionary(std::string_view description, PoolRecord& pool) {
  Clear();
  const int length = static_cast<int>(description.size());
  int position = 1;
  while (position <= length) {
    const char marker = description[static_cast<std::size_t>(position - 1)];
    if (!IsGroupMarker(marker)) return position;
    ++position;
    // The body still begins with its opening "{"; the entries start after it.
    const std::string body = NextField(description, kGroupEnd, position);
    int at = 2;
    while (at <= static_cast<int>(body.size())) {
      ReadEntry(marker, NextField(body, kFieldSeparator, at), pool);
    }
  }
  return 0;
}

void ModuleCatalogue::ReadEntry(char marker, std::string_view entry, PoolRecord& pool) {
  switch (marker) {
    case kProductsGroup:
      AddProduct(entry, pool);
      break;
    case kExtensionsGroup: {
      auto [code, name] = SplitParts<2>(entry);
      AppendNew(ExtendDictionary, code, MakeExtend(code, std::move(name)));
      break;
    }
    case kDataSetsGroup: {
      auto [code, name] = SplitParts<2>(entry);
      AppendNew(DataSetDictionary, code, MakeDataSet(code, std::move(name)));
      break;
    }
    default:
      AddSpeciality(entry);
      break;
  }
}

void ModuleCatalogue::AddSpeciality(std::string_view entry) {
  auto [dataSets, code, name] = SplitParts<3>(entry);
  const SpecialityModule* known = SpecialityDictionary.Find(code);
  // A code may stand for different specialities in different data sets: a speciality with a
  // name of its own is kept beside the first one of its code.
  if (known && known->SpecialityName == name) return;
  auto speciality = MakeSpeciality(code, std::move(name));
  for (std::string_view dataSet : TwoCharacterCodes(dataSets)) {
    speciality->DataSet.AppendKey(std::string(dataSet));
  }
  SpecialityDictionary.Append(std::move(code), std::move(speciality));
}

void ModuleCatalogue::BuildProduceLists(ProductRecord& product,
                                        std::string_view productInfo) const {
  // The text is one group: everything up to its closing "}", still beginning with "{".
  int position = 1;
  const std::string group = NextField(productInfo, kGroupEnd, position);
  int at = 2;
  for (int header = 0; header < 5; ++header) NextField(group, kFieldSeparator, at);

  const std::string extensions = NextField(group, kFieldSeparator, at);
  for (std::string_view code : TwoCharacterCodes(extensions)) {
    if (const ExtensionModule* known = FindExact(ExtendDictionary, code)) {
      product.ExtendList.Append(std::string(code),
                                MakeExtend(std::string(code), known->ExtendName));
    }
  }
  while (at <= static_cast<int>(group.size())) {
    AddDataSetEntry(product, NextField(group, kFieldSeparator, at));
  }
}

void ModuleCatalogue::AddDataSetEntry(ProductRecord& product, std::string_view entry) const {
  if (entry.size() < 4) return;
  const std::string code(entry.substr(0, 2));
  const DataSetModule* known = FindExact(DataSetDictionary, code);
  if (!known) return;
  auto dataSet = MakeDataSet(code, known->DataSetName);
  for (std::string_view speciality : TwoCharacterCodes(entry.substr(2))) {
    // The SB and SC quota books have no city rail speciality, whatever the text says.
    if ((code == "SB" || code == "SC") && speciality == "GD") continue;
    if (const std::string* name = SpecialityName(speciality, code)) {
      dataSet->SpecialityList.Append(std::string(speciality),
                                     MakeSpeciality(std::string(speciality), *name));
    }
  }
  product.DataSetList.Append(code, std::move(dataSet));
}

// The name of speciality `code` in data set `dataSetCode`: that of the first dictionary entry of
// the code that belongs to the data set, else that of the first entry of the code; null when the
// dictionary lacks the code.
const std::string* ModuleCatalogue::SpecialityName(std::string_view code,
                                                   std::string_view dataSetCode) const {
  const SpecialityModule* first = nullptr;
  for (const auto& entry : SpecialityDictionary) {
    if (entry.key != code || !entry.object) continue;
    if (entry.object->DataSet.Contains(dataSetCode)) return &entry.object->SpecialityName;
    if (!first) first = entry.object.get();
  }
  return first ? &first->SpecialityName : nullptr;
}

std::unique_ptr<ProductRecord> ModuleCatalogue::BuildFixedProduce(std::string_view kind,
                                                                  std::string_view poolId,
                                                                  std::string_view serial) {
  const FixedKind* fixed = FindFixedKind(kind);
  if (!fixed) return nullptr;
  auto product = std::make_unique<ProductRecord>();
  product->ProductCode = fixed->code;
  product->ProductName = fixed->name;
  product->ModeName = fixed->modeName;
  for (const FixedModule& extension : fixed->extensions) {
    product->ExtendList.Append(extension.code, MakeExtend(extension.code, extension.name));
  }
  for (const FixedDataSet& dataSet : fixed->dataSets) AppendFixedDataSet(*product, dataSet);
  product->InfoText = ComposeProduceInfo(*product, poolId, serial);
  return product;
}

std::string ModuleCatalogue::ComposeProduceInfo(const ProductRecord& product,
                                                std::string_view poolId, std::string_view serial) {
  std::string info = "{";
  for (std::string_view header : {std::string_view(product.ProductCode), poolId, serial,
                                  std::string_view(product.ModeName), std::string_view("0")}) {
    info.append(header);
    info += kFieldSeparator;
  }
  for (const auto& extension : product.ExtendList) info += extension.key;
  for (const auto& entry : product.DataSetList) {
    info += kFieldSeparator;
    info += entry.key;
    if (!entry.object) continue;
    for (const auto& speciality : entry.object->SpecialityList) info += speciality.key;
  }
  info += kGroupEnd;
  return info;
}

}  // namespace kv
