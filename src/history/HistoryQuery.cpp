#include "history/HistoryQuery.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "history/HistorySchema.h"
#include "history/SeatSessions.h"

namespace kv {
namespace {

constexpr int kBusyMillis = 5000;

// Every event of the filter's pool that begins or ends a seat, up to `until` (?2), from the
// beginning: a seat granted long before the span may still be held in it. ?1 (since) is bound
// but unused, as for every query of ReadEvents.
constexpr const char* kSeatEventsSql =
    "SELECT time_ms, kind, reason, pool, product, computer, ip, mac FROM events"
    " WHERE kind <> 'refusal' AND time_ms < ?2 AND (?3 = '' OR pool = ?3 COLLATE NOCASE)"
    " ORDER BY time_ms, id";
constexpr const char* kRefusalsSql =
    "SELECT time_ms, kind, reason, pool, product, computer, ip, mac FROM events"
    " WHERE kind = 'refusal' AND time_ms >= ?1 AND time_ms < ?2"
    " AND (?3 = '' OR pool = ?3 COLLATE NOCASE) ORDER BY time_ms, id";

struct ProductUse {
  ProductReport report;
  std::vector<const SeatSession*> sessions;
  std::map<std::string, HostUse> hosts;  // by IP (or name)
};

using ProductUses = std::map<std::string, ProductUse>;  // by ProductKey

ProductUse& UseOf(ProductUses& uses, const std::string& pool, const std::string& product) {
  ProductUse& use = uses[ProductKey(pool, product)];
  if (use.report.pool.empty() && use.report.product.empty()) {
    use.report.pool = pool;
    use.report.product = product;
  }
  return use;
}

void AddSession(ProductUse& use, const SeatSession& session, SystemTime since, SystemTime until) {
  use.sessions.push_back(&session);
  const double hours = SeatHoursIn(session, since, until);
  const bool grantedInSpan = session.start >= since && session.start < until;
  if (hours <= 0 && !grantedInSpan) return;
  use.report.seatHours += hours;
  HostUse& host = use.hosts[session.ip.empty() ? "name:" + session.computer : session.ip];
  host.computer = session.computer;
  host.ip = session.ip;
  host.seatHours += hours;
  if (grantedInSpan) {
    ++use.report.grants;
    ++host.grants;
  }
}

std::vector<HostUse> TopHosts(const std::map<std::string, HostUse>& hosts, std::size_t count) {
  std::vector<HostUse> ranked;
  for (const auto& [key, host] : hosts) ranked.push_back(host);
  std::stable_sort(ranked.begin(), ranked.end(), [](const HostUse& a, const HostUse& b) {
    return a.seatHours != b.seatHours ? a.seatHours > b.seatHours : a.grants > b.grants;
  });
  if (ranked.size() > count) ranked.resize(count);
  return ranked;
}

}  // namespace

int ProductReport::RefusalTotal() const {
  int total = 0;
  for (const auto& [reason, count] : refusals) total += count;
  return total;
}

Status HistoryQuery::Open(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    return Status::Error(ErrorCode::kNotFound, "no history database at " + path.string());
  }
  if (Status status = db_.Open(path, SqliteDb::Mode::kReadOnly, kBusyMillis); !status) {
    return status;
  }
  std::string tables;
  Status status = db_.QueryText(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'events'", tables);
  if (status && tables != "1") {
    status = Status::Error(path.string() + " is not a history database (it has no events table)");
  } else if (!status) {
    status = Status::Error("cannot read " + path.string() + ": " + status.error());
  }
  if (!status) db_.Close();
  return status;
}

Status HistoryQuery::ResolveSpan(const HistoryFilter& filter, Span& span) const {
  span.until = filter.until.value_or(std::chrono::system_clock::now());
  if (filter.since) {
    span.since = *filter.since;
  } else {
    std::string first;
    if (Status status = db_.QueryText("SELECT min(time_ms) FROM events", first); !status) {
      return status;
    }
    span.since =
        first.empty() ? span.until : std::min(FromUnixMillis(std::stoll(first)), span.until);
  }
  if (span.since > span.until) {
    return Status::Error(ErrorCode::kUsage, "the time span ends before it begins");
  }
  return Status();
}

Status HistoryQuery::ReadEvents(const char* sql, const HistoryFilter& filter, const Span& span,
                                std::vector<HistoryEvent>& events) const {
  SqliteStatement select(db_, sql);
  select.Bind(1, ToUnixMillis(span.since));
  select.Bind(2, ToUnixMillis(span.until));
  select.Bind(3, filter.pool);
  while (select.Step()) {
    if (auto event = ReadEventRow(select)) events.push_back(std::move(*event));
  }
  return select.status();
}

HistoryResult<std::vector<HistoryEvent>> HistoryQuery::Events(const HistoryFilter& filter,
                                                              std::size_t limit) const {
  HistoryResult<std::vector<HistoryEvent>> result;
  // The newest `limit` rows, then put back in time order.
  SqliteStatement select(db_,
                         "SELECT time_ms, kind, reason, pool, product, computer, ip, mac FROM ("
                         " SELECT * FROM events WHERE time_ms >= ?1 AND time_ms < ?2"
                         " AND (?3 = '' OR pool = ?3 COLLATE NOCASE)"
                         " AND (?4 = '' OR computer = ?4 COLLATE NOCASE OR ip = ?4)"
                         " AND (?6 = '' OR kind = ?6)"
                         " ORDER BY time_ms DESC, id DESC LIMIT ?5) ORDER BY time_ms, id");
  select.Bind(
      1, filter.since ? ToUnixMillis(*filter.since) : std::numeric_limits<std::int64_t>::min());
  select.Bind(
      2, filter.until ? ToUnixMillis(*filter.until) : std::numeric_limits<std::int64_t>::max());
  select.Bind(3, filter.pool);
  select.Bind(4, filter.host);
  select.Bind(5, limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(limit));
  select.Bind(6, filter.kind);
  while (select.Step()) {
    if (auto event = ReadEventRow(select)) result.value.push_back(std::move(*event));
  }
  result.status = select.status();
  return result;
}

HistoryResult<HistoryReport> HistoryQuery::Report(const HistoryFilter& filter,
                                                  std::size_t topHosts) const {
  HistoryResult<HistoryReport> result;
  Span span;
  std::vector<HistoryEvent> seatEvents, refusals;
  result.status = ResolveSpan(filter, span);
  if (result.status) result.status = ReadEvents(kSeatEventsSql, filter, span, seatEvents);
  if (result.status) result.status = ReadEvents(kRefusalsSql, filter, span, refusals);
  if (!result.status) return result;

  const std::vector<SeatSession> sessions = PairSeatSessions(seatEvents);
  ProductUses uses;
  for (const SeatSession& session : sessions) {
    if (session.end && *session.end <= span.since) continue;  // over before the span
    AddSession(UseOf(uses, session.pool, session.product), session, span.since, span.until);
  }
  for (const HistoryEvent& refusal : refusals) {
    ++UseOf(uses, refusal.pool, refusal.product).report.refusals[refusal.reason];
  }
  result.value.since = span.since;
  result.value.until = span.until;
  for (auto& [key, use] : uses) {
    const auto peak = SeatTimeline(use.sessions).PeakIn(span.since, span.until);
    use.report.peakSeats = peak.seats;
    if (peak.seats > 0) use.report.peakTime = peak.time;
    use.report.topHosts = TopHosts(use.hosts, topHosts);
    result.value.products.push_back(std::move(use.report));
  }
  return result;
}

HistoryResult<std::vector<UsageSeries>> HistoryQuery::Usage(const HistoryFilter& filter,
                                                            SeriesBucket bucket) const {
  HistoryResult<std::vector<UsageSeries>> result;
  Span span;
  std::vector<HistoryEvent> seatEvents;
  result.status = ResolveSpan(filter, span);
  if (result.status) result.status = ReadEvents(kSeatEventsSql, filter, span, seatEvents);
  if (!result.status) return result;

  std::vector<SystemTime> starts;
  for (SystemTime t = BucketStart(span.since, bucket); t < span.until; t = NextBucket(t, bucket)) {
    if (starts.size() == kMaxBuckets) {
      result.status = Status::Error(ErrorCode::kUsage, "too many points for the series");
      return result;
    }
    starts.push_back(t);
  }
  const std::vector<SeatSession> sessions = PairSeatSessions(seatEvents);
  ProductUses uses;
  for (const SeatSession& session : sessions) {
    if (session.end && *session.end <= span.since) continue;
    UseOf(uses, session.pool, session.product).sessions.push_back(&session);
  }
  for (auto& [key, use] : uses) {
    const SeatTimeline timeline(use.sessions);
    UsageSeries series{use.report.pool, use.report.product, {}};
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const SystemTime end = i + 1 < starts.size() ? starts[i + 1] : span.until;
      series.points.push_back(
          {starts[i], timeline.PeakIn(std::max(starts[i], span.since), end).seats});
    }
    result.value.push_back(std::move(series));
  }
  return result;
}

HistoryResult<std::vector<RefusalDay>> HistoryQuery::RefusalsPerDay(
    const HistoryFilter& filter) const {
  HistoryResult<std::vector<RefusalDay>> result;
  Span span;
  std::vector<HistoryEvent> refusals;
  result.status = ResolveSpan(filter, span);
  if (result.status) result.status = ReadEvents(kRefusalsSql, filter, span, refusals);
  if (!result.status) return result;

  auto refusal = refusals.begin();
  for (SystemTime day = BucketStart(span.since, SeriesBucket::kDay); day < span.until;) {
    const SystemTime next = NextBucket(day, SeriesBucket::kDay);
    RefusalDay entry{day, {}};
    for (; refusal != refusals.end() && refusal->time < next; ++refusal) {
      ++entry.counts[refusal->reason];
    }
    result.value.push_back(std::move(entry));
    if (result.value.size() > kMaxBuckets) {
      result.status = Status::Error(ErrorCode::kUsage, "too many points for the series");
      result.value.clear();
      return result;
    }
    day = next;
  }
  return result;
}

}  // namespace kv
