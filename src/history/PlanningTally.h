// The planning figures of one product over a run of periods (days, weeks or months), summed as
// its seat sessions stream past in the order they began, with the product's node counts of each
// moment: the peak of seats in use and the node count when it was reached, the days on which
// every seat was in use at some moment, the hours at or above a share of the node count, and the
// seat-hours. Like SeatPeaks it keeps the ends of the seats in use, never the sessions, and the
// same instants rule holds: a seat given back at 10:00 is not in use at 10:00.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <queue>
#include <utility>
#include <vector>

#include "history/HistoryEvent.h"

namespace kv {

struct PeriodFigures {
  int peak = 0;
  SystemTime peakTime{};  // when the peak was first reached within the period
  int nodes = 0;          // the node count when the peak was reached (0: none known)
  int daysAtCapacity = 0;
  double hoursNearFull = 0;
  double seatHours = 0;
};

class PlanningTally {
 public:
  // A node count from `first` on.
  using NodeChange = std::pair<SystemTime, int>;

  // Period i covers [starts[i], starts[i + 1]), the last one up to `until`; the first begins at
  // `since`, whatever starts[0] says. Period starts after the first are local midnights.
  // `changes` in time order; the last one at or before `since` is in force at `since`.
  // `percent`: the share of the node count that counts as near full. `starts` must outlive the
  // object.
  PlanningTally(const std::vector<SystemTime>& starts, SystemTime since, SystemTime until,
                int percent, std::vector<NodeChange> changes);

  // A session of the product, in the order of their starts; an open one has no end.
  void Add(SystemTime start, std::optional<SystemTime> end);
  // The figures of every period, once every session has been added.
  std::vector<PeriodFigures> Finish();

 private:
  bool Full() const { return nodes_ > 0 && inUse_ >= nodes_; }
  bool NearFull() const {
    return nodes_ > 0 &&
           static_cast<long long>(inUse_) * 100 >= static_cast<long long>(nodes_) * percent_;
  }
  SystemTime NextChange() const;
  // Moves the clock to `time`, summing the hours on the way and crossing the node changes,
  // midnights and periods before it (and those at it, when `atToo`).
  void AdvanceTo(SystemTime time, bool atToo);
  void Sum(SystemTime from, SystemTime to);
  void CrossBoundaries();
  // Gives back the seats whose end is at or before `time`.
  void EndSeatsUpTo(SystemTime time);
  PeriodFigures& Current() { return figures_[period_]; }

  const std::vector<SystemTime>& starts_;
  const SystemTime until_;
  const int percent_;
  const std::vector<NodeChange> changes_;
  std::size_t nextChange_ = 0;
  SystemTime now_;
  SystemTime nextDay_;
  std::size_t period_ = 0;
  int inUse_ = 0;
  int nodes_ = 0;
  bool dayFull_ = false;  // every seat was in use at some moment of the day so far
  std::priority_queue<SystemTime, std::vector<SystemTime>, std::greater<>> ends_;
  std::vector<PeriodFigures> figures_;
};

}  // namespace kv
