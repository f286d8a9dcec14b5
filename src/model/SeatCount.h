// Seats of one product against its node count. The node count is the licence's seats; 0 means
// none was given, and such a product is never full, near full or over.
#pragma once

#include <charconv>
#include <string_view>

namespace kv {

struct SeatCount {
  int inUse = 0;  // workstations in the product's connected list
  int nodes = 0;

  // The seats in use beyond the node count.
  int Over() const { return nodes > 0 && inUse > nodes ? inUse - nodes : 0; }
  bool Full() const { return nodes > 0 && inUse >= nodes; }
  // Whether the seats in use reach `percent` of the node count.
  bool AtLeastPercent(int percent) const {
    return nodes > 0 &&
           static_cast<long long>(inUse) * 100 >= static_cast<long long>(nodes) * percent;
  }
};

// A node count is stored as text; a text that is no whole number above 0 counts as 0 seats.
inline int NodeCount(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

}  // namespace kv
