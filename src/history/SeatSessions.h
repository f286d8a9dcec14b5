// Seats in use, as sessions: each grant begins a session that the next end of the same seat
// closes. A seat is named by pool, product and workstation (its IP, or its computer name when the
// IP is empty); pool ids and codes ignore letter case, as the service's lookups do. Ends are
// paired first come, first served: a workstation holding two seats of one product gives back the
// older first. An end whose product (or pool) is empty ends every seat of that workstation in
// that pool (in every pool). An end with no open seat is ignored.
//
// The history's writer pairs the events as it writes them and keeps the sessions in the database
// (see SessionStore.h); PairSeatSessions pairs a list of events in memory the same way.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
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

// The seats held at a moment, each known by a number its owner gives (a row id, an index).
class OpenSeats {
 public:
  void Open(const HistoryEvent& grant, std::int64_t id);
  // Takes the seats that `end` ends out of the open ones and appends their numbers to `closed`,
  // oldest first.
  void Close(const HistoryEvent& end, std::vector<std::int64_t>& closed);
  void Clear() { open_.clear(); }

 private:
  struct SeatKey {
    std::string pool;
    std::string product;
    std::string host;
    auto operator<=>(const SeatKey&) const = default;
  };
  static SeatKey KeyOf(const HistoryEvent& event);

  std::map<SeatKey, std::deque<std::int64_t>> open_;
};

// `events` in the order they happened; refusals are skipped.
std::vector<SeatSession> PairSeatSessions(const std::vector<HistoryEvent>& events);

// The key that groups sessions and events of one product: pool and code folded to lower case.
std::string ProductKey(const std::string& pool, const std::string& product);

// The hours of [from, to) during which the session held its seat; an open one runs to `to`.
double SeatHoursIn(const SeatSession& session, SystemTime from, SystemTime to);

}  // namespace kv
