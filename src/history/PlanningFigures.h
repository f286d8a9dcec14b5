// The planning figures of the usage history: per period (day, week or month) and product, the
// peak of seats in use against the node count of that time, the days at capacity, the hours at
// or above a share of the node count ([Alerts] Percent), the seat-hours, and the requests turned
// away and refused. kvserverctl report --by and the web page's monthly table read them through
// HistoryQuery::Planning.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "history/HistoryEvent.h"
#include "history/HistoryTime.h"

namespace kv {

struct PlanningRow {
  SystemTime periodStart{};  // the period's own start (the first row's may be before the span)
  std::string period;        // BucketName of the period
  std::string pool;
  std::string product;
  int peak = 0;
  int nodes = 0;  // the node count when the peak was reached; 0 when none is known
  int daysAtCapacity = 0;
  double hoursNearFull = 0;  // hours with the seats in use at or above the percent of the nodes
  double seatHours = 0;
  int turnedAway = 0;
  int refusals = 0;  // refused connects, every reason
  // The peak as a share of the node count (1 = every seat); nothing without a node count.
  std::optional<double> PeakShare() const {
    return nodes > 0 ? std::optional(static_cast<double>(peak) / nodes) : std::nullopt;
  }
};

struct PlanningReport {
  SystemTime since{};
  SystemTime until{};
  SeriesBucket bucket = SeriesBucket::kMonth;
  int percent = 0;
  std::vector<PlanningRow> rows;  // by period, then pool and product
};

// The row's fields as a CSV writes them, in the order of kPlanningColumns: numbers with two
// decimals where they have parts, the share as a fraction ("0.85"), empty without a node count.
std::vector<std::string> PlanningCells(const PlanningRow& row);
// The English column names of the command line's CSV.
inline constexpr const char* kPlanningColumns[] = {
    "period",     "pool",        "product",          "peak",
    "nodes",      "peak_share",  "days_at_capacity", "hours_near_full",
    "seat_hours", "turned_away", "refusals"};

}  // namespace kv
