// A history of the shape the service writes, for history_bench: N workstations, four seats a day
// each within working hours, about 3 % of connects refused. Every day of every workstation is
// drawn from its own seed, so a database holding only some of the days holds exactly the events
// of those days in a longer one. Events later than `now` are not written: the seats they would
// end are still held, as on a running server.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "history/HistoryLog.h"
#include "history/HistoryTime.h"

namespace kv::bench {

struct YearShape {
  int workstations = 500;
  int sessionsPerDay = 4;
  double refusalShare = 0.03;
};

inline std::string WorkstationName(int ws) {
  std::string digits = std::to_string(ws);
  return "PC-" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// The events of workstation `ws` on the local day that begins at `midnight`, unordered.
inline void AddDay(const YearShape& shape, int ws, SystemTime midnight, int dayNumber,
                   std::vector<HistoryEvent>& events) {
  static constexpr const char* kPools[] = {"P01", "P02", "P03"};
  static constexpr const char* kProducts[] = {"QD", "QS", "SA", "SB"};
  static constexpr HistoryKind kEnds[] = {HistoryKind::kRelease,     HistoryKind::kRelease,
                                          HistoryKind::kRelease,     HistoryKind::kExit,
                                          HistoryKind::kLost,        HistoryKind::kScanRemoval,
                                          HistoryKind::kAdminRelease};
  std::mt19937 random(static_cast<std::uint32_t>(dayNumber * 100003 + ws));
  const auto minutes = [&](int from, int to) {
    return std::chrono::minutes(std::uniform_int_distribution<int>(from, to)(random));
  };
  HistoryEvent base;
  base.pool = kPools[ws % 3];
  base.computer = WorkstationName(ws);
  base.ip = "10.0." + std::to_string(ws / 250) + "." + std::to_string(ws % 250 + 1);
  base.mac = "52-54-00-00-" + std::to_string(10 + ws / 100) + "-" + std::to_string(10 + ws % 90);
  // Four seats between 08:00 and about 19:00, one after the other.
  SystemTime at = midnight + std::chrono::hours(8) + minutes(0, 45);
  for (int s = 0; s < shape.sessionsPerDay; ++s) {
    HistoryEvent grant = base;
    grant.product = kProducts[(ws + s) % 4];
    if (std::bernoulli_distribution(shape.refusalShare)(random)) {
      HistoryEvent refusal = grant;
      refusal.kind = HistoryKind::kRefusal;
      refusal.reason =
          random() % 4 == 0 ? RefusalReason::kWrongPassword : RefusalReason::kNoFreeSeat;
      // A workstation that found every seat in use asked first and was turned away.
      if (refusal.reason == RefusalReason::kNoFreeSeat) {
        HistoryEvent turned = grant;
        turned.kind = HistoryKind::kTurnedAway;
        turned.time = at - std::chrono::minutes(1);
        events.push_back(turned);
      }
      refusal.time = at;
      events.push_back(refusal);
      at += minutes(5, 30);
      continue;
    }
    grant.time = at;
    HistoryEvent end = grant;
    end.kind = kEnds[random() % std::size(kEnds)];
    end.time = at + minutes(20, 150);
    events.push_back(grant);
    events.push_back(end);
    at = end.time + minutes(5, 40);
  }
}

// The node counts of every pool and product: a fifteenth of the workstations each.
inline std::vector<ProductCapacity> YearCapacity(const YearShape& shape, SystemTime from) {
  std::vector<ProductCapacity> capacities;
  for (const char* pool : {"P01", "P02", "P03"}) {
    for (const char* product : {"QD", "QS", "SA", "SB"}) {
      capacities.push_back({from, pool, product, std::max(1, shape.workstations / 15)});
    }
  }
  return capacities;
}

// Writes days [firstDay, lastDay] (numbered back from today: 0 is today) through a HistoryLog,
// as the service would, leaving out what lies after `now`. Returns the events written.
inline std::uint64_t WriteYear(const std::filesystem::path& file, const YearShape& shape,
                               int firstDay, int lastDay, SystemTime now) {
  HistoryLog log(file, HistorySettings{.enabled = true, .keepDays = 0},
                 HistoryLog::Options{.queueLimit = 1 << 20});
  const SystemTime today = BucketStart(now, SeriesBucket::kDay);
  std::vector<HistoryEvent> events;
  for (int back = firstDay; back >= lastDay; --back) {
    SystemTime midnight = today;
    for (int i = 0; i < back; ++i)
      midnight = BucketStart(midnight - std::chrono::hours(1), SeriesBucket::kDay);
    // The service starts on the first day and records its node counts.
    if (back == firstDay) log.RecordCapacity(YearCapacity(shape, midnight));
    events.clear();
    const int dayNumber = static_cast<int>(ToUnixMillis(midnight) / 3'600'000 / 24);
    for (int ws = 1; ws <= shape.workstations; ++ws) AddDay(shape, ws, midnight, dayNumber, events);
    std::stable_sort(events.begin(), events.end(),
                     [](const HistoryEvent& a, const HistoryEvent& b) { return a.time < b.time; });
    for (const HistoryEvent& event : events) {
      if (event.time <= now) log.Record(event);
    }
    log.Flush();
  }
  return log.Stats().recorded;
}

}  // namespace kv::bench
