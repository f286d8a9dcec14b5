// A product's node count from a moment on, as the service had it at its start or a reload: the
// history keeps these so that a figure of any past time is set against the seats of that time.
#pragma once

#include <string>

#include "history/HistoryEvent.h"

namespace kv {

struct ProductCapacity {
  SystemTime time{};      // from when; none: the time it is recorded
  std::string pool{};     // pool id, UTF-8
  std::string product{};  // product code, UTF-8
  int nodes = 0;          // 0: no node count given
  bool operator==(const ProductCapacity&) const = default;
};

}  // namespace kv
