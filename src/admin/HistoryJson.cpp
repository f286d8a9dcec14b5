/*
 * Turns history queries into the JSON replies the admin page asks for: an event table, a CSV
 * download, usage series and refusal counts per day. The request's texts are read into a
 * HistoryFilter by ReadFilter before any database is opened, so a mistyped time or kind comes back
 * as a usage status without touching the file. Each reply opens its own HistoryQuery, and a
 * failing status from any step replaces the body with an empty one.
 */
#include "admin/HistoryJson.h"

#include <chrono>
#include <sstream>

#include "history/CsvWriter.h"
#include "history/HistoryQuery.h"
#include "history/HistoryTime.h"

namespace kv {

namespace {

using nlohmann::json;

// Every failure reply carries the status alone; no partial body goes out with it.
HistoryReply Failed(Status status) { return {.status = std::move(status), .body = {}}; }

// The filter the administrator typed, with the request's event kind; a time that reads as none of
// the accepted forms, or an unknown kind, is an error naming it.
Status ReadFilter(const HistoryRequest& request, HistoryFilter& filter) {
  // Relative ages in both bounds are measured from this single `now`, so since and until agree on
  // it.
  const SystemTime now = std::chrono::system_clock::now();
  // Each pair points at a request text and the filter bound it fills, so one loop reads both ends;
  // an empty text leaves that bound unset.
  for (auto [text, bound] :
       {std::pair{&request.since, &filter.since}, std::pair{&request.until, &filter.until}}) {
    if (text->empty()) continue;
    *bound = ParseHistoryTime(*text, now);
    // A text that parses to nothing stops the read at once with a usage status that quotes the
    // text as typed.
    if (!*bound) {
      return Status::Error(ErrorCode::kUsage, "\"" + *text +
                                                  "\" is not a time: write 2026-12-01, "
                                                  "2026-12-01 08:00, or an age such as 7d or 12h");
    }
  }
  filter.pool = request.pool;
  filter.host = request.host;
  // An empty kind filters nothing; any other must be known and is stored as the name
  // HistoryKindName gives for it, not as typed.
  if (!request.kind.empty()) {
    const auto kind = HistoryKindFromName(request.kind);
    if (!kind) {
      return Status::Error(ErrorCode::kUsage, "unknown event kind \"" + request.kind + "\"");
    }
    filter.kind = std::string(HistoryKindName(*kind));
  }
  return {};
}

Status OpenQuery(const std::filesystem::path& database, HistoryQuery& query) {
  return query.Open(database);
}

// Events of the request's filter and kind; `limit` 0 means all.
HistoryResult<std::vector<HistoryEvent>> ReadEvents(const std::filesystem::path& database,
                                                    const HistoryRequest& request,
                                                    std::size_t limit) {
  HistoryFilter filter;
  HistoryQuery query;
  // The filter is read before the database is opened, so a usage error is reported without an
  // open.
  if (Status status = ReadFilter(request, filter); !status) return {.status = status};
  if (Status status = OpenQuery(database, query); !status) return {.status = status};
  return query.Events(filter, limit);
}

json EventJson(const HistoryEvent& event) {
  return {{"time", FormatIsoTime(event.time)},
          {"kind", std::string(HistoryKindName(event.kind))},
          {"reason", std::string(EventReason(event))},
          {"pool", event.pool},
          {"product", event.product},
          {"host", event.computer},
          {"ip", event.ip},
          {"mac", event.mac}};
}

}  // namespace

HistoryReply HistoryEventsJson(const std::filesystem::path& database,
                               const HistoryRequest& request) {
  const std::size_t limit = request.limit;
  // One more than asked tells whether the table is cut short.
  auto events = ReadEvents(database, request, limit + 1);
  if (!events.status) return Failed(events.status);
  // Example: limit 50 asks for 51 events; if 51 come back, truncated is true and one is erased
  // from the front, leaving 50; with 50 or fewer, nothing is erased.
  const bool truncated = events.value.size() > limit;
  if (truncated) events.value.erase(events.value.begin());
  json list = json::array();
  for (const HistoryEvent& event : events.value) list.push_back(EventJson(event));
  return {.status = {}, .body = {{"events", std::move(list)}, {"truncated", truncated}}};
}

HistoryReply HistoryCsvJson(const std::filesystem::path& database, const HistoryRequest& request) {
  HistoryFilter filter;
  HistoryQuery query;
  if (Status status = ReadFilter(request, filter); !status) return Failed(status);
  if (Status status = OpenQuery(database, query); !status) return Failed(status);
  // Rows go straight into the text: no list of every event beside it.
  std::ostringstream csv;
  // The page's download is for people: its columns carry the page's own captions.
  WriteCsvRow(csv, {"时间", "类型", "原因", "服务", "产品", "计算机名称", "IP地址", "MAC地址"});
  // If ForEachEvent returns a failing status, the rows written so far are dropped and no partial
  // CSV is sent.
  const Status status = query.ForEachEvent(filter, [&](const HistoryEvent& event) {
    WriteCsvRow(csv, {FormatIsoTime(event.time), std::string(HistoryKindName(event.kind)),
                      std::string(EventReason(event)), event.pool, event.product, event.computer,
                      event.ip, event.mac});
  });
  if (!status) return Failed(status);
  return {.status = {}, .body = {{"csv", csv.str()}}};
}

HistoryReply UsageJson(const std::filesystem::path& database, UsageSpan span) {
  // The last day is drawn as hourly points; any other span is 30 days of daily points.
  const bool day = span == UsageSpan::kLastDay;
  const SystemTime now = std::chrono::system_clock::now();
  HistoryFilter filter;
  filter.since = now - (day ? std::chrono::hours(24) : std::chrono::hours(24 * 30));
  filter.until = now;
  HistoryQuery query;
  if (Status status = OpenQuery(database, query); !status) return Failed(status);
  auto usage = query.Usage(filter, day ? SeriesBucket::kHour : SeriesBucket::kDay);
  if (!usage.status) return Failed(usage.status);
  json series = json::array();
  for (const UsageSeries& one : usage.value) {
    json points = json::array();
    for (const UsagePoint& point : one.points) {
      points.push_back({{"start", FormatIsoTime(point.start)}, {"peak", point.peakSeats}});
    }
    series.push_back({{"pool", one.pool}, {"product", one.product}, {"points", std::move(points)}});
  }
  return {.status = {},
          .body = {{"bucket", day ? "hour" : "day"},
                   {"since", FormatIsoTime(*filter.since)},
                   {"until", FormatIsoTime(*filter.until)},
                   {"series", std::move(series)}}};
}

HistoryReply RefusalsJson(const std::filesystem::path& database, int days) {
  const SystemTime now = std::chrono::system_clock::now();
  HistoryFilter filter;
  // Example: days 7 gives a window of 168 hours ending now.
  filter.since = now - std::chrono::hours(24) * days;
  filter.until = now;
  HistoryQuery query;
  if (Status status = OpenQuery(database, query); !status) return Failed(status);
  auto refusals = query.RefusalsPerDay(filter);
  if (!refusals.status) return Failed(refusals.status);
  json list = json::array();
  for (const RefusalDay& day : refusals.value) {
    json counts = json::object();
    for (const auto& [reason, count] : day.counts) {
      // Each reason in the day's counts becomes a key under its name; only reasons present in
      // day.counts appear.
      counts[std::string(RefusalReasonName(reason))] = count;
    }
    // The first ten characters of the ISO time, its calendar date, label the day.
    list.push_back({{"day", FormatIsoTime(day.day).substr(0, 10)}, {"counts", std::move(counts)}});
  }
  return {.status = {}, .body = {{"days", std::move(list)}}};
}

}  // namespace kv
