#include "history/HistoryQuery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "history/HistorySchema.h"
#include "history/SeatPeaks.h"

namespace kv {
namespace {

constexpr int kBusyMillis = 5000;

// Sessions still held that began before ?1, the earliest start a closed session overlapping the
// span can have; then every session begun from ?1 to the span's end (?2) that ends after its
// start (?4). Both in the order they began, along their indexes.
constexpr const char* kHeldSessionsSql =
    "SELECT pool, product, computer, ip, start_ms, end_ms FROM sessions"
    " WHERE end_ms IS NULL AND start_ms < ?1 AND (?3 = '' OR pool = ?3 COLLATE NOCASE)"
    " ORDER BY start_ms, id";
constexpr const char* kSpanSessionsSql =
    "SELECT pool, product, computer, ip, start_ms, end_ms FROM sessions"
    " WHERE start_ms >= ?1 AND start_ms < ?2 AND (end_ms IS NULL OR end_ms > ?4)"
    " AND (?3 = '' OR pool = ?3 COLLATE NOCASE) ORDER BY start_ms, id";
// The refusals of the span, along their own index, counted by product and reason; the groups in
// the order of their first refusal.
constexpr const char* kRefusalCountsSql =
    "SELECT pool, product, reason, count(*) FROM events"
    " WHERE kind = 'refusal' AND time_ms >= ?1 AND time_ms < ?2"
    " AND (?3 = '' OR pool = ?3 COLLATE NOCASE) GROUP BY pool, product, reason"
    " ORDER BY min(time_ms)";
constexpr const char* kRefusalsSql =
    "SELECT time_ms, reason FROM events WHERE kind = 'refusal' AND time_ms >= ?1 AND time_ms < ?2"
    " AND (?3 = '' OR pool = ?3 COLLATE NOCASE) ORDER BY time_ms";

struct ProductUse {
  ProductUse(std::string pool, std::string product, const std::vector<SystemTime>& starts,
             SystemTime since, SystemTime until)
      : peaks(starts, since, until) {
    report.pool = std::move(pool);
    report.product = std::move(product);
  }
  ProductReport report;
  SeatPeaks peaks;
  std::map<std::string, HostUse> hosts;  // by IP (or name)
};

// Products by ProductKey, each named as it was first met.
class ProductUses {
 public:
  ProductUses(const std::vector<SystemTime>& starts, SystemTime since, SystemTime until)
      : starts_(starts), since_(since), until_(until) {}

  ProductUse& Of(const std::string& pool, const std::string& product) {
    auto [it, added] =
        uses_.try_emplace(ProductKey(pool, product), pool, product, starts_, since_, until_);
    return it->second;
  }
  std::map<std::string, ProductUse>& All() { return uses_; }

