/*
 * Prints planning reports as a text table or as CSV. Both use PlanningCells for a row's cells; the
 * table only rewrites the peak share as a rounded percent.
 */
#include "app/ctl/PlanningOutput.h"

#include <cstdio>
#include <string>

#include "app/ctl/TextTable.h"
#include "history/CsvWriter.h"

namespace kv {
namespace {

// An unknown share prints as "-". Otherwise it is scaled to a whole percent, e.g. 0.874 gives
// "87%".
std::string Percent(const std::optional<double>& share) {
  if (!share) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", *share * 100);
  return text;
}

// Day and week have their own words; every other bucket falls through to the closing "month".
std::string PeriodWord(SeriesBucket bucket) {
  switch (bucket) {
    case SeriesBucket::kDay:
      return "day";
    case SeriesBucket::kWeek:
      return "week";
    case SeriesBucket::kHour:
    case SeriesBucket::kMonth:
      break;
  }
  return "month";
}

}  // namespace

void PrintPlanningTable(const PlanningReport& report, std::ostream& out) {
  out << "Planning figures by " << PeriodWord(report.bucket) << " from "
      << FormatLocalTime(report.since) << " to " << FormatLocalTime(report.until)
      << " (near full: " << report.percent << "% of the nodes)\n\n";
  if (report.rows.empty()) {
    out << "no products in the history for this span\n";
    return;
  }
  // The column title carries the configured threshold, e.g. percent 90 gives "HOURS >=90%".
  const std::string nearFull = "HOURS >=" + std::to_string(report.percent) + "%";
  TextTable table({"PERIOD", "POOL", "PRODUCT", "PEAK", "NODES", "PEAK/NODES", "DAYS FULL",
                   nearFull, "SEAT-HOURS", "TURNED AWAY", "REFUSED"});
  // Columns 3 to 10, PEAK through REFUSED, hold numbers and are right-aligned.
  for (std::size_t column = 3; column <= 10; ++column) table.AlignRight(column);
  for (const PlanningRow& row : report.rows) {
    std::vector<std::string> cells = PlanningCells(row);
    // Index 5 is PEAK/NODES; it is replaced with the Percent of PeakShare, so the table shows e.g.
    // 87%, or - when the share is unknown.
    cells[5] = Percent(row.PeakShare());
    table.AddRow(std::move(cells));
  }
  table.Print(out);
}

void PrintPlanningCsv(const PlanningReport& report, std::ostream& out) {
  // The header is written even when there are no rows, unlike the table, which prints a message
  // instead.
  WriteCsvRow(out,
              std::vector<std::string>(std::begin(kPlanningColumns), std::end(kPlanningColumns)));
  for (const PlanningRow& row : report.rows) WriteCsvRow(out, PlanningCells(row));
}

}  // namespace kv
