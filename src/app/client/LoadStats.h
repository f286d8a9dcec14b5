// What a load run counted, and its summary.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app/client/LoadOptions.h"

namespace kv::client {

using LoadClock = std::chrono::steady_clock;

struct LoadStats {
  std::uint64_t operations = 0;
  std::uint64_t errors = 0;          // refused or broken connections, refusals of the server
  std::uint64_t protocolErrors = 0;  // replies the protocol does not allow
  std::uint64_t timeouts = 0;        // no reply within the timeout
  std::uint64_t setupFailures = 0;   // workstations that never got going
  std::uint64_t hints = 0;
  std::uint64_t probes = 0;
  std::uint64_t probedHosts = 0;
  std::size_t held = 0;
  std::optional<LoadClock::time_point> firstProbe;      // earliest first probe of a host
  std::optional<LoadClock::time_point> lastFirstProbe;  // latest first probe of a host
  std::vector<std::uint32_t> latenciesUs;               // one sample per operation, capped

  void AddOperation(LoadClock::duration latency);
  void AddProbe(bool firstOfHost, LoadClock::time_point at);
};

// The summary of a run: `elapsed` is the whole run, `measured` the part after every workstation
// was set up, with `measuredOperations` done in it (the rate is taken over that part).
nlohmann::json LoadSummary(const LoadOptions& options, const LoadStats& stats,
                           LoadClock::duration elapsed, LoadClock::duration measured,
                           std::uint64_t measuredOperations);

}  // namespace kv::client
