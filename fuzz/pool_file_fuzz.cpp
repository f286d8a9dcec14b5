// The pool file loader. A load that fails must leave the inventory as it was; a load that
// succeeds must give pools with unique ids, a caption each, and products filed under their
// codes. The loaded pools are then served for a short while: a workstation asks for and
// connects to every product, a hint goes to every pool, a refresh scan runs and the connection
// is lost, with the registry invariants checked after each step.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "FuzzWorld.h"
#include "core/TextUtil.h"
#include "model/ModuleCatalogue.h"
#include "model/PoolFile.h"

namespace {

using kv::fuzz::FuzzWorld;
using kv::fuzz::Require;

void CheckInventory(const kv::PoolInventory& inventory) {
  std::set<std::string> ids;
  for (const auto& entry : inventory.PoolList) {
    Require(entry.object != nullptr, "pool entry without object");
    Require(entry.key == entry.object->PoolId, "pool filed under another id");
    Require(ids.insert(entry.key).second, "pool id listed twice");
    Require(!entry.object->Caption.empty(), "pool without caption");
    for (const auto& product : entry.object->ProductList) {
      Require(product.object != nullptr, "product entry without object");
      Require(product.key == product.object->ProductCode, "product filed under another code");
    }
  }
}

// A few products of a few pools: enough to reach every odd id and code the file can hold.
void Serve(FuzzWorld& world) {
  constexpr int kPools = 4;
  constexpr int kProducts = 4;
  for (int i = 0; i < world.pools.Count() && i < kPools; ++i) {
    const kv::PoolRecord& pool = *world.pools.At(i);
    const std::string id(kv::Trim(pool.PoolId));
    for (int p = 0; p < pool.ProductList.Count() && p < kProducts; ++p) {
      const std::string& code = pool.ProductList.KeyAt(p);
      world.Tcp(0, kv::wire::RequestCommand(
                       kv::wire::RequestText(kv::wire::kConnectKeyword, "PC-1", "AA-BB", code)));
      world.Check(kv::Orphans::Allowed, "request for " + code);
      world.Tcp(0, kv::wire::ConnectCommand(code, id, "AA-BB", ""));
      world.Check(kv::Orphans::Allowed, "connect to " + code + " of " + id);
    }
    kv::HandleHintRequest(world.ctx, "{hint\001" + id + "}");
    (void)kv::BuildPoolView(world.pools, i);
  }
  world.Step("\x14", kv::fuzz::Channel::Tcp);  // a refresh scan begins
  world.Step("\x34", kv::fuzz::Channel::Tcp);  // and ends without answers
  world.Step("\x18", kv::fuzz::Channel::Tcp);  // the connection is lost
  world.Step("\x14", kv::fuzz::Channel::Tcp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzWorld world;
  kv::ModuleCatalogue catalogue;
  const int poolsBefore = world.pools.Count();
  const kv::PoolFileResult result =
      kv::LoadPoolText(std::string_view(reinterpret_cast<const char*>(data), size), "pools.json",
                       kv::fuzz::WorldConfig(), world.pools, catalogue);
  if (!result.status.ok()) {
    Require(world.pools.Count() == poolsBefore && world.pools.FindPool("P01") != nullptr,
            "a failed load changed the inventory");
    return 0;
  }
  Require(!result.fileMissing, "text reported as a missing file");
  CheckInventory(world.pools);
  Serve(world);
  return 0;
}
