/*
 * Computes expected history figures by brute force over an in-memory event list, for comparison
 * with the query results. Each entry point fixes a span from the filter, pairs seat events into
 * sessions with PairSeatSessions and groups them by pool and product. ReferenceReport sums
 * seat-hours, grants, refusals by reason, the peak and ranked hosts. ReferenceUsage gives the peak
 * per bucket, and ReferenceRefusalsPerDay counts refusals per local day. Peaks come from
 * SeatTimeline. The first event is taken as the earliest and refusals are walked forward once, so
 * events must arrive in time order.
 */
#include "history/reference_history.h"

#include <algorithm>
#include <map>

#include "core/TextUtil.h"
#include "history/SeatSessions.h"

namespace kv::test {
namespace {

struct Span {
  SystemTime since;
  SystemTime until;
};

// Lengths must match first; then each byte is compared after AsciiLower.
bool SamePool(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

Span SpanOf(const std::vector<HistoryEvent>& events, const HistoryFilter& filter) {
  Span span;
  // With no until the span ends now. With no since it begins at the first event, clipped so since
  // never passes until, and with no events the span is empty.
  span.until = filter.until.value_or(std::chrono::system_clock::now());
  span.since = filter.since
                   ? *filter.since
                   : (events.empty() ? span.until : std::min(events.front().time, span.until));
  return span;
}

// Seat events of the pool up to `until`, from the first; refusals of the pool within the span.
std::vector<HistoryEvent> SeatEvents(const std::vector<HistoryEvent>& events,
                                     const HistoryFilter& filter, const Span& span) {
  std::vector<HistoryEvent> out;
  for (const HistoryEvent& e : events) {
    // Seat events before since are kept so that a seat granted earlier and still held inside the
    // span pairs into a session; only events at or after until are dropped, and refusals go to
    // Refusals instead.
    if (e.kind != HistoryKind::kRefusal && e.time < span.until &&
        (filter.pool.empty() || SamePool(e.pool, filter.pool))) {
      out.push_back(e);
    }
  }
  return out;
}

std::vector<HistoryEvent> Refusals(const std::vector<HistoryEvent>& events,
                                   const HistoryFilter& filter, const Span& span) {
  std::vector<HistoryEvent> out;
  for (const HistoryEvent& e : events) {
    if (e.kind == HistoryKind::kRefusal && e.time >= span.since && e.time < span.until &&
        (filter.pool.empty() || SamePool(e.pool, filter.pool))) {
      out.push_back(e);
    }
  }
  return out;
}

class SeatTimeline {
 public:
  // Each session adds +1 at its start and -1 at its end if it has one. Sorting by time then delta
  // puts a -1 before a +1 at the same instant, so a release and a grant at 10:00 never count as
  // two seats. For example, sessions 08-12 and 09-10 give the steps (08,1), (09,2), (10,1) and
  // (12,0).
  explicit SeatTimeline(const std::vector<const SeatSession*>& sessions) {
    std::vector<std::pair<SystemTime, int>> changes;
    for (const SeatSession* session : sessions) {
      changes.emplace_back(session->start, +1);
      if (session->end) changes.emplace_back(*session->end, -1);
    }
    std::sort(changes.begin(), changes.end());
    int seats = 0;
    for (const auto& [time, delta] : changes) {
      seats += delta;
      steps_.emplace_back(time, seats);
    }
  }
  std::pair<int, SystemTime> PeakIn(SystemTime from, SystemTime to) const {
    // upper_bound finds the first step after from, and the step before it gives the seats held at
    // from (0 if none). The loop then raises the peak only on a strictly higher count before to,
    // so the earliest time of the highest count is kept.
    auto it = std::upper_bound(steps_.begin(), steps_.end(), from,
                               [](SystemTime t, const auto& step) { return t < step.first; });
    std::pair<int, SystemTime> peak{it == steps_.begin() ? 0 : std::prev(it)->second, from};
    for (; it != steps_.end() && it->first < to; ++it) {
      if (it->second > peak.first) peak = {it->second, it->first};
    }
    return peak;
  }

 private:
  std::vector<std::pair<SystemTime, int>> steps_;
};

struct ProductUse {
  ProductReport report;
  std::vector<const SeatSession*> sessions;
  std::map<std::string, HostUse> hosts;
};
using ProductUses = std::map<std::string, ProductUse>;

ProductUse& UseOf(ProductUses& uses, const std::string& pool, const std::string& product) {
  ProductUse& use = uses[ProductKey(pool, product)];
  // The first lookup of a key fills in the names; later ones reuse the entry.
  if (use.report.pool.empty() && use.report.product.empty()) {
    use.report.pool = pool;
    use.report.product = product;
  }
  return use;
}

void AddSession(ProductUse& use, const SeatSession& session, SystemTime since, SystemTime until) {
  use.sessions.push_back(&session);
  // Every session goes into sessions for the peak, but one with no hours in the span that was also
  // granted outside it adds nothing to the totals or the hosts.
  const double hours = SeatHoursIn(session, since, until);
  const bool grantedInSpan = session.start >= since && session.start < until;
  if (hours <= 0 && !grantedInSpan) return;
  use.report.seatHours += hours;
  // Hosts are keyed by IP, or by "name:" plus the computer when the IP is empty, so computers
  // without an address stay apart.
  HostUse& host = use.hosts[session.ip.empty() ? "name:" + session.computer : session.ip];
  host.computer = session.computer;
  host.ip = session.ip;
  host.seatHours += hours;
  if (grantedInSpan) {
    ++use.report.grants;
    ++host.grants;
  }
}

}  // namespace

HistoryReport ReferenceReport(const std::vector<HistoryEvent>& events, const HistoryFilter& filter,
                              std::size_t topHosts) {
  const Span span = SpanOf(events, filter);
  const std::vector<SeatSession> sessions = PairSeatSessions(SeatEvents(events, filter, span));
  ProductUses uses;
  for (const SeatSession& session : sessions) {
    // A session that ended at or before since cannot overlap the span.
    if (session.end && *session.end <= span.since) continue;
    AddSession(UseOf(uses, session.pool, session.product), session, span.since, span.until);
  }
  for (const HistoryEvent& refusal : Refusals(events, filter, span)) {
    ++UseOf(uses, refusal.pool, refusal.product).report.refusals[refusal.reason];
  }
  HistoryReport report{span.since, span.until, {}};
  for (auto& [key, use] : uses) {
    const auto [seats, time] = SeatTimeline(use.sessions).PeakIn(span.since, span.until);
    use.report.peakSeats = seats;
    // peakTime keeps its default when no seat was held in the span.
    if (seats > 0) use.report.peakTime = time;
    std::vector<HostUse> ranked;
    for (const auto& [hostKey, host] : use.hosts) ranked.push_back(host);
    // Ranks by seat-hours, then by grants, both descending; the stable sort keeps the map's key
    // order on ties, and topHosts of 0 leaves the list empty.
    std::stable_sort(ranked.begin(), ranked.end(), [](const HostUse& a, const HostUse& b) {
      return a.seatHours != b.seatHours ? a.seatHours > b.seatHours : a.grants > b.grants;
    });
    if (ranked.size() > topHosts) ranked.resize(topHosts);
    use.report.topHosts = ranked;
    report.products.push_back(use.report);
  }
  return report;
}

std::vector<UsageSeries> ReferenceUsage(const std::vector<HistoryEvent>& events,
                                        const HistoryFilter& filter, SeriesBucket bucket) {
  const Span span = SpanOf(events, filter);
  std::vector<SystemTime> starts;
  // The first bucket starts at the boundary at or before since, so it may begin before the span.
  for (SystemTime t = BucketStart(span.since, bucket); t < span.until; t = NextBucket(t, bucket)) {
    starts.push_back(t);
  }
  const std::vector<SeatSession> sessions = PairSeatSessions(SeatEvents(events, filter, span));
  ProductUses uses;
  for (const SeatSession& session : sessions) {
    if (session.end && *session.end <= span.since) continue;
    UseOf(uses, session.pool, session.product).sessions.push_back(&session);
  }
  std::vector<UsageSeries> result;
  for (auto& [key, use] : uses) {
    const SeatTimeline timeline(use.sessions);
    UsageSeries series{use.report.pool, use.report.product, {}};
    for (std::size_t i = 0; i < starts.size(); ++i) {
      // Each bucket ends where the next one starts, and the last one ends at until; the max below
      // starts the first one at since.
      const SystemTime end = i + 1 < starts.size() ? starts[i + 1] : span.until;
      series.points.push_back(
          {starts[i], timeline.PeakIn(std::max(starts[i], span.since), end).first});
    }
    result.push_back(series);
  }
  return result;
}

std::vector<RefusalDay> ReferenceRefusalsPerDay(const std::vector<HistoryEvent>& events,
                                                const HistoryFilter& filter) {
  const Span span = SpanOf(events, filter);
  const std::vector<HistoryEvent> refusals = Refusals(events, filter, span);
  std::vector<RefusalDay> result;
  auto refusal = refusals.begin();
  // A single forward pass over the time-ordered refusals gives each local day those before the
  // next midnight, and days with none still get an entry with empty counts.
  for (SystemTime day = BucketStart(span.since, SeriesBucket::kDay); day < span.until;) {
    const SystemTime next = NextBucket(day, SeriesBucket::kDay);
    RefusalDay entry{day, {}};
    for (; refusal != refusals.end() && refusal->time < next; ++refusal) {
      ++entry.counts[refusal->reason];
    }
    result.push_back(entry);
    day = next;
  }
  return result;
}

}  // namespace kv::test
