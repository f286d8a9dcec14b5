// Counts since the service started, for monitoring (the web page's /metrics). The service keeps
// them; the web page reads a copy.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace kv {

struct ServiceCounters {
  std::map<std::string, std::uint64_t> refusals;  // by the history's reason name
  // Refused connects to a product of the inventory, by pool id and product code (UTF-8).
  std::map<std::pair<std::string, std::string>, std::uint64_t> productRefusals;
  std::uint64_t scans = 0;         // refresh scans ended
  std::uint64_t scanRemovals = 0;  // seats freed by scans
};

}  // namespace kv
