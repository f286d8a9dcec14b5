#include "history/HistoryEvent.h"

#include <array>
#include <utility>

namespace kv {
namespace {

constexpr std::array<std::pair<HistoryKind, std::string_view>, 9> kKindNames{{
    {HistoryKind::kGrant, "grant"},
    {HistoryKind::kRefusal, "refusal"},
    {HistoryKind::kRelease, "release"},
    {HistoryKind::kExit, "exit"},
    {HistoryKind::kLost, "lost"},
    {HistoryKind::kScanRemoval, "scan-removal"},
    {HistoryKind::kAdminRelease, "admin-release"},
    {HistoryKind::kAlert, "alert"},
    {HistoryKind::kAlertResolved, "alert-resolved"},
}};

constexpr std::array<std::pair<RefusalReason, std::string_view>, 7> kReasonNames{{
    {RefusalReason::kNone, ""},
    {RefusalReason::kWrongPassword, "wrong-password"},
    {RefusalReason::kMacNotAllowed, "mac-not-allowed"},
    {RefusalReason::kNoFreeSeat, "no-free-seat"},
    {RefusalReason::kUnknownPool, "unknown-pool"},
    {RefusalReason::kUnknownProduct, "unknown-product"},
    {RefusalReason::kNotRequested, "not-requested"},
}};

}  // namespace

std::string_view HistoryKindName(HistoryKind kind) {
  for (const auto& [k, name] : kKindNames) {
    if (k == kind) return name;
  }
  return "unknown";
}

std::optional<HistoryKind> HistoryKindFromName(std::string_view name) {
  for (const auto& [k, n] : kKindNames) {
    if (n == name) return k;
  }
  return std::nullopt;
}

std::string_view RefusalReasonName(RefusalReason reason) {
  for (const auto& [r, name] : kReasonNames) {
    if (r == reason) return name;
  }
  return "";
}

std::optional<RefusalReason> RefusalReasonFromName(std::string_view name) {
  for (const auto& [r, n] : kReasonNames) {
    if (n == name) return r;
  }
  return std::nullopt;
}

std::string_view EventReason(const HistoryEvent& event) {
  switch (event.kind) {
    case HistoryKind::kRefusal:
      return RefusalReasonName(event.reason);
    case HistoryKind::kAlert:
    case HistoryKind::kAlertResolved:
      return event.alert;
    default:
      return "";
  }
}

bool EndsSeat(HistoryKind kind) {
  return kind != HistoryKind::kGrant && kind != HistoryKind::kRefusal &&
         kind != HistoryKind::kAlert && kind != HistoryKind::kAlertResolved;
}

}  // namespace kv
