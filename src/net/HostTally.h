// Open TCP connections per workstation address, so that one host cannot take every descriptor
// of the server. The listener counts a connection in when it accepts it; the connection counts
// itself out when it ends. Hosts are IPv4 addresses as the socket gives them (network order).
// The listener's; an open connection points to it (the listener abandons those still open when
// it goes). Service thread only.
#pragma once

#include <cstdint>

#include "model/FlatHashIndex.h"

namespace kv {

class HostTally {
 public:
  explicit HostTally(int limitPerHost) : limit_(limitPerHost) {}

  // Counts a new connection of `host` in; false (and nothing counted) when the host is at its
  // limit.
  bool TryAdd(std::uint32_t host) {
    int* count = counts_.Find(host, kAny);
    if ((count != nullptr ? *count : 0) >= limit_) return false;
    if (count != nullptr) {
      ++*count;
    } else {
      counts_.Insert(host, 1);
    }
    return true;
  }

  void Remove(std::uint32_t host) {
    int* count = counts_.Find(host, kAny);
    if (count == nullptr) return;
    // A count of zero would read as a free slot: the last one takes the host out.
    if (*count <= 1) {
      counts_.Erase(host, kAny);
    } else {
      --*count;
    }
  }

  int Count(std::uint32_t host) const {
    const int* count = counts_.Find(host, kAny);
    return count == nullptr ? 0 : *count;
  }
  int Limit() const { return limit_; }
  void SetLimit(int limit) { limit_ = limit; }

 private:
  static constexpr auto kAny = [](int) { return true; };

  int limit_;
  FlatHashIndex<int> counts_;  // address -> open connections, one entry per address
};

}  // namespace kv
