// Seats in use, rebuilt from the history: each grant begins a session that the next end of the
// same seat closes. A seat is named by pool, product and workstation (its IP, or its computer name
// when the IP is empty); pool ids and codes ignore letter case, as the service's lookups do.
// Ends are paired first come, first served: a workstation holding two seats of one product gives
// back the older first. An end whose product (or pool) is empty ends every seat of that
// workstation in that pool (in every pool). An end with no open seat is ignored.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/HistoryEvent.h"

namespace kv {

struct SeatSession {
  std::string pool{};
  std::string product{};
  std::string computer{};
  std::string ip{};
  SystemTime start{};
  std::optional<SystemTime> end{};  // nothing while the seat is still held
};

// `events` in the order they happened; refusals are skipped.
std::vector<SeatSession> PairSeatSessions(const std::vector<HistoryEvent>& events);

// The key that groups sessions and events of one product: pool and code folded to lower case.
std::string ProductKey(const std::string& pool, const std::string& product);

// How many seats of one product were in use over time.
class SeatTimeline {
 public:
  explicit SeatTimeline(const std::vector<const SeatSession*>& sessions);

  struct Peak {
    int seats = 0;
    SystemTime time{};  // when that count was first reached within the span
  };
  // The most seats in use at any moment of [from, to); at `from`, after the changes of that
  // instant (a seat given back at 10:00 is not in use at 10:00).
  Peak PeakIn(SystemTime from, SystemTime to) const;

 private:
  // (time, seats in use after the change), in time order; at equal times ends come first.
  std::vector<std::pair<SystemTime, int>> steps_;
};

// The hours of [from, to) during which the session held its seat; an open one runs to `to`.
double SeatHoursIn(const SeatSession& session, SystemTime from, SystemTime to);

}  // namespace kv
