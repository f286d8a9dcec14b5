/*
 * Collects the counters of a load run and turns them into summary JSON. AddOperation counts each
 * completed operation and keeps up to 2^21 latency samples in microseconds. AddProbe tracks when
 * hosts were first probed. LoadSummary adds probe fields for cycle and hold, and the held count
 * for hold.
 */
#include "app/client/LoadStats.h"

#include <algorithm>

namespace kv::client {

namespace {

constexpr std::size_t kMaxLatencySamples = 1 << 21;

double Seconds(LoadClock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// Takes the samples by value, so sorting leaves the stats untouched; no samples yields JSON null.
nlohmann::json Percentiles(std::vector<std::uint32_t> samples) {
  if (samples.empty()) return nullptr;
  std::sort(samples.begin(), samples.end());
  // Index is fraction × size, clamped to the last sample. With 10 samples, p50 is samples[5] and
  // p99 is samples[9] (9.9 truncated).
  auto at = [&samples](double fraction) {
    return samples[std::min(samples.size() - 1,
                            static_cast<std::size_t>(fraction * samples.size()))];
  };
  return {{"p50", at(0.50)}, {"p99", at(0.99)}, {"max", samples.back()}};
}

}  // namespace

const char* LoadModeName(LoadMode mode) {
  switch (mode) {
    case LoadMode::kVersion:
      return "v";
    case LoadMode::kDiscover:
      return "discover";
    case LoadMode::kCycle:
      return "cycle";
    case LoadMode::kHold:
      return "hold";
  }
  return "?";
}

void LoadStats::AddOperation(LoadClock::duration latency) {
  ++operations;
  if (latenciesUs.size() < kMaxLatencySamples) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(latency).count();
    // Negative latencies become 0, and ones beyond UINT32_MAX µs (about 71 minutes) are stored as
    // UINT32_MAX.
    latenciesUs.push_back(static_cast<std::uint32_t>(std::clamp<long long>(us, 0, UINT32_MAX)));
  }
}

void LoadStats::AddProbe(bool firstOfHost, LoadClock::time_point at) {
  ++probes;
  if (!firstOfHost) return;
  ++probedHosts;
  // Both bounds cover only first probes, so their difference is the spread between hosts' first
  // probes.
  if (!firstProbe || at < *firstProbe) firstProbe = at;
  if (!lastFirstProbe || at > *lastFirstProbe) lastFirstProbe = at;
}

nlohmann::json LoadSummary(const LoadOptions& options, const LoadStats& stats,
                           LoadClock::duration elapsed, LoadClock::duration measured,
                           std::uint64_t measuredOperations) {
  // The rate uses only the measured window; a zero window gives 0 instead of dividing by zero.
  const double window = Seconds(measured);
  nlohmann::json summary = {
      {"mode", LoadModeName(options.mode)},
      {"hosts", options.hosts},
      {"seconds", Seconds(elapsed)},
      {"measuredSeconds", window},
      {"operations", stats.operations},
      {"rate", window > 0 ? static_cast<double>(measuredOperations) / window : 0.0},
      {"errors", stats.errors},
      {"protocolErrors", stats.protocolErrors},
      {"timeouts", stats.timeouts},
      {"setupFailures", stats.setupFailures},
      {"latencyUs", Percentiles(stats.latenciesUs)},
  };
  if (options.mode == LoadMode::kCycle || options.mode == LoadMode::kHold) {
    summary["hints"] = stats.hints;
    summary["probes"] = stats.probes;
    summary["probedHosts"] = stats.probedHosts;
    // AddProbe sets lastFirstProbe whenever it sets firstProbe, so dereferencing both under this
    // check holds.
    summary["probeSpreadMs"] =
        stats.firstProbe
            ? std::chrono::duration<double, std::milli>(*stats.lastFirstProbe - *stats.firstProbe)
                  .count()
            : 0.0;
  }
  if (options.mode == LoadMode::kHold) summary["held"] = stats.held;
  return summary;
}

}  // namespace kv::client
