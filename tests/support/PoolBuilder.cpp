#include "support/PoolBuilder.h"

#include <memory>

#include "core/Fields.h"

namespace kv {

TLockInfo& AddPool(LockInventory& pools, const std::string& id, const std::string& caption,
                   const std::vector<ProductSpec>& products) {
  auto pool = std::make_unique<TLockInfo>();
  pool->LockId = id;
  pool->SerialNumber = "SN-" + id;
  pool->Caption = caption.empty() ? "Pool " + id : caption;
  for (const ProductSpec& spec : products) {
    auto product = std::make_unique<TProduce>();
    product->ProceduceId = spec.code;
    product->ProceduceName = spec.name.empty() ? "Name " + spec.code : spec.name;
    product->NetNodes = spec.nodes;
    product->ProduceInfo = "{" + spec.code + kFieldSeparator + id + kFieldSeparator +
                           pool->SerialNumber + kFieldSeparator + "info}";
    pool->ProductList.Append(spec.code, std::move(product));
  }
  return *pools.LockInfoList.Append(id, std::move(pool));
}

TLockInfo& AddPool(LockInventory& pools, const std::string& id,
                   const std::vector<std::string>& codes, std::string_view nodes) {
  std::vector<ProductSpec> products;
  for (const std::string& code : codes) {
    products.push_back({.code = code, .nodes = std::string(nodes)});
  }
  return AddPool(pools, id, "", products);
}

}  // namespace kv
