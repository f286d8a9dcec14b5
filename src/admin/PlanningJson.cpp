/*
 * Builds the capacity planning page's table, its current-month summary and its CSV from
 * HistoryQuery::Planning rows. A report period picks a series bucket and a number of periods;
 * PeriodsBack turns these into a start time, and ReadShown drops the leading periods in which
 * nothing happened. PlanningJson reads the history twice, once for the shown span and once from
 * the start of the current month for the summary, and fails as a whole if either read fails.
 */
#include "admin/PlanningJson.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "history/CsvWriter.h"
#include "history/HistoryQuery.h"

namespace kv {
namespace {

using nlohmann::json;

// The page shows the last 31 days, 12 weeks or 12 months, the current one included.
constexpr int kDays = 31;
constexpr int kWeeks = 12;
constexpr int kMonths = 12;

SeriesBucket BucketOf(ReportPeriod period) {
  switch (period) {
    case ReportPeriod::kDay:
      return SeriesBucket::kDay;
    case ReportPeriod::kWeek:
      return SeriesBucket::kWeek;
    case ReportPeriod::kMonth:
      // kMonth leaves the switch and reaches the final return; a value outside the three cases
      // also yields kMonth.
      break;
  }
  return SeriesBucket::kMonth;
}

int PeriodsShown(ReportPeriod period) {
  if (period == ReportPeriod::kDay) return kDays;
  return period == ReportPeriod::kWeek ? kWeeks : kMonths;
}

// The start of the `count`th period back from the one that holds `now` (itself: 1).
SystemTime PeriodsBack(SystemTime now, SeriesBucket bucket, int count) {
  SystemTime start = BucketStart(now, bucket);
  // One hour before a bucket's start lies in the previous bucket, whose start is taken next.
  // Example: daily with count 3 gives today's start, then yesterday's, then the start of the day
  // before, which is returned; a count of 1 or less gives the current bucket's start.
  for (int i = 1; i < count; ++i) start = BucketStart(start - std::chrono::hours(1), bucket);
  return start;
}

HistoryResult<PlanningReport> ReadPlanning(const std::filesystem::path& database,
                                           SeriesBucket bucket, SystemTime since, int percent,
                                           SystemTime now) {
  HistoryQuery query;
  if (Status status = query.Open(database); !status) return {.status = status, .value = {}};
  HistoryFilter filter;
  filter.since = since;
  filter.until = now;
  return query.Planning(filter, bucket, percent);
}

bool SaysAnything(const PlanningRow& row) {
  return row.nodes > 0 || row.peak > 0 || row.seatHours > 0 || row.turnedAway > 0 ||
         row.refusals > 0;
}

// The periods shown, from the first one the history knows anything of: a history younger than
// the span shows no empty periods before it.
HistoryResult<PlanningReport> ReadShown(const std::filesystem::path& database, ReportPeriod period,
                                        int percent, SystemTime now) {
  const SeriesBucket bucket = BucketOf(period);
  auto shown =
      ReadPlanning(database, bucket, PeriodsBack(now, bucket, PeriodsShown(period)), percent, now);
  std::vector<PlanningRow>& rows = shown.value.rows;
  // Rows before the first active row are dropped, except rows of that same period, which stay so
  // the period shows whole. If no row is active, first is the end, the predicate never matches,
  // and every row is erased.
  const auto first = std::find_if(rows.begin(), rows.end(), SaysAnything);
  const auto firstPeriod = std::find_if(rows.begin(), first, [&](const PlanningRow& row) {
    return first != rows.end() && row.periodStart == first->periodStart;
  });
  rows.erase(rows.begin(), firstPeriod);
  return shown;
}

// Rounds to two decimals: 0.456 becomes 45.6, rounds to 46, and gives 0.46.
double Hundredths(double value) { return std::round(value * 100) / 100; }

json RowJson(const PlanningRow& row) {
  // When PeakShare has no value, peakShare goes out as JSON null rather than a number.
  const std::optional<double> share = row.PeakShare();
  return {{"period", row.period},
          {"pool", row.pool},
          {"product", row.product},
          {"peak", row.peak},
          {"nodes", row.nodes},
          {"peakShare", share ? json(Hundredths(*share)) : json(nullptr)},
          {"daysAtCapacity", row.daysAtCapacity},
          {"hoursNearFull", Hundredths(row.hoursNearFull)},
          {"seatHours", Hundredths(row.seatHours)},
          {"turnedAway", row.turnedAway},
          {"refusals", row.refusals}};
}

HistoryReply Failed(Status status) { return {.status = std::move(status), .body = {}}; }

}  // namespace

std::string MonthSummaryText(const PlanningRow& row) {
  // A month with any day at capacity or any turned-away request reports those two counts first;
  // otherwise a known seat count gives the peak against the total, and with no nodes only the peak
  // is told.
  if (row.daysAtCapacity > 0 || row.turnedAway > 0) {
    return row.product + " 本月 " + std::to_string(row.daysAtCapacity) + " 天满员，" +
           std::to_string(row.turnedAway) + " 次无空闲席位";
  }
  if (row.nodes > 0) {
    return row.product + " 本月未满员，高峰 " + std::to_string(row.peak) + " 席（共 " +
           std::to_string(row.nodes) + " 席）";
  }
  return row.product + " 本月高峰 " + std::to_string(row.peak) + " 席";
}

HistoryReply PlanningJson(const std::filesystem::path& database, ReportPeriod period, int percent,
                          SystemTime now) {
  const auto shown = ReadShown(database, period, percent, now);
  if (!shown.status) return Failed(shown.status);
  // The summary always covers the current month from its start, whatever period the table shows.
  const auto month = ReadPlanning(database, SeriesBucket::kMonth,
                                  BucketStart(now, SeriesBucket::kMonth), percent, now);
  if (!month.status) return Failed(month.status);
  json rows = json::array();
  for (const PlanningRow& row : shown.value.rows) rows.push_back(RowJson(row));
  json summary = json::array();
  for (const PlanningRow& row : month.value.rows) {
    summary.push_back(
        {{"pool", row.pool}, {"product", row.product}, {"text", MonthSummaryText(row)}});
  }
  return {.status = {}, .body = {{"rows", std::move(rows)}, {"summary", std::move(summary)}}};
}

HistoryReply PlanningCsvJson(const std::filesystem::path& database, ReportPeriod period,
                             int percent, SystemTime now) {
  const auto shown = ReadShown(database, period, percent, now);
  if (!shown.status) return Failed(shown.status);
  std::ostringstream csv;
  WriteCsvRow(
      csv, std::vector<std::string>(std::begin(kPlanningColumnsZh), std::end(kPlanningColumnsZh)));
  for (const PlanningRow& row : shown.value.rows) WriteCsvRow(csv, PlanningCells(row));
  return {.status = {}, .body = {{"csv", csv.str()}}};
}

}  // namespace kv
