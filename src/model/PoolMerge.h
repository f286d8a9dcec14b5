// A reload of the pool file, merged into the inventory that is serving: the pools and products
// of the new file take their place in file order, and every seat and pending request of a pool
// and product that is still there stays where it is (the objects are kept; only their texts,
// node counts and modules are replaced). A pool or product no longer in the file goes at once
// when no seat is held on it; otherwise it stays, draining, until DropDrained finds it empty.
// Service thread only, like every change of the inventory.
#pragma once

#include <string>
#include <vector>

namespace kv {

class PoolInventory;

// What a merge or a drop did, one line each (UTF-8), for the administrator: "pool P04 added",
// "pool P01: QD nodes 20 -> 3", "pool P02 removed; draining until its 2 seat(s) end".
struct PoolChanges {
  std::vector<std::string> lines;
  bool Empty() const { return lines.empty(); }
};

// Merges `loaded` (a freshly read pool file; emptied) into `serving`.
PoolChanges MergePools(PoolInventory& serving, PoolInventory& loaded);

// Removes the draining products and pools whose last seat has ended.
PoolChanges DropDrained(PoolInventory& serving);

// Whether some pool or product of `serving` is draining.
bool AnyDraining(const PoolInventory& serving);

}  // namespace kv
