/*
 * Counts refusals per kind in a fixed array of atomic tallies, indexed by the enum's value. Each
 * tally keeps a total and the steady-clock time of that kind's latest refusal. Recent compares
 * those times with now.
 */
#include "web/WebRefusals.h"

namespace kv {

std::string_view WebRefusalName(WebRefusal refusal) {
  switch (refusal) {
    case WebRefusal::kConnectionLimit:
      return "connection-limit";
    case WebRefusal::kAddressLimit:
      return "address-limit";
    case WebRefusal::kDeadline:
      return "deadline";
    case WebRefusal::kTooLarge:
      return "too-large";
    case WebRefusal::kPasswordRate:
      return "password-rate";
  }
  // Reached only for a value outside the enumerators, such as an integer cast to WebRefusal.
  return "connection-limit";
}

void WebRefusals::Count(WebRefusal refusal) {
  Tally& tally = tallies_[static_cast<std::size_t>(refusal)];
  tally.total.fetch_add(1, std::memory_order_relaxed);
  tally.last.store(std::chrono::steady_clock::now().time_since_epoch().count(),
                   std::memory_order_relaxed);
}

std::uint64_t WebRefusals::Total(WebRefusal refusal) const {
  return tallies_[static_cast<std::size_t>(refusal)].total.load(std::memory_order_relaxed);
}

std::vector<WebRefusal> WebRefusals::Recent() const {
  const auto now = std::chrono::steady_clock::now();
  std::vector<WebRefusal> recent;
  for (std::size_t i = 0; i < kWebRefusalKinds; ++i) {
    // A kind that was never counted still has last at zero, which is the clock's epoch. It is
    // skipped by its total rather than judged by that time.
    if (tallies_[i].total.load(std::memory_order_relaxed) == 0) continue;
    const std::chrono::steady_clock::time_point last(
        std::chrono::steady_clock::duration(tallies_[i].last.load(std::memory_order_relaxed)));
    if (now - last < kRecent) recent.push_back(static_cast<WebRefusal>(i));
  }
  return recent;
}

}  // namespace kv
