/*
 * Turns a PlanningRow into the text cells of one CSV line, in the column order of
 * kPlanningColumns, with the fractional figures printed to two decimals.
 */
#include "history/PlanningFigures.h"

#include <cstdio>

namespace kv {
namespace {

std::string TwoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

}  // namespace

std::vector<std::string> PlanningCells(const PlanningRow& row) {
  // With a node count of 0 PeakShare is empty, which leaves the peak_share cell empty instead of
  // dividing by zero.
  const std::optional<double> share = row.PeakShare();
  return {row.period,
          row.pool,
          row.product,
          std::to_string(row.peak),
          std::to_string(row.nodes),
          share ? TwoDecimals(*share) : "",
          std::to_string(row.daysAtCapacity),
          TwoDecimals(row.hoursNearFull),
          TwoDecimals(row.seatHours),
          std::to_string(row.turnedAway),
          std::to_string(row.refusals)};
}

}  // namespace kv
