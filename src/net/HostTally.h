// Open TCP connections per workstation address, so that one host cannot take every descriptor
// of the server. The listener counts a connection in when it accepts it; the connection counts
// itself out when it ends. Hosts are IPv4 addresses as the socket gives them (network order).
// The listener's; an open connection points to it (the listener abandons those still open when
// it goes). Service thread only.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace kv {

class HostTally {
 public:
  explicit HostTally(int limitPerHost) : limit_(limitPerHost) {}

  // Counts a new connection of `host` in; false (and nothing counted) when the host is at its
  // limit.
  bool TryAdd(std::uint32_t host) {
    int& count = counts_[host];
    if (count >= limit_) {
      if (count == 0) counts_.erase(host);
      return false;
    }
    ++count;
    return true;
  }

  void Remove(std::uint32_t host) {
    auto it = counts_.find(host);
    if (it == counts_.end()) return;
    if (--it->second <= 0) counts_.erase(it);
  }

  int Count(std::uint32_t host) const {
    auto it = counts_.find(host);
    return it == counts_.end() ? 0 : it->second;
  }
  int Limit() const { return limit_; }
  void SetLimit(int limit) { limit_ = limit; }

 private:
  int limit_;
  std::unordered_map<std::uint32_t, int> counts_;
};

}  // namespace kv
