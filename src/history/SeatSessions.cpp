/*
 * Pairs grant and end events into seat sessions: OpenSeats keeps, per folded pool, product and
 * workstation key, a queue of the numbers of the seats still held. Open appends to that queue and
 * Close takes from its front, so an end closes the oldest grant first.
 */
#include "history/SeatSessions.h"

#include <algorithm>

#include "core/TextUtil.h"

namespace kv {
namespace {

// UTF-8 text with its ASCII letters lowered; no other byte of UTF-8 looks like an ASCII letter.
std::string FoldUtf8(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = AsciiLower(c);
  return folded;
}

}  // namespace

OpenSeats::SeatKey OpenSeats::KeyOf(const HistoryEvent& event) {
  // The "name:" prefix keeps workstations known by computer name apart from those known by IP.
  return {FoldUtf8(event.pool), FoldUtf8(event.product),
          event.ip.empty() ? "name:" + FoldUtf8(event.computer) : event.ip};
}

void OpenSeats::Open(const HistoryEvent& grant, std::int64_t id) {
  open_[KeyOf(grant)].push_back(id);
}

void OpenSeats::Close(const HistoryEvent& end, std::vector<std::int64_t>& closed) {
  const SeatKey key = KeyOf(end);
  // With pool and product both given, one key is looked up and only its oldest seat closes;
  // otherwise the loop below closes every seat of that host whose pool and product match the ones
  // given, all of the host's seats when both are empty.
  if (!key.pool.empty() && !key.product.empty()) {
    auto it = open_.find(key);
    if (it == open_.end()) return;
    closed.push_back(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) open_.erase(it);
    return;
  }
  for (auto it = open_.begin(); it != open_.end();) {
    const bool matches = it->first.host == key.host &&
                         (key.pool.empty() || it->first.pool == key.pool) &&
                         (key.product.empty() || it->first.product == key.product);
    if (!matches) {
      ++it;
      continue;
    }
    closed.insert(closed.end(), it->second.begin(), it->second.end());
    it = open_.erase(it);
  }
}

std::string ProductKey(const std::string& pool, const std::string& product) {
  return FoldUtf8(pool) + '\n' + FoldUtf8(product);
}

std::vector<SeatSession> PairSeatSessions(const std::vector<HistoryEvent>& events) {
  std::vector<SeatSession> sessions;
  OpenSeats open;
  std::vector<std::int64_t> closed;
  for (const HistoryEvent& event : events) {
    if (event.kind == HistoryKind::kGrant) {
      // The id is the session's index in the vector, so closing can set its end directly.
      open.Open(event, static_cast<std::int64_t>(sessions.size()));
      sessions.push_back({event.pool, event.product, event.computer, event.ip, event.time, {}});
    } else if (EndsSeat(event.kind)) {
      closed.clear();
      open.Close(event, closed);
      for (std::int64_t index : closed) sessions[static_cast<std::size_t>(index)].end = event.time;
    }
  }
  return sessions;
}

double SeatHoursIn(const SeatSession& session, SystemTime from, SystemTime to) {
  const SystemTime start = std::max(session.start, from);
  const SystemTime end = std::min(session.end.value_or(to), to);
  if (end <= start) return 0.0;
  return std::chrono::duration<double, std::ratio<3600>>(end - start).count();
}

}  // namespace kv
