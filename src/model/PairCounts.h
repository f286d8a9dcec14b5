// How many claims of a client record name each pair, keyed "pool id \001 product code" (exact).
// A count that falls to zero takes its key out, so the table holds only the pairs claimed.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "model/HashMap.h"

namespace kv {

class PairCounts {
 public:
  int Count(std::string_view key) const {
    const auto found = counts_.find(key);
    return found == counts_.end() ? 0 : found->second;
  }

  // Adds `delta` (which may be negative) to the count of `key`.
  void Add(std::string_view key, int delta) {
    auto found = counts_.find(key);
    if (found == counts_.end()) {
      if (delta > 0) counts_.emplace(std::string(key), delta);
      return;
    }
    found->second += delta;
    if (found->second <= 0) counts_.erase(found);
  }

  // Takes `key` out, whatever its count.
  void Erase(std::string_view key) { counts_.erase(key); }
  void Clear() { counts_ = {}; }

  // Every key and its count, in key order.
  std::map<std::string, int> Sorted() const { return {counts_.begin(), counts_.end()}; }

 private:
  TextMap<int> counts_;
};

}  // namespace kv
