// The pool inventory: every pool the server serves, in load order. Built once at start-up before
// any listener runs; afterwards only the products' RequestList and LinkedList change.
#pragma once

#include <memory>
#include <string_view>

#include "model/DataType.h"

namespace kv {

class ConfigStore;

class LockInventory {
 public:
  LockInventory() = default;
  LockInventory(const LockInventory&) = delete;
  LockInventory& operator=(const LockInventory&) = delete;

  KeyedList<TLockInfo> LockInfoList;  // pool id -> pool, owned

  // Frees every pool and empties the list.
  void Clear();

  // Adds a loaded pool, resolving its caption: the configured one; else, for a pool whose
  // products all come from the fixed kinds, its first product's name; else "Server_" + n while
  // more pools of the same load are to come and "Tallyra服务器_" + n for the last one (GBK), n
  // being the count of pools already held plus one. A pool whose id is held already is not
  // added; returns whether it was.
  bool AddLoadedPool(std::unique_ptr<TLockInfo> pool, bool moreToCome, bool fixedKinds,
                     const ConfigStore& config);

  int Count() const { return LockInfoList.Count(); }
  TLockInfo* At(int index) const { return LockInfoList.ObjectAt(index); }
  // The first pool whose LockId equals `id` exactly, or null.
  TLockInfo* FindPool(std::string_view id) const;
};

// The first product of `pool` whose ProceduceId equals `code` exactly, or null.
TProduce* FindProduct(const TLockInfo& pool, std::string_view code);

}  // namespace kv
