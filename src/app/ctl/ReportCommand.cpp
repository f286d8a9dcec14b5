/*
 * Implements the report command. StartHistoryCommand parses the options and opens the history
 * database. Then either the planning figures (with --by) or the per-product report is queried and
 * printed as a table or as CSV. Both paths map a query failure to exit status 2 for a usage error
 * and 1 for anything else. The planning path also reads the near-full percent from the
 * configuration at the home.
 */
#include "app/ctl/ReportCommand.h"

#include <cstdio>

#include "app/ctl/HistoryCommandStart.h"
#include "app/ctl/PlanningOutput.h"
#include "app/ctl/TextTable.h"
#include "core/ConfigStore.h"
#include "history/CsvWriter.h"

namespace kv {
namespace {

constexpr const char* kPrefix = "kvserverctl report: ";
// The count passed to query.Report for each product's list of top workstations, which the help
// calls the workstations that used it most.
constexpr std::size_t kTopHosts = 5;

void PrintHelp(std::ostream& out) {
  out << "usage: kvserverctl [--home DIR] report [--since T] [--until T] [--pool P]\n"
         "                                       [--by day|week|month] [--csv]\n"
         "Sums up the use of each product from the history database DIR/cfg/history.sqlite\n"
         "(the server need not be running): the peak of seats in use and when it was first\n"
         "reached, seat-hours, grants, refusals by reason, and the workstations that used it\n"
         "most. A seat is in use from its grant until it is given back, lost or freed.\n"
         "  --since T   from T on (default: the first event)\n"
         "  --until T   up to T, not included (default: now)\n"
         "  --pool P    only pool P\n"
         "  --by P      planning figures per day, week (from Monday) or month and product: the\n"
         "              peak and its share of the nodes of that time, the days on which every\n"
         "              seat was in use, the hours at or above [Alerts] Percent of the nodes\n"
         "              (cfg.ini, default 90), seat-hours, requests turned away (every pool\n"
         "              that offers the product full) and refused connects\n"
         "  --csv       one row per product (and period) with a header row, for spreadsheets\n"
      << kTimeFormsHelp << "example: kvserverctl report --since 2026-11-01 --until 2026-12-01\n"
      << "         kvserverctl report --by month --csv\n";
}

// Two decimals, e.g. 3.456 hours prints as "3.46".
std::string Hours(double hours) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", hours);
  return text;
}

// Empty when no peak time is known. CSV gets ISO time for spreadsheets, and the table gets local
// time for people.
std::string PeakTime(const ProductReport& product, bool csv) {
  if (!product.peakTime) return "";
  return csv ? FormatIsoTime(*product.peakTime) : FormatLocalTime(*product.peakTime);
}

// Joins the reasons in the map's order as "name count" pairs separated by commas.
std::string RefusalList(const ProductReport& product) {
  std::string list;
  for (const auto& [reason, count] : product.refusals) {
    if (!list.empty()) list += ", ";
    list += std::string(RefusalReasonName(reason)) + " " + std::to_string(count);
  }
  return list;
}

void PrintCsv(const HistoryReport& report, std::ostream& out) {
  std::vector<std::string> header = {"pool",    "product",    "peak_seats",
                                     "peak_at", "seat_hours", "grants"};
  // One column per reason in kAllRefusalReasons, with hyphens turned into underscores in the
  // header names.
  for (RefusalReason reason : kAllRefusalReasons) {
    std::string name = "refused_" + std::string(RefusalReasonName(reason));
    for (char& c : name) c = c == '-' ? '_' : c;
    header.push_back(name);
  }
  header.push_back("top_workstations");
  WriteCsvRow(out, header);
  for (const ProductReport& product : report.products) {
    std::vector<std::string> row = {product.pool,
                                    product.product,
                                    std::to_string(product.peakSeats),
                                    PeakTime(product, true),
                                    Hours(product.seatHours),
                                    std::to_string(product.grants)};
    // Each row fills every reason column, with 0 for a reason the product never had, so the cells
    // line up with the header.
    for (RefusalReason reason : kAllRefusalReasons) {
      const auto it = product.refusals.find(reason);
      row.push_back(std::to_string(it == product.refusals.end() ? 0 : it->second));
    }
    // The top workstations fit into one cell as "computer ip hours" entries separated by "; ".
    std::string hosts;
    for (const HostUse& host : product.topHosts) {
      if (!hosts.empty()) hosts += "; ";
      hosts += host.computer + " " + host.ip + " " + Hours(host.seatHours);
    }
    row.push_back(hosts);
    WriteCsvRow(out, row);
  }
}

void PrintTable(const HistoryReport& report, std::ostream& out) {
  out << "Use from " << FormatLocalTime(report.since) << " to " << FormatLocalTime(report.until)
      << "\n\n";
  if (report.products.empty()) {
    out << "no seats were used or refused\n";
    return;
  }
  TextTable summary({"POOL", "PRODUCT", "PEAK", "PEAK AT", "SEAT-HOURS", "GRANTS", "REFUSED"});
  // Right-aligns PEAK, SEAT-HOURS, GRANTS and REFUSED.
  for (std::size_t column : {2, 4, 5, 6}) summary.AlignRight(column);
  for (const ProductReport& product : report.products) {
    summary.AddRow({product.pool, product.product, std::to_string(product.peakSeats),
                    PeakTime(product, false), Hours(product.seatHours),
                    std::to_string(product.grants), std::to_string(product.RefusalTotal())});
  }
  summary.Print(out);
  // After the summary, each product gets its own section with its refusal breakdown and, if there
  // are any, an indented table of its top workstations.
  for (const ProductReport& product : report.products) {
    // The pool/product name goes through PrintableText before it is written as a heading.
    const std::string name = PrintableText(product.pool + "/" + product.product);
    out << "\n" << name << "\n";
    if (!product.refusals.empty()) out << "  refusals: " << RefusalList(product) << "\n";
    if (product.topHosts.empty()) continue;
    TextTable hosts({"COMPUTER", "IP", "SEAT-HOURS", "GRANTS"});
    hosts.AlignRight(2);
    hosts.AlignRight(3);
    for (const HostUse& host : product.topHosts) {
      hosts.AddRow({host.computer, host.ip, Hours(host.seatHours), std::to_string(host.grants)});
    }
    hosts.Print(out, "  ");
  }
}

int RunPlanning(const std::filesystem::path& home, const HistoryOptions& options,
                const HistoryQuery& query, std::ostream& out, std::ostream& err) {
  // The near-full threshold comes from the [Alerts] settings of the ConfigStore at the home.
  const int percent = ConfigStore(home).Snapshot().Alerts().percent;
  // Only called when options.by is set, which this dereference relies on.
  const auto report = query.Planning(options.filter, *options.by, percent);
  if (!report.status) {
    err << kPrefix << report.status.error() << "\n";
    // A usage error exits with 2; any other failure exits with 1.
    return report.status.code() == ErrorCode::kUsage ? 2 : 1;
  }
  if (options.csv) {
    PrintPlanningCsv(report.value, out);
  } else {
    PrintPlanningTable(report.value, out);
  }
  return 0;
}

}  // namespace

int RunReportCommand(const std::filesystem::path& home, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err) {
  HistoryOptions options;
  HistoryQuery query;
  // Only --by is accepted beyond the common options; --host and --limit are left off for this
  // command.
  const HistoryCommandStart command{
      .name = "report", .prefix = kPrefix, .accepted = {.by = true}, .printHelp = PrintHelp};
  // A value is the exit status to end with at once. No value means the options are parsed and the
  // query is open.
  if (auto ended = StartHistoryCommand(command, home, args, out, err, options, query)) {
    return *ended;
  }
  // --by switches to the planning figures; otherwise the per-product report below is produced.
  if (options.by) return RunPlanning(home, options, query, out, err);
  const auto report = query.Report(options.filter, kTopHosts);
  if (!report.status) {
    err << kPrefix << report.status.error() << "\n";
    return report.status.code() == ErrorCode::kUsage ? 2 : 1;
  }
  if (options.csv) {
    PrintCsv(report.value, out);
  } else {
    PrintTable(report.value, out);
  }
  return 0;
}

}  // namespace kv
