/*
 * Sweeps one product's seat sessions forward with a single clock, now_: each Add gives back the
 * seats ended by its start, then advances the clock, and each stretch between boundaries (node
 * changes, local midnights, period starts) is summed into the current period at the seat and node
 * counts in force over it. The clock only moves forward, so sessions must come in start order and
 * Finish last.
 */
#include "history/PlanningTally.h"

#include <algorithm>

#include "history/HistoryTime.h"

namespace kv {

PlanningTally::PlanningTally(const std::vector<SystemTime>& starts, SystemTime since,
                             SystemTime until, int percent, std::vector<NodeChange> changes)
    : starts_(starts),
      until_(until),
      percent_(percent),
      changes_(std::move(changes)),
      now_(since),
      nextDay_(NextBucket(BucketStart(since, SeriesBucket::kDay), SeriesBucket::kDay)),
      figures_(starts.size()) {
  // Node changes at or before since are applied in order, so the last of them is in force at the
  // start; later ones wait in changes_ from nextChange_ on.
  for (; nextChange_ < changes_.size() && changes_[nextChange_].first <= since; ++nextChange_) {
    nodes_ = changes_[nextChange_].second;
  }
  if (!figures_.empty()) figures_[0] = {.peak = 0, .peakTime = since, .nodes = nodes_};
}

SystemTime PlanningTally::NextChange() const {
  return nextChange_ < changes_.size() ? changes_[nextChange_].first : SystemTime::max();
}

void PlanningTally::Sum(SystemTime from, SystemTime to) {
  if (to <= from || figures_.empty()) return;
  const double hours = std::chrono::duration<double, std::ratio<3600>>(to - from).count();
  Current().seatHours += inUse_ * hours;
  if (NearFull()) Current().hoursNearFull += hours;
  if (Full()) dayFull_ = true;
}

void PlanningTally::CrossBoundaries() {
  for (; nextChange_ < changes_.size() && changes_[nextChange_].first <= now_; ++nextChange_) {
    nodes_ = changes_[nextChange_].second;
    // Without a seat in use yet, the period's node count is the latest one.
    if (Current().peak == 0) Current().nodes = nodes_;
  }
  if (nextDay_ > now_) return;
  if (dayFull_) ++Current().daysAtCapacity;
  // The new day begins already at capacity if every seat is in use at that midnight, after the
  // node changes at it.
  dayFull_ = Full();
  nextDay_ = NextBucket(nextDay_, SeriesBucket::kDay);
  // Period starts after the first are midnights, so a period can only change when a day does; the
  // new period opens with the seats in use at that instant as its peak.
  if (period_ + 1 < starts_.size() && starts_[period_ + 1] <= now_) {
    ++period_;
    Current() = {.peak = inUse_, .peakTime = now_, .nodes = nodes_};
  }
}

void PlanningTally::AdvanceTo(SystemTime time, bool atToo) {
  for (;;) {
    const SystemTime boundary = std::min(nextDay_, NextChange());
    // A boundary at or past until_ is never crossed, so no day or period beyond the span is begun;
    // one equal to time is crossed only when atToo.
    if (boundary > time || (boundary == time && !atToo) || boundary >= until_) break;
    Sum(now_, boundary);
    now_ = std::max(now_, boundary);
    CrossBoundaries();
  }
  Sum(now_, time);
  now_ = std::max(now_, time);
}

void PlanningTally::EndSeatsUpTo(SystemTime time) {
  while (!ends_.empty() && ends_.top() <= time) {
    AdvanceTo(ends_.top(), false);
    ends_.pop();
    --inUse_;
  }
}

void PlanningTally::Add(SystemTime start, std::optional<SystemTime> end) {
  if (figures_.empty()) return;
  EndSeatsUpTo(start);
  AdvanceTo(start, true);
  // A seat given back at the instant it was granted is never counted in use.
  if (end && *end <= start) return;
  ++inUse_;
  if (end && *end < until_) ends_.push(*end);  // else held to the end of the span
  if (inUse_ > Current().peak) {
    Current().peak = inUse_;
    Current().peakTime = std::max(start, now_);
    Current().nodes = nodes_;
  }
  if (Full()) dayFull_ = true;
}

std::vector<PeriodFigures> PlanningTally::Finish() {
  if (figures_.empty()) return {};
  EndSeatsUpTo(until_);
  AdvanceTo(until_, false);
  if (dayFull_) ++Current().daysAtCapacity;
  return std::move(figures_);
}

}  // namespace kv
