/*
 * Lists history events for kvserverctl history. StartHistoryCommand parses the options, which here
 * include --host and --limit, and opens the database. The events are then either streamed straight
 * to CSV, loaded into memory and written as CSV, or laid out as a text table. Fields turns one
 * event into the eight columns that the CSV header and the table heading share, in the same order.
 */
#include "app/ctl/HistoryCommand.h"

#include "app/ctl/HistoryCommandStart.h"
#include "app/ctl/TextTable.h"
#include "history/CsvWriter.h"

namespace kv {
namespace {

constexpr const char* kPrefix = "kvserverctl history: ";
// The order must match Fields and the table heading.
const std::vector<std::string> kCsvHeader = {"time",    "event",    "reason", "pool",
                                             "product", "computer", "ip",     "mac"};

void PrintHelp(std::ostream& out) {
  out << "usage: kvserverctl [--home DIR] history [--since T] [--until T] [--pool P] [--host H]\n"
         "                                        [--limit N] [--csv]\n"
         "Lists the recorded grants, refusals and ends of seats, oldest first, from the\n"
         "history database DIR/cfg/history.sqlite (the server need not be running).\n"
         "  --since T   from T on (default: the first event)\n"
         "  --until T   up to T, not included (default: the last event)\n"
         "  --pool P    only pool P\n"
         "  --host H    only the workstation with computer name or IP H\n"
         "  --limit N   only the newest N events\n"
         "  --csv       comma-separated values with a header row, for spreadsheets\n"
      << kTimeFormsHelp
      << "example: kvserverctl history --since 7d --pool P02 --host 192.168.1.20\n";
}

std::vector<std::string> Fields(const HistoryEvent& event, bool csv) {
  // CSV gets ISO time for programs to read; the table gets local time.
  return {csv ? FormatIsoTime(event.time) : FormatLocalTime(event.time),
          std::string(HistoryKindName(event.kind)),
          std::string(EventReason(event)),
          event.pool,
          event.product,
          event.computer,
          event.ip,
          event.mac};
}

}  // namespace

int RunHistoryCommand(const std::filesystem::path& home, const std::vector<std::string>& args,
                      std::ostream& out, std::ostream& err) {
  HistoryOptions options;
  HistoryQuery query;
  const HistoryCommandStart command{.name = "history",
                                    .prefix = kPrefix,
                                    .accepted = {.host = true, .limit = true},
                                    .printHelp = PrintHelp};
  if (auto ended = StartHistoryCommand(command, home, args, out, err, options, query)) {
    return *ended;
  }
  // Streaming is only possible without a limit: --limit keeps the newest N events, so the
  // selection goes through Events.
  if (options.csv && options.limit == 0) {
    // Any span, a row at a time: a year of events costs the memory of one.
    WriteCsvRow(out, kCsvHeader);
    const Status status = query.ForEachEvent(
        options.filter, [&](const HistoryEvent& event) { WriteCsvRow(out, Fields(event, true)); });
    // A failure mid-stream leaves the rows already written on out and exits 1.
    if (!status) err << kPrefix << status.error() << "\n";
    return status ? 0 : 1;
  }
  // A limit is never 0 after --limit, because ReadLimit refuses 0.
  const auto events = query.Events(options.filter, options.limit);
  if (!events.status) {
    err << kPrefix << events.status.error() << "\n";
    return 1;
  }
  if (options.csv) {
    WriteCsvRow(out, kCsvHeader);
    for (const HistoryEvent& event : events.value) WriteCsvRow(out, Fields(event, true));
    return 0;
  }
  // Only table mode prints "no events"; CSV mode above still writes its header row.
  if (events.value.empty()) {
    out << "no events\n";
    return 0;
  }
  TextTable table({"TIME", "EVENT", "REASON", "POOL", "PRODUCT", "COMPUTER", "IP", "MAC"});
  for (const HistoryEvent& event : events.value) table.AddRow(Fields(event, false));
  table.Print(out);
  return 0;
}

}  // namespace kv
