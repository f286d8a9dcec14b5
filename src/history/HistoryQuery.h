// Reading the usage history: the events themselves, and per product the seats in use, seat-hours,
// refusals and the workstations that used it most. kvserverctl's history and report commands and
// the web page read through it. It opens the database read-only, beside a running writer, and
// never changes it: a database of an older layout is refused until the service has migrated it.
//
// A time span is [since, until): `until` defaults to now (Events: no end); `since` to the first
// event. A seat is in use from its grant to its end (see SeatSessions.h); one still held counts
// to `until`. Times fall in local hours and days for the series. The figures are summed as the
// stored sessions of the span stream past: their cost follows the span, not the database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/Status.h"
#include "history/HistoryEvent.h"
#include "history/HistoryTime.h"
#include "history/PlanningFigures.h"
#include "history/SeatSessions.h"
#include "history/Sqlite.h"

namespace kv {

struct HistoryFilter {
  std::optional<SystemTime> since{};
  std::optional<SystemTime> until{};
  std::string pool{};  // "" for every pool; letter case ignored
  std::string host{};  // computer name (letter case ignored) or IP; "" for all. Events only.
  std::string kind{};  // an event kind's name (HistoryKindName); "" for all. Events only.
};

template <typename T>
struct HistoryResult {
  Status status{};
  T value{};
};

struct HostUse {
  std::string computer;
  std::string ip;
  double seatHours = 0;
  int grants = 0;
};

struct ProductReport {
  std::string pool;
  std::string product;
  int peakSeats = 0;
  std::optional<SystemTime> peakTime;  // when the peak was first reached; nothing when 0
  double seatHours = 0;
  int grants = 0;                         // grants within the span
  std::map<RefusalReason, int> refusals;  // reasons that occurred, with their counts
  std::vector<HostUse> topHosts;          // by seat-hours, most first
  int RefusalTotal() const;
};

struct HistoryReport {
  SystemTime since{};
  SystemTime until{};
  std::vector<ProductReport> products;  // by pool, then product
};

struct UsagePoint {
  SystemTime start{};  // the bucket's start
  int peakSeats = 0;
};

struct UsageSeries {
  std::string pool;
  std::string product;
  std::vector<UsagePoint> points;  // every bucket of the span, in order
};

struct RefusalDay {
  SystemTime day{};  // local midnight
  std::map<RefusalReason, int> counts;
};

class HistoryQuery {
 public:
  // Series longer than this many buckets are refused: the span is too long for hourly points.
  static constexpr std::size_t kMaxBuckets = 20000;

  // A missing file fails with ErrorCode::kNotFound; a file that is not a history database, or
  // cannot be read, with another code.
  Status Open(const std::filesystem::path& path);

  // The newest `limit` events of the filter (0: all), oldest first.
  HistoryResult<std::vector<HistoryEvent>> Events(const HistoryFilter& filter,
                                                  std::size_t limit) const;
  // Every event of the filter, oldest first, one at a time: memory stays flat for any span.
  Status ForEachEvent(const HistoryFilter& filter,
                      const std::function<void(const HistoryEvent&)>& visit) const;
  // Every seat session of the filter's pool that overlaps [since, until), in the order they
  // began (see SeatPeaks.h for summing them as they pass).
  Status ForEachSession(const HistoryFilter& filter, SystemTime since, SystemTime until,
                        const std::function<void(const SeatSession&)>& visit) const;
  HistoryResult<HistoryReport> Report(const HistoryFilter& filter, std::size_t topHosts = 5) const;
  // The peak of seats in use per bucket, per product.
  HistoryResult<std::vector<UsageSeries>> Usage(const HistoryFilter& filter,
                                                SeriesBucket bucket) const;
  // Refusals per local day of the span, by reason.
  HistoryResult<std::vector<RefusalDay>> RefusalsPerDay(const HistoryFilter& filter) const;
  // The planning figures per day, week or month of the span and per product (PlanningFigures.h),
  // with `percent` of the node count as near full (PlanningQuery.cpp).
  HistoryResult<PlanningReport> Planning(const HistoryFilter& filter, SeriesBucket bucket,
                                         int percent) const;

 private:
  struct Span {
    SystemTime since;
    SystemTime until;
  };
  Status ResolveSpan(const HistoryFilter& filter, Span& span) const;
  // The longest session that has ended, in milliseconds (0 when none has).
  Status LongestSession(std::int64_t& millis) const;

  SqliteDb db_;
};

}  // namespace kv
