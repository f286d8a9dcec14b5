/*
 * Builds and searches the pool inventory: AddLoadedPool captions each new pool and appends it
 * under its LockId, while FindPool and FindProduct scan in order comparing ids exactly, unlike the
 * list's own lookups, which ignore letter case.
 */
#include "model/LockInventory.h"

#include <string>

#include "core/ConfigStore.h"

namespace kv {

namespace {

// "Tallyra服务器_" in GBK: the caption of the last pool of a load without a configured one.
constexpr std::string_view kLastPoolCaption = "Tallyra\xb7\xfe\xce\xf1\xc6\xf7_";
constexpr std::string_view kPoolCaption = "Server_";

}  // namespace

void LockInventory::Clear() { LockInfoList.Clear(); }

bool LockInventory::AddLoadedPool(std::unique_ptr<TLockInfo> pool, bool moreToCome,
                                  bool fixedKinds, const ConfigStore& config) {
  // Contains ignores letter case, so an id differing from a held one only in case counts as held.
  if (LockInfoList.Contains(pool->LockId)) return false;
  pool->Caption = config.ReadServerCaption(pool->LockId);
  if (pool->Caption.empty()) {
    if (fixedKinds && pool->ProductList.Count() > 0 && pool->ProductList.ObjectAt(0)) {
      pool->Caption = pool->ProductList.ObjectAt(0)->ProceduceName;
    } else {
      // With two pools held, n is 3, giving "Server_3" while more are to come.
      const std::string n = std::to_string(Count() + 1);
      pool->Caption = std::string(moreToCome ? kPoolCaption : kLastPoolCaption) + n;
    }
  }
  // Copied first because Append's parameters are built in unspecified order, so the pool could be
  // moved out before its LockId is read.
  std::string key = pool->LockId;
  LockInfoList.Append(std::move(key), std::move(pool));
  return true;
}

TLockInfo* LockInventory::FindPool(std::string_view id) const {
  for (const auto& entry : LockInfoList) {
    if (entry.object && entry.object->LockId == id) return entry.object.get();
  }
  return nullptr;
}

TProduce* FindProduct(const TLockInfo& pool, std::string_view code) {
  for (const auto& entry : pool.ProductList) {
    if (entry.object && entry.object->ProceduceId == code) return entry.object.get();
  }
  return nullptr;
}

}  // namespace kv
