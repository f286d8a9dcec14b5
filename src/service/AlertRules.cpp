/*
 * Keeps the active alerts and recent refusal times between calls. Refused records times; Evaluate
 * turns each product's seats and refusals, plus the two server flags, into conditions that hold or
 * not. Observe moves each key between absent, active and resolved, and emits a change on firing
 * and on resolution. Keys of products missing from the facts are dropped on each Evaluate.
 */
#include "service/AlertRules.h"

#include <algorithm>
#include <set>

namespace kv {

void AlertRules::SetThresholds(int percent, int refusals) {
  percent_ = percent;
  // At least 1: with 0, a product with no refusals would meet refused >= 0, and its refusals alert
  // would always fire.
  refusalThreshold_ = std::max(1, refusals);
}

void AlertRules::Refused(const std::string& pool, const std::string& product) {
  std::deque<TimePoint>& times = refusals_[{pool, product}];
  times.push_back(clock_.Now());
  while (times.size() > static_cast<std::size_t>(refusalThreshold_)) times.pop_front();
}

int AlertRules::RecentRefusals(const ProductKey& product, TimePoint now) const {
  const auto found = refusals_.find(product);
  if (found == refusals_.end()) return 0;
  // Counts the times less than kRefusalWindow old; for times at minutes 0, 4 and 12 and now at
  // minute 13, it counts 4 and 12, giving 2.
  return static_cast<int>(std::count_if(found->second.begin(), found->second.end(),
                                        [now](TimePoint t) { return now - t < kRefusalWindow; }));
}

std::vector<AlertChange> AlertRules::Evaluate(const AlertFacts& facts) {
  const TimePoint now = clock_.Now();
  std::vector<AlertChange> changes;
  std::set<AlertKey> seen;
  for (const ProductSeats& product : facts.products) {
    const ProductKey productKey{product.pool, product.product};
    const int refused = RecentRefusals(productKey, now);
    const AlertChange figures{
        .key = {}, .resolved = false, .seats = product.seats, .refusals = refused, .since = {}};
    const std::pair<AlertKind, bool> conditions[] = {
        {AlertKind::kNearFull, product.seats.AtLeastPercent(percent_)},
        {AlertKind::kFull, product.seats.Full()},
        {AlertKind::kOver, product.seats.Over() > 0},
        {AlertKind::kRefusals, refused >= refusalThreshold_},
    };
    for (const auto& [kind, holds] : conditions) {
      const AlertKey key{kind, product.pool, product.product};
      seen.insert(key);
      Observe(key, holds, figures, now, changes);
    }
  }
  const AlertChange none{};
  for (const auto& [kind, holds] : {std::pair{AlertKind::kHistoryFailed, facts.historyFailed},
                                    std::pair{AlertKind::kListenersDown, facts.listenersDown}}) {
    const AlertKey key{kind, {}, {}};
    seen.insert(key);
    Observe(key, holds, none, now, changes);
  }
  // A product that is gone (a reload dropped it) has nothing left to alert about.
  std::erase_if(active_, [&](const auto& entry) { return !seen.contains(entry.first); });
  // A refusal record goes with its product, or once none of its times is within the window, so
  // refusals_ holds only live products.
  std::erase_if(refusals_, [&](const auto& entry) {
    return !seen.contains(AlertKey{AlertKind::kRefusals, entry.first.first, entry.first.second}) ||
           RecentRefusals(entry.first, now) == 0;
  });
  return changes;
}

void AlertRules::Observe(const AlertKey& key, bool holds, const AlertChange& figures, TimePoint now,
                         std::vector<AlertChange>& changes) {
  auto found = active_.find(key);
  // An alert fires only when its condition first holds; one that is not active and does not hold
  // leaves no trace.
  if (found == active_.end()) {
    if (!holds) return;
    active_.emplace(key, ActiveAlert{.key = key, .since = now, .clearSince = std::nullopt});
    AlertChange fired = figures;
    fired.key = key;
    fired.since = now;
    changes.push_back(std::move(fired));
    return;
  }
  ActiveAlert& alert = found->second;
  if (holds) {
    alert.clearSince.reset();
    return;
  }
  // The clear timer starts at the first look that finds the condition gone and restarts whenever
  // the condition holds again. Gone from minute 0, the alert is still active at minute 4 and
  // resolves at the first look from minute 5.
  if (!alert.clearSince) alert.clearSince = now;
  if (now - *alert.clearSince < kClearFor) return;
  AlertChange resolved = figures;
  resolved.key = key;
  resolved.resolved = true;
  resolved.since = alert.since;
  changes.push_back(std::move(resolved));
  active_.erase(found);
}

std::vector<ActiveAlert> AlertRules::Active() const {
  std::vector<ActiveAlert> list;
  for (const auto& [key, alert] : active_) list.push_back(alert);
  // Alerts with the same since keep the map's key order, so the list does not shift between calls.
  std::stable_sort(list.begin(), list.end(),
                   [](const ActiveAlert& a, const ActiveAlert& b) { return a.since < b.since; });
  return list;
}

}  // namespace kv
