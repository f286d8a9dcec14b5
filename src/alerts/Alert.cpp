/*
 * Maps alert kinds to and from their fixed names through one table, names the alert states, and
 * tells which kinds concern a single product.
 */
#include "alerts/Alert.h"

#include <array>
#include <utility>

namespace kv {
namespace {

constexpr std::array<std::pair<AlertKind, std::string_view>, 6> kKindNames{{
    {AlertKind::kNearFull, "near-full"},
    {AlertKind::kFull, "full"},
    {AlertKind::kOver, "over"},
    {AlertKind::kRefusals, "refusals"},
    {AlertKind::kHistoryFailed, "history-failed"},
    {AlertKind::kListenersDown, "listeners-down"},
}};

}  // namespace

std::string_view AlertKindName(AlertKind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  // A kind missing from kKindNames yields "unknown", which AlertKindFromName does not map back.
  return "unknown";
}

std::optional<AlertKind> AlertKindFromName(std::string_view name) {
  for (const auto& [k, n] : kKindNames) {
    if (n == name) return k;
  }
  return std::nullopt;
}

std::string_view AlertStateName(AlertState state) {
  switch (state) {
    case AlertState::kFiring:
      return "firing";
    case AlertState::kResolved:
      return "resolved";
    case AlertState::kTest:
      return "test";
  }
  // Reached only for a value outside the enum; it falls back to the firing name.
  return "firing";
}

bool AboutProduct(AlertKind kind) {
  return kind != AlertKind::kHistoryFailed && kind != AlertKind::kListenersDown;
}

}  // namespace kv
