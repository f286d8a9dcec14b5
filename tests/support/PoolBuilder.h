// Pools built in memory, as a loaded pool file would leave them, for tests, fuzz targets and
// benchmarks that drive the registry and the handlers without a pools.json.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/PoolInventory.h"

namespace kv {

struct TestProduct {
  std::string code;
  std::string name{};   // empty: "Name " + code
  std::string nodes{};  // Nodes
};

// Appends pool `id` to `pools` with serial number "SN-" + id, `caption` (empty: "Pool " + id)
// and the products in order, each with the information text "{code\001id\001SN-id\001info}".
PoolRecord& AddPool(PoolInventory& pools, const std::string& id, const std::string& caption,
                    const std::vector<TestProduct>& products);

// The same with the default caption and names, products given by their codes.
PoolRecord& AddPool(PoolInventory& pools, const std::string& id,
                    const std::vector<std::string>& codes, std::string_view nodes = {});

}  // namespace kv
