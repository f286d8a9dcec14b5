// One event of the usage history: a seat granted, refused or given back, as the service saw it.
// Every text is UTF-8. The kinds and reasons have stable names, which the database and the CSV
// output carry; they never change once written.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

using SystemTime = std::chrono::system_clock::time_point;

enum class HistoryKind {
  kGrant,          // "grant": a workstation was given a seat
  kRefusal,        // "refusal": a connect was turned away (see RefusalReason)
  kRelease,        // "release": the workstation gave its seat back
  kExit,           // "exit": the workstation said it is leaving
  kLost,           // "lost": its connection was lost
  kScanRemoval,    // "scan-removal": a refresh scan found it gone
  kAdminRelease,   // "admin-release": an administrator freed the seat
  kAlert,          // "alert": an alert fired (its name in `alert`)
  kAlertResolved,  // "alert-resolved": an alert was resolved
};

enum class RefusalReason {
  kNone,            // "": every kind but kRefusal
  kWrongPassword,   // "wrong-password"
  kMacNotAllowed,   // "mac-not-allowed"
  kNoFreeSeat,      // "no-free-seat"
  kUnknownPool,     // "unknown-pool"
  kUnknownProduct,  // "unknown-product"
  kNotRequested,    // "not-requested": a connect without a pending request (none, or swept)
};

inline constexpr RefusalReason kAllRefusalReasons[] = {
    RefusalReason::kWrongPassword, RefusalReason::kMacNotAllowed,  RefusalReason::kNoFreeSeat,
    RefusalReason::kUnknownPool,   RefusalReason::kUnknownProduct, RefusalReason::kNotRequested};

struct HistoryEvent {
  SystemTime time{};
  HistoryKind kind = HistoryKind::kGrant;
  RefusalReason reason = RefusalReason::kNone;
  std::string pool{};      // pool id
  std::string product{};   // product code
  std::string computer{};  // the workstation's computer name
  std::string ip{};
  std::string mac{};
  std::string alert{};  // kAlert, kAlertResolved: the alert's name ("near-full", ...)
};

std::string_view HistoryKindName(HistoryKind kind);
std::optional<HistoryKind> HistoryKindFromName(std::string_view name);
std::string_view RefusalReasonName(RefusalReason reason);
std::optional<RefusalReason> RefusalReasonFromName(std::string_view name);

// The "reason" column: a refusal's reason, an alert's name, empty for the other kinds.
std::string_view EventReason(const HistoryEvent& event);

// Whether the kind ends a seat that a grant began.
bool EndsSeat(HistoryKind kind);

}  // namespace kv
