/*
 * Builds pools in memory for tests. The full form fills in the serial, caption, names and
 * information text of a pool and its products in order. The short form turns a list of codes into
 * products that all share the same nodes, then defers to the full form with an empty caption.
 */
#include "support/PoolBuilder.h"

#include <memory>

#include "core/Fields.h"

namespace kv {

PoolRecord& AddPool(PoolInventory& pools, const std::string& id, const std::string& caption,
                    const std::vector<TestProduct>& products) {
  auto pool = std::make_unique<PoolRecord>();
  pool->PoolId = id;
  pool->SerialNumber = "SN-" + id;
  // A pool built from codes alone gets the caption "Pool P02"; the settings test expects exactly
  // that text.
  pool->Caption = caption.empty() ? "Pool " + id : caption;
  for (const TestProduct& wanted : products) {
    auto product = std::make_unique<ProductRecord>();
    product->ProductCode = wanted.code;
    product->ProductName = wanted.name.empty() ? "Name " + wanted.code : wanted.name;
    product->Nodes = wanted.nodes;
    // For the code "QD" in pool "P01", the text is "{QD", then P01, then SN-P01, then "info}",
    // with kFieldSeparator between the parts.
    product->InfoText = "{" + wanted.code + kFieldSeparator + id + kFieldSeparator +
                        pool->SerialNumber + kFieldSeparator + "info}";
    pool->ProductList.Append(wanted.code, std::move(product));
  }
  // Products are keyed by their code and pools by their id. The reference returned is the pool
  // stored in the inventory.
  return *pools.PoolList.Append(id, std::move(pool));
}

PoolRecord& AddPool(PoolInventory& pools, const std::string& id,
                    const std::vector<std::string>& codes, std::string_view nodes) {
  std::vector<TestProduct> products;
  for (const std::string& code : codes) {
    products.push_back({.code = code, .nodes = std::string(nodes)});
  }
  return AddPool(pools, id, "", products);
}

}  // namespace kv
