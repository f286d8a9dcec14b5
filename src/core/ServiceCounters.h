// Counts since the service started, for monitoring (the web page's /metrics). The service keeps
// them; the web page reads a copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kv {

struct ServiceCounters {
  std::map<std::string, std::uint64_t> refusals;  // by the history's reason name
  std::uint64_t scans = 0;                        // refresh scans ended
  std::uint64_t scanRemovals = 0;                 // seats freed by scans
};

}  // namespace kv