 private:
  const std::vector<SystemTime>& starts_;
  SystemTime since_;
  SystemTime until_;
  std::map<std::string, ProductUse> uses_;
};

void AddSession(ProductUse& use, const SeatSession& session, SystemTime since, SystemTime until) {
  use.peaks.Add(session.start, session.end);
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

// Binds the span (?1, ?2) and the pool (?3) that the span queries share.
void BindSpan(SqliteStatement& select, std::int64_t since, std::int64_t until,
              const std::string& pool) {
  select.Bind(1, since);
  select.Bind(2, until);
  select.Bind(3, pool);
}

Status TooManyPoints() {
  return Status::Error(ErrorCode::kUsage, "too many points for the series");
}

// A database left by a server that did not keep its write-ahead log can be read only by a user
// who may create the log beside it.
std::string MissingLogHint(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path log = path.string() + "-wal";
  if (std::filesystem::exists(log, ec) || ::access(path.parent_path().c_str(), W_OK) == 0) {
    return "";
  }
  return "; its write-ahead log " + log.string() +
         " is missing and this user may not create it: start kvserverd once (it keeps the log"
         " from then on), or run as the server's user";
}

}  // namespace

int ProductReport::RefusalTotal() const {
  int total = 0;
  for (const auto& [reason, count] : refusals) total += count;
  return total;
}

Status HistoryQuery::Open(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno != EACCES) {
    return Status::Error(ErrorCode::kNotFound, "no history database at " + path.string());
  }
  // Told apart from a missing file: the files are for the server's user and its group.
  if (::access(path.c_str(), R_OK) != 0 && errno == EACCES) {
    return Status::Error(ErrorCode::kPermissionDenied, "permission denied on " + path.string());
  }
  if (Status status = db_.Open(path, SqliteDb::Mode::kReadOnly, kBusyMillis); !status) {
    return status;
  }
  std::string tables;
  int version = 0;
  Status status = db_.QueryText(
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'events'", tables);
  if (status) status = ReadHistoryLayout(db_, version);
  if (status && tables != "1") {
    status = Status::Error(path.string() + " is not a history database (it has no events table)");
  } else if (!status) {
    status = Status::Error("cannot read " + path.string() + ": " + status.error() +
                           MissingLogHint(path));
  } else if (version > kHistorySchemaVersion) {
    status =
        Status::Error("the history database " + path.string() +
                      " was written by a newer version (layout " + std::to_string(version) +
                      "; this one reads layout " + std::to_string(kHistorySchemaVersion) + ")");
  } else if (version < kHistorySchemaVersion) {
    status =
        Status::Error("the history database " + path.string() + " has the older layout " +
                      std::to_string(version) + ": start kvserverd once to bring it to layout " +
                      std::to_string(kHistorySchemaVersion) + " (readers never change it)");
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

Status HistoryQuery::LongestSession(std::int64_t& millis) const {
  std::string longest;
  // Read from the end of sessions_by_length, not by scanning the sessions.
  Status status = db_.QueryText("SELECT max(end_ms - start_ms) FROM sessions", longest);
  millis = status && !longest.empty() ? std::max<std::int64_t>(0, std::stoll(longest)) : 0;
  return status;
}

HistoryResult<std::vector<HistoryEvent>> HistoryQuery::Events(const HistoryFilter& filter,
                                                              std::size_t limit) const {
  HistoryResult<std::vector<HistoryEvent>> result;
  if (limit == 0) {
    result.status =
        ForEachEvent(filter, [&](const HistoryEvent& event) { result.value.push_back(event); });
    return result;
  }
  // The newest `limit` rows, then put back in time order.
  SqliteStatement select(
      db_,
      "SELECT time_ms, kind, reason, pool, product, computer, ip, mac, actor, detail FROM ("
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
  select.Bind(5, static_cast<std::int64_t>(limit));
  select.Bind(6, filter.kind);
  while (select.Step()) {
    if (auto event = ReadEventRow(select)) result.value.push_back(std::move(*event));
  }
  result.status = select.status();
  return result;
}

Status HistoryQuery::ForEachEvent(const HistoryFilter& filter,
                                  const std::function<void(const HistoryEvent&)>& visit) const {
  // Along events_by_time, whose entries are in (time, id) order: no sorting, nothing held.
  SqliteStatement select(db_,
                         "SELECT time_ms, kind, reason, pool, product, computer, ip, mac, actor,"
                         " detail FROM events WHERE time_ms >= ?1 AND time_ms < ?2"
                         " AND (?3 = '' OR pool = ?3 COLLATE NOCASE)"
                         " AND (?4 = '' OR computer = ?4 COLLATE NOCASE OR ip = ?4)"
                         " AND (?5 = '' OR kind = ?5) ORDER BY time_ms, id");
  BindSpan(select,
           filter.since ? ToUnixMillis(*filter.since) : std::numeric_limits<std::int64_t>::min(),
           filter.until ? ToUnixMillis(*filter.until) : std::numeric_limits<std::int64_t>::max(),
           filter.pool);
  select.Bind(4, filter.host);
  select.Bind(5, filter.kind);
  while (select.Step()) {
    if (auto event = ReadEventRow(select)) visit(*event);
  }
  return select.status();
}

Status HistoryQuery::ForEachSession(const HistoryFilter& filter, SystemTime since, SystemTime until,
                                    const std::function<void(const SeatSession&)>& visit) const {
  std::int64_t longest = 0;
  if (Status status = LongestSession(longest); !status) return status;
  const std::int64_t sinceMs = ToUnixMillis(since);
  constexpr std::int64_t kFirst = std::numeric_limits<std::int64_t>::min();
  const std::int64_t earliest = sinceMs < kFirst + longest ? kFirst : sinceMs - longest;
  SeatSession session;
  for (const char* sql : {kHeldSessionsSql, kSpanSessionsSql}) {
    SqliteStatement select(db_, sql);
    BindSpan(select, earliest, ToUnixMillis(until), filter.pool);
    if (sql == kSpanSessionsSql) select.Bind(4, sinceMs);
    while (select.Step()) {
      session.pool = select.Text(0);
      session.product = select.Text(1);
      session.computer = select.Text(2);
      session.ip = select.Text(3);
      session.start = FromUnixMillis(select.Int(4));
      session.end = select.IsNull(5) ? std::nullopt : std::optional(FromUnixMillis(select.Int(5)));
      visit(session);
    }
    if (!select.status()) return select.status();
  }
  return Status();
}

HistoryResult<HistoryReport> HistoryQuery::Report(const HistoryFilter& filter,
                                                  std::size_t topHosts) const {
  HistoryResult<HistoryReport> result;
  Span span;
  if (result.status = ResolveSpan(filter, span); !result.status) return result;
  const std::vector<SystemTime> wholeSpan = {span.since};
  ProductUses uses(wholeSpan, span.since, span.until);
  result.status = ForEachSession(filter, span.since, span.until, [&](const SeatSession& session) {
    AddSession(uses.Of(session.pool, session.product), session, span.since, span.until);
  });
  if (!result.status) return result;

  SqliteStatement refusals(db_, kRefusalCountsSql);
  BindSpan(refusals, ToUnixMillis(span.since), ToUnixMillis(span.until), filter.pool);
  while (refusals.Step()) {
    const RefusalReason reason =
        RefusalReasonFromName(refusals.Text(2)).value_or(RefusalReason::kNone);
    uses.Of(refusals.Text(0), refusals.Text(1)).report.refusals[reason] +=
        static_cast<int>(refusals.Int(3));
  }
  if (result.status = refusals.status(); !result.status) return result;

  result.value.since = span.since;
  result.value.until = span.until;
  for (auto& [key, use] : uses.All()) {
    const SeatPeaks::Peak peak = use.peaks.Finish().front();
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
  if (result.status = ResolveSpan(filter, span); !result.status) return result;
  std::vector<SystemTime> starts;
  for (SystemTime t = BucketStart(span.since, bucket); t < span.until; t = NextBucket(t, bucket)) {
    if (starts.size() == kMaxBuckets) {
      result.status = TooManyPoints();
      return result;
    }
    starts.push_back(t);
  }
  ProductUses uses(starts, span.since, span.until);
  result.status = ForEachSession(filter, span.since, span.until, [&](const SeatSession& session) {
    uses.Of(session.pool, session.product).peaks.Add(session.start, session.end);
  });
  if (!result.status) return result;
  for (auto& [key, use] : uses.All()) {
    UsageSeries series{use.report.pool, use.report.product, {}};
    const std::vector<SeatPeaks::Peak> peaks = use.peaks.Finish();
    for (std::size_t i = 0; i < starts.size(); ++i)
      series.points.push_back({starts[i], peaks[i].seats});
    result.value.push_back(std::move(series));
  }
  return result;
}

HistoryResult<std::vector<RefusalDay>> HistoryQuery::RefusalsPerDay(
    const HistoryFilter& filter) const {
  HistoryResult<std::vector<RefusalDay>> result;
  Span span;
  if (result.status = ResolveSpan(filter, span); !result.status) return result;
  SqliteStatement refusals(db_, kRefusalsSql);
  BindSpan(refusals, ToUnixMillis(span.since), ToUnixMillis(span.until), filter.pool);
  bool pending = refusals.Step();
  for (SystemTime day = BucketStart(span.since, SeriesBucket::kDay); day < span.until;) {
    const SystemTime next = NextBucket(day, SeriesBucket::kDay);
    RefusalDay entry{day, {}};
    for (; pending && FromUnixMillis(refusals.Int(0)) < next; pending = refusals.Step()) {
      ++entry.counts[RefusalReasonFromName(refusals.Text(1)).value_or(RefusalReason::kNone)];
    }
    result.value.push_back(std::move(entry));
    if (result.value.size() > kMaxBuckets) {
      result.status = TooManyPoints();
      result.value.clear();
      return result;
    }
    day = next;
  }
  result.status = refusals.status();
  return result;
}

}  // namespace kv
