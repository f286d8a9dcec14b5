// One alert as it leaves the server: which rule, whether it begins (firing) or has been clear
// long enough (resolved), or is the administrator's test, with the figures it was raised on.
// The kinds and states have stable names that the status, the history, the webhook's JSON and
// the metrics carry.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

enum class AlertKind {
  kNearFull,       // "near-full": seats in use reach [Alerts] Percent of the node count
  kFull,           // "full": every seat is in use
  kOver,           // "over": more seats in use than the node count
  kRefusals,       // "refusals": refusals of one product pile up within 10 minutes
  kHistoryFailed,  // "history-failed": the usage history cannot be written
  kListenersDown,  // "listeners-down": workstations cannot reach the server
};

inline constexpr AlertKind kAllAlertKinds[] = {
    AlertKind::kNearFull, AlertKind::kFull,          AlertKind::kOver,
    AlertKind::kRefusals, AlertKind::kHistoryFailed, AlertKind::kListenersDown};

enum class AlertState {
  kFiring,    // "firing"
  kResolved,  // "resolved"
  kTest,      // "test": kvserverctl alert test
};

std::string_view AlertKindName(AlertKind kind);
std::optional<AlertKind> AlertKindFromName(std::string_view name);
std::string_view AlertStateName(AlertState state);
// Whether the kind is about one product of one pool (the others are about the whole server).
bool AboutProduct(AlertKind kind);

struct AlertMessage {
  AlertKind kind = AlertKind::kNearFull;
  AlertState state = AlertState::kFiring;
  std::string pool{};     // pool id, UTF-8; empty for the server's own alerts
  std::string product{};  // product code, UTF-8
  int inUse = 0;
  int nodes = 0;
  int refusals = 0;  // refusals within the window (kRefusals)
  std::chrono::system_clock::time_point time{};
};

}  // namespace kv
