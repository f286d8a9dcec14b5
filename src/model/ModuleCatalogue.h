// The module catalogue: turns the texts that describe a pool into its products and their
// extensions, data sets and specialities. The pool loader calls CreateDictionary with a pool's
// description (which fills the pool's product list and the three dictionaries), then
// BuildProduceLists for each of its products, before the next pool's description is read.
// Products of the fixed kinds (QD, QS) are built from the built-in catalogue instead.
//
// Products never point into the dictionaries: every module in a product is an object of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/Records.h"

namespace kv {

class ModuleCatalogue {
 public:
  ModuleCatalogue() = default;
  ModuleCatalogue(const ModuleCatalogue&) = delete;
  ModuleCatalogue& operator=(const ModuleCatalogue&) = delete;
  ModuleCatalogue(ModuleCatalogue&&) noexcept = default;
  ModuleCatalogue& operator=(ModuleCatalogue&&) noexcept = default;

  // The catalogue of the description read last (GBK texts), owned.
  KeyedList<ExtensionModule> ExtendDictionary;       // extension code -> code and name
  KeyedList<DataSetModule> DataSetDictionary;        // data-set code -> code and name
  KeyedList<SpecialityModule> SpecialityDictionary;  // a code may repeat with other names

  void Clear();

  // Empties the dictionaries, then reads `description` (groups "*{...}", "#{...}", "${...}",
  // "%{...}") into the pool's ProductList and the dictionaries. Reading stops at a character
  // that does not begin a group; everything before it is kept. Returns 0 when the whole text was
  // read, else the position (from 1) of that character. The caller stores the text in the pool's
  // DictionaryInfo.
  int CreateDictionary(std::string_view description, PoolRecord& pool);

  // Fills the product's ExtendList and DataSetList from its product information text, taking
  // names from the dictionaries as they stand; codes they do not know are skipped.
  void BuildProduceLists(ProductRecord& product, std::string_view productInfo) const;

  // A new product of fixed kind `kind` ("QD" or "QS", exactly) for the pool `poolId` with serial
  // text `serial`, its InfoText composed; null for any other kind.
  static std::unique_ptr<ProductRecord> BuildFixedProduce(std::string_view kind,
                                                          std::string_view poolId,
                                                          std::string_view serial);

  // The product information text of `product`: "{" code, pool id, serial, mode name, "0", the
  // extension codes run together, one field per data set (its code and its specialities'
  // codes), "}"; fields divided by \001.
  static std::string ComposeProduceInfo(const ProductRecord& product, std::string_view poolId,
                                        std::string_view serial);

 private:
  void ReadEntry(char marker, std::string_view entry, PoolRecord& pool);
  void AddSpeciality(std::string_view entry);
  void AddDataSetEntry(ProductRecord& product, std::string_view entry) const;
  const std::string* SpecialityName(std::string_view code, std::string_view dataSetCode) const;
};

}  // namespace kv
