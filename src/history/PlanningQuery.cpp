// HistoryQuery::Planning: the planning figures of a span, from the stored sessions, the node
// counts of the capacity table and the turned-away and refused requests along their own indexes.
#include <algorithm>
#include <map>
#include <memory>

#include "history/HistoryQuery.h"
#include "history/PlanningTally.h"

namespace kv {
namespace {

// Every node count recorded before the span's end: a handful of rows per start of the service.
constexpr const char* kCapacitySql =
    "SELECT time_ms, pool, product, nodes FROM capacity WHERE time_ms < ?2"
    " AND (?3 = '' OR pool = ?3 COLLATE NOCASE) ORDER BY time_ms, id";
// The kind is written out, so that the partial indexes serve these.
constexpr const char* kTurnedAwaySql =
    "SELECT time_ms, pool, product FROM events WHERE kind = 'turned-away' AND time_ms >= ?1"
    " AND time_ms < ?2 AND (?3 = '' OR pool = ?3 COLLATE NOCASE)";
constexpr const char* kRefusalsSql =
    "SELECT time_ms, pool, product FROM events WHERE kind = 'refusal' AND time_ms >= ?1"
    " AND time_ms < ?2 AND (?3 = '' OR pool = ?3 COLLATE NOCASE)";

struct ProductPlan {
  std::string pool;
  std::string product;
  std::vector<PlanningTally::NodeChange> changes;
  std::unique_ptr<PlanningTally> tally;  // made once the node counts are known
  std::vector<int> turnedAway;           // per period
  std::vector<int> refusals;             // per period
};

class ProductPlans {
 public:
  explicit ProductPlans(std::size_t periods) : periods_(periods) {}

  ProductPlan& Of(const std::string& pool, const std::string& product) {
    auto [it, added] = plans_.try_emplace(ProductKey(pool, product));
    if (added) {
      it->second.pool = pool;
      it->second.product = product;
      it->second.turnedAway.assign(periods_, 0);
      it->second.refusals.assign(periods_, 0);
    }
    return it->second;
  }
  ProductPlan* Find(const std::string& pool, const std::string& product) {
    const auto found = plans_.find(ProductKey(pool, product));
    return found == plans_.end() ? nullptr : &found->second;
  }
  std::map<std::string, ProductPlan>& All() { return plans_; }

 private:
  std::size_t periods_;
  std::map<std::string, ProductPlan> plans_;
};

void BindSpan(SqliteStatement& select, SystemTime since, SystemTime until,
              const std::string& pool) {
  select.Bind(1, ToUnixMillis(since));
  select.Bind(2, ToUnixMillis(until));
  select.Bind(3, pool);
}

// The period that holds `time`: the last whose start is at or before it (the first holds all
// before the second).
std::size_t PeriodOf(const std::vector<SystemTime>& starts, SystemTime time) {
  const auto after = std::upper_bound(starts.begin() + 1, starts.end(), time);
  return static_cast<std::size_t>(after - starts.begin()) - 1;
}

// Counts the events of `sql` per period into the plan `counts` picks; a plan it does not find
// counts nothing.
Status CountMarks(
    const SqliteDb& db, const char* sql, const HistoryFilter& filter, SystemTime since,
    SystemTime until, const std::vector<SystemTime>& starts,
    const std::function<std::vector<int>*(const std::string&, const std::string&)>& counts) {
  SqliteStatement select(db, sql);
  BindSpan(select, since, until, filter.pool);
  while (select.Step()) {
    if (std::vector<int>* perPeriod = counts(select.Text(1), select.Text(2))) {
      ++(*perPeriod)[PeriodOf(starts, FromUnixMillis(select.Int(0)))];
    }
  }
  return select.status();
}

}  // namespace

HistoryResult<PlanningReport> HistoryQuery::Planning(const HistoryFilter& filter,
                                                     SeriesBucket bucket, int percent) const {
  HistoryResult<PlanningReport> result;
  if (bucket == SeriesBucket::kHour) {
    result.status = Status::Error(ErrorCode::kUsage, "planning figures are by day, week or month");
    return result;
  }
  Span span;
  if (result.status = ResolveSpan(filter, span); !result.status) return result;
  std::vector<SystemTime> starts;
  for (SystemTime t = BucketStart(span.since, bucket); t < span.until; t = NextBucket(t, bucket)) {
    if (starts.size() == kMaxBuckets) {
      result.status = Status::Error(ErrorCode::kUsage, "too many periods for the span");
      return result;
    }
    starts.push_back(t);
  }
  result.value = {
      .since = span.since, .until = span.until, .bucket = bucket, .percent = percent, .rows = {}};
  if (starts.empty()) return result;

  ProductPlans plans(starts.size());
  SqliteStatement capacity(db_, kCapacitySql);
  BindSpan(capacity, span.since, span.until, filter.pool);
  while (capacity.Step()) {
    plans.Of(capacity.Text(1), capacity.Text(2))
        .changes.emplace_back(FromUnixMillis(capacity.Int(0)), static_cast<int>(capacity.Int(3)));
  }
  if (result.status = capacity.status(); !result.status) return result;

  const auto tallyOf = [&](ProductPlan& plan) -> PlanningTally& {
    if (!plan.tally) {
      plan.tally = std::make_unique<PlanningTally>(starts, span.since, span.until, percent,
                                                   std::move(plan.changes));
    }
    return *plan.tally;
  };
  result.status = ForEachSession(filter, span.since, span.until, [&](const SeatSession& session) {
    tallyOf(plans.Of(session.pool, session.product)).Add(session.start, session.end);
  });
  if (!result.status) return result;
  // A product is turned away only where it is offered: it has a row even without sessions.
  result.status = CountMarks(db_, kTurnedAwaySql, filter, span.since, span.until, starts,
                             [&](const std::string& pool, const std::string& product) {
                               return &plans.Of(pool, product).turnedAway;
                             });
  // Refusals name whatever a workstation sent: only products known otherwise get them.
  if (result.status) {
    result.status = CountMarks(db_, kRefusalsSql, filter, span.since, span.until, starts,
                               [&](const std::string& pool, const std::string& product) {
                                 ProductPlan* plan = plans.Find(pool, product);
                                 return plan ? &plan->refusals : nullptr;
                               });
  }
  if (!result.status) return result;

  std::vector<std::vector<PeriodFigures>> figures;
  for (auto& [key, plan] : plans.All()) figures.push_back(tallyOf(plan).Finish());
  for (std::size_t period = 0; period < starts.size(); ++period) {
    std::size_t i = 0;
    for (const auto& [key, plan] : plans.All()) {
      const PeriodFigures& f = figures[i++][period];
      result.value.rows.push_back({.periodStart = starts[period],
                                   .period = BucketName(starts[period], bucket),
                                   .pool = plan.pool,
                                   .product = plan.product,
                                   .peak = f.peak,
                                   .nodes = f.nodes,
                                   .daysAtCapacity = f.daysAtCapacity,
                                   .hoursNearFull = f.hoursNearFull,
                                   .seatHours = f.seatHours,
                                   .turnedAway = plan.turnedAway[period],
                                   .refusals = plan.refusals[period]});
    }
  }
  return result;
}

}  // namespace kv
