// Open TCP connections per workstation address, so that one host cannot take every descriptor
// of the server. The listener counts a connection in when it accepts it; the connection counts
// itself out when it ends. Hosts are IPv4 addresses as the socket gives them (network order).
// The listener's; an open connection points to it (the listener abandons those still open when
// it goes). Service thread only.
#pragma once

#include <cstdint>

#include "model/HashMap.h"

namespace kv {

class HostTally {
 public:
  explicit HostTally(int limitPerHost) : limit_(limitPerHost) {}

  // Counts a new connection of `host` in; false (and nothing counted) when the host is at its
  // limit.
  bool TryAdd(std::uint32_t host) {
    if (Count(host) >= limit_) return false;
    ++counts_[host];
    return true;
  }

  // The last connection of a host takes it out.
  void Remove(std::uint32_t host) {
    const auto count = counts_.find(host);
    if (count != counts_.end() && --count->second <= 0) counts_.erase(count);
  }

  int Count(std::uint32_t host) const {
    const auto count = counts_.find(host);
    return count == counts_.end() ? 0 : count->second;
  }
  int Limit() const { return limit_; }
  void SetLimit(int limit) { limit_ = limit; }

 private:
  int limit_;
  HashMap<std::uint32_t, int> counts_;  // address -> open connections
};

}  // namespace kv
