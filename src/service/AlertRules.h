// The alert rules, on the service's clock: given the seats of every product, the refusals as
// they happen and the server's own state, which alerts begin and which are resolved. Each alert
// fires once when its condition begins; it stays active while the condition holds and for
// kClearFor after it last held, and is resolved only once it has been clear that long, so that
// seats going up and down at a threshold raise it once. Service thread only; tests drive it with
// a manual clock.
//   near-full  seats in use reach `percent` of the node count (SeatCount::AtLeastPercent)
//   full       every seat in use (SeatCount::Full)
//   over       more in use than the node count (SeatCount::Over)
//   refusals   `refusals` refused connects of one product within kRefusalWindow
//   history-failed, listeners-down: as the service says
// Products with node count 0 raise no seat alerts.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "alerts/Alert.h"
#include "core/Clock.h"
#include "core/SettingsSections.h"
#include "model/SeatCount.h"

namespace kv {

struct AlertKey {
  AlertKind kind = AlertKind::kNearFull;
  std::string pool{};  // UTF-8; empty for the server's own alerts
  std::string product{};
  auto operator<=>(const AlertKey&) const = default;
};

struct ProductSeats {
  std::string pool;  // UTF-8
  std::string product;
  SeatCount seats;
};

// What the rules look at, at one moment.
struct AlertFacts {
  std::vector<ProductSeats> products;
  bool historyFailed = false;
  bool listenersDown = false;
};

struct ActiveAlert {
  AlertKey key;
  TimePoint since{};                      // when it fired
  std::optional<TimePoint> clearSince{};  // its condition has not held since then
};

// A transition: an alert fired or was resolved, with the figures of that moment.
struct AlertChange {
  AlertKey key;
  bool resolved = false;
  SeatCount seats{};
  int refusals = 0;
  TimePoint since{};
};

class AlertRules {
 public:
  static constexpr std::chrono::minutes kClearFor{5};
  static constexpr std::chrono::minutes kRefusalWindow{10};

  explicit AlertRules(const Clock& clock) : clock_(clock) {}

  void SetThresholds(int percent, int refusals);
  // A connect to `product` of `pool` was refused, now.
  void Refused(const std::string& pool, const std::string& product);
  // Compares the facts of now with the active alerts; returns what fired and what resolved.
  std::vector<AlertChange> Evaluate(const AlertFacts& facts);
  // Fired and not yet resolved, oldest first.
  std::vector<ActiveAlert> Active() const;

 private:
  using ProductKey = std::pair<std::string, std::string>;
  // The refusals within the window of one product, now.
  int RecentRefusals(const ProductKey& product, TimePoint now) const;
  void Observe(const AlertKey& key, bool holds, const AlertChange& figures, TimePoint now,
               std::vector<AlertChange>& changes);

  const Clock& clock_;
  int percent_ = AlertsSection::kDefaultPercent;
  int refusalThreshold_ = AlertsSection::kDefaultRefusals;
  // The times of the latest refusals of each product, at most refusalThreshold_ of them.
  std::map<ProductKey, std::deque<TimePoint>> refusals_;
  std::map<AlertKey, ActiveAlert> active_;
};

}  // namespace kv
