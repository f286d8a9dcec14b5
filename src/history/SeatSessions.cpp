#include "history/SeatSessions.h"

#include <algorithm>
#include <deque>
#include <map>
#include <tuple>

#include "core/TextUtil.h"

namespace kv {
namespace {

// UTF-8 text with its ASCII letters lowered; no other byte of UTF-8 looks like an ASCII letter.
std::string FoldUtf8(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = AsciiLower(c);
  return folded;
}

struct SeatKey {
  std::string pool;
  std::string product;
  std::string host;
  auto operator<=>(const SeatKey&) const = default;
};

std::string HostKey(const HistoryEvent& event) {
  return event.ip.empty() ? "name:" + FoldUtf8(event.computer) : event.ip;
}

SeatKey KeyOf(const HistoryEvent& event) {
  return {FoldUtf8(event.pool), FoldUtf8(event.product), HostKey(event)};
}

using OpenSeats = std::map<SeatKey, std::deque<std::size_t>>;

void EndSeats(const HistoryEvent& event, OpenSeats& open, std::vector<SeatSession>& sessions) {
  const SeatKey key = KeyOf(event);
  const auto close = [&](std::size_t index) { sessions[index].end = event.time; };
  if (!key.pool.empty() && !key.product.empty()) {
    auto it = open.find(key);
    if (it == open.end()) return;
    close(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) open.erase(it);
    return;
  }
  for (auto it = open.begin(); it != open.end();) {
    const bool matches = it->first.host == key.host &&
                         (key.pool.empty() || it->first.pool == key.pool) &&
                         (key.product.empty() || it->first.product == key.product);
    if (!matches) {
      ++it;
      continue;
    }
    for (std::size_t index : it->second) close(index);
    it = open.erase(it);
  }
}

}  // namespace

std::string ProductKey(const std::string& pool, const std::string& product) {
  return FoldUtf8(pool) + '\n' + FoldUtf8(product);
}

std::vector<SeatSession> PairSeatSessions(const std::vector<HistoryEvent>& events) {
  std::vector<SeatSession> sessions;
  OpenSeats open;
  for (const HistoryEvent& event : events) {
    if (event.kind == HistoryKind::kGrant) {
      open[KeyOf(event)].push_back(sessions.size());
      sessions.push_back({event.pool, event.product, event.computer, event.ip, event.time, {}});
    } else if (EndsSeat(event.kind)) {
      EndSeats(event, open, sessions);
    }
  }
  return sessions;
}

SeatTimeline::SeatTimeline(const std::vector<const SeatSession*>& sessions) {
  std::vector<std::pair<SystemTime, int>> changes;
  for (const SeatSession* session : sessions) {
    changes.emplace_back(session->start, +1);
    if (session->end) changes.emplace_back(*session->end, -1);
  }
  std::sort(changes.begin(), changes.end());
  int seats = 0;
  steps_.reserve(changes.size());
  for (const auto& [time, delta] : changes) {
    seats += delta;
    steps_.emplace_back(time, seats);
  }
}

SeatTimeline::Peak SeatTimeline::PeakIn(SystemTime from, SystemTime to) const {
  // The count at `from` itself is the one after every change at that instant.
  auto it = std::upper_bound(steps_.begin(), steps_.end(), from,
                             [](SystemTime t, const auto& step) { return t < step.first; });
  Peak peak{it == steps_.begin() ? 0 : std::prev(it)->second, from};
  for (; it != steps_.end() && it->first < to; ++it) {
    if (it->second > peak.seats) peak = {it->second, it->first};
  }
  return peak;
}

double SeatHoursIn(const SeatSession& session, SystemTime from, SystemTime to) {
  const SystemTime start = std::max(session.start, from);
  const SystemTime end = std::min(session.end.value_or(to), to);
  if (end <= start) return 0.0;
  return std::chrono::duration<double, std::ratio<3600>>(end - start).count();
}

}  // namespace kv
