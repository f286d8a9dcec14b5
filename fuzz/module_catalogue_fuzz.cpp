// The pool description reader and the building of a product's modules. An input is divided at
// the byte 0xFF: the first part is a pool description, each further part the product information
// text of the next product of the pool (a product without one gets its own, empty info). Then a
// fixed product is built with the second part as pool id and the third as serial.
// Checked: where reading stopped, that product codes are unique (letter case ignored) and never
// "SZ", that dictionary codes are unique, and that every list entry holds its object under its
// code.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzWorld.h"
#include "core/TextUtil.h"
#include "model/ModuleCatalogue.h"

namespace {

using kv::fuzz::Require;

template <typename T, typename Code>
void CheckList(const kv::KeyedList<T>& list, Code code, bool unique, std::string_view what) {
  std::set<std::string> seen;
  for (const auto& entry : list) {
    Require(entry.object != nullptr, std::string(what) + ": entry without object");
    Require(entry.key == code(*entry.object), std::string(what) + ": filed under another code");
    if (unique) {
      Require(seen.insert(kv::ToLowerAscii(entry.key)).second,
              std::string(what) + ": code listed twice");
    }
  }
}

void CheckProduct(const kv::ProductRecord& product) {
  CheckList(
      product.ExtendList, [](const kv::ExtensionModule& e) { return e.ExtendId; }, false,
      "ExtendList");
  CheckList(
      product.DataSetList, [](const kv::DataSetModule& d) { return d.DataSetId; }, false,
      "DataSetList");
  for (const auto& dataSet : product.DataSetList) {
    CheckList(
        dataSet.object->SpecialityList,
        [](const kv::SpecialityModule& s) { return s.SpecialityId; }, false, "SpecialityList");
  }
}

void CheckCatalogue(const kv::ModuleCatalogue& catalogue, const kv::PoolRecord& pool) {
  CheckList(
      catalogue.ExtendDictionary, [](const kv::ExtensionModule& e) { return e.ExtendId; }, true,
      "ExtendDictionary");
  CheckList(
      catalogue.DataSetDictionary, [](const kv::DataSetModule& d) { return d.DataSetId; }, true,
      "DataSetDictionary");
  CheckList(
      catalogue.SpecialityDictionary, [](const kv::SpecialityModule& s) { return s.SpecialityId; },
      false, "SpecialityDictionary");
  CheckList(
      pool.ProductList, [](const kv::ProductRecord& p) { return p.ProductCode; }, true,
      "ProductList");
  for (const auto& product : pool.ProductList) {
    Require(product.key != "SZ", "a product is stored as SZ");
  }
}

void CheckStop(std::string_view description, int stop) {
  Require(stop >= 0 && stop <= static_cast<int>(description.size()), "stop outside the text");
  if (stop == 0) return;
  const char marker = description[static_cast<std::size_t>(stop - 1)];
  Require(std::string_view("*#$%").find(marker) == std::string_view::npos,
          "reading stopped at a group marker");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = kv::fuzz::SplitInput(data, size);
  kv::ModuleCatalogue catalogue;
  kv::PoolRecord pool;
  pool.PoolId = "P01";
  const int stop = catalogue.CreateDictionary(parts[0], pool);
  CheckStop(parts[0], stop);
  CheckCatalogue(catalogue, pool);

  std::size_t next = 1;
  for (const auto& entry : pool.ProductList) {
    const std::string_view info = next < parts.size() ? parts[next++] : std::string_view();
    catalogue.BuildProduceLists(*entry.object, info);
    CheckProduct(*entry.object);
  }
  // Infos beyond the products described go to a product of their own.
  for (; next < parts.size(); ++next) {
    kv::ProductRecord product;
    catalogue.BuildProduceLists(product, parts[next]);
    CheckProduct(product);
  }

  const std::string_view poolId = parts.size() > 1 ? parts[1] : "P01";
  const std::string_view serial = parts.size() > 2 ? parts[2] : "SN";
  for (const char* kind : {"QD", "QS"}) {
    const auto fixed = kv::ModuleCatalogue::BuildFixedProduce(kind, poolId, serial);
    Require(fixed != nullptr, "no fixed product");
    CheckProduct(*fixed);
    Require(fixed->InfoText == kv::ModuleCatalogue::ComposeProduceInfo(*fixed, poolId, serial),
            "fixed product info differs from its composition");
  }
  return 0;
}
