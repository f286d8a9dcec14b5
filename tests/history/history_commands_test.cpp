/*
 * Runs the history and report subcommands of the control tool on a database filled with the shared
 * working-day events and compares their whole output. This covers aligned tables, CSV with times
 * carrying their offset and formula-defused fields, empty results, and the exit codes: 0 for
 * success, 1 for a missing or unreadable database, 2 for usage errors that point to --help. Both
 * commands share one function-pointer type, so a single table of cases can mix them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/ctl/HistoryCommand.h"
#include "app/ctl/ReportCommand.h"
#include "history/history_report_data.h"
#include "history/history_test_support.h"

namespace kv {
namespace {

struct Output {
  int exit = -1;
  std::string out;
  std::string err;
};

using Command = int (*)(const std::filesystem::path&, const std::vector<std::string>&,
                        std::ostream&, std::ostream&);

// Calls either command with in-memory streams and returns the exit code with everything written to
// each stream.
Output Invoke(Command command, const std::filesystem::path& home,
              const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Output result;
  result.exit = command(home, args, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// The fixture writes the working day into a fresh program folder before each TEST_F, so tests
// cannot see each other's files.
class HistoryCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteHistory(home_.HistoryFile(), test::WorkingDay()); }
  ProgramHome home_{"kv-history"};
};

// clang-format off: the expected tables read as printed
TEST_F(HistoryCommandsTest, HistoryPrintsATable) {
  // --since is given with a "T" and --until with a space; both forms are accepted. The 09:15 event
  // is listed, but the 09:45 refusal seen in the CSV test is not, so --since includes its own
  // instant and --until excludes it.
  const Output result = Invoke(RunHistoryCommand, home_.Path(),
                               {"--since", "2026-12-01T09:15", "--until", "2026-12-01 09:45"});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The computer named like a spreadsheet formula is printed unchanged in the table; only the CSV
  // output puts the apostrophe before it.
  EXPECT_EQ(result.out,
            "TIME                 EVENT    REASON          POOL  PRODUCT  COMPUTER            IP   "
            "      MAC                ACTOR  DETAIL\n"
            "2026-12-01 09:15:00  grant                    P02   SA       设计部-01           "
            "127.0.0.4  AA-AA-AA-AA-AA-04\n"
            "2026-12-01 09:20:00  refusal  no-free-seat    P02   SA       WS-5                "
            "127.0.0.5  AA-AA-AA-AA-AA-05\n"
            "2026-12-01 09:21:00  refusal  no-free-seat    P02   SA       WS-5                "
            "127.0.0.5  AA-AA-AA-AA-AA-05\n"
            "2026-12-01 09:30:00  lost                     P02   SA       WS-3                "
            "127.0.0.3  AA-AA-AA-AA-AA-03\n"
            "2026-12-01 09:40:00  refusal  wrong-password  P02   SA       =cmd|' /C calc'!A0  "
            "127.0.0.6  AA-AA-AA-AA-AA-06\n");
}

// clang-format on
TEST_F(HistoryCommandsTest, HistoryPrintsCsv) {
  // The joined "--host=value" form is accepted, and the host is matched against the IP column
  // here. The formula-like computer name gets its leading apostrophe inside the field.
  const Output result =
      Invoke(RunHistoryCommand, home_.Path(), {"--host=127.0.0.6", "--pool", "P02", "--csv"});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out,
            "time,event,reason,pool,product,computer,ip,mac,actor,detail\r\n"
            "2026-12-01T09:40:00+08:00,refusal,wrong-password,P02,SA,'=cmd|' /C calc'!A0,"
            "127.0.0.6,AA-AA-AA-AA-AA-06,,\r\n"
            "2026-12-01T09:45:00+08:00,refusal,unknown-product,P02,SB,WS-6,127.0.0.6,"
            "AA-AA-AA-AA-AA-06,,\r\n");
}

// Without --limit the CSV is streamed. It must match byte for byte the listing capped at 1000, and
// its line count (events + 1 header) shows that the capped listing also held every event.
TEST_F(HistoryCommandsTest, CsvOfEverythingIsStreamedAsTheLimitedListingPrintsIt) {
  const Output streamed = Invoke(RunHistoryCommand, home_.Path(), {"--csv"});
  const Output listed = Invoke(RunHistoryCommand, home_.Path(), {"--csv", "--limit", "1000"});
  EXPECT_EQ(streamed.exit, 0) << streamed.err;
  EXPECT_EQ(streamed.out, listed.out);
  EXPECT_EQ(std::count(streamed.out.begin(), streamed.out.end(), '\n'),
            static_cast<long>(test::WorkingDay().size() + 1));
}

TEST_F(HistoryCommandsTest, HistoryLimitAndNothingFound) {
  // With --limit 1 the one row kept is the 13:00 grant, not the 09:15 event printed earlier in the
  // table test. The limit therefore does not simply keep the earliest rows.
  Output result = Invoke(RunHistoryCommand, home_.Path(), {"--limit", "1", "--csv"});
  EXPECT_EQ(result.exit, 0);
  EXPECT_EQ(result.out,
            "time,event,reason,pool,product,computer,ip,mac,actor,detail\r\n"
            "2026-12-01T13:00:00+08:00,grant,,P02,SA,WS-2,127.0.0.2,AA-AA-AA-AA-AA-02,,\r\n");
  // A filter that matches nothing prints "no events" on standard output and still exits 0.
  result = Invoke(RunHistoryCommand, home_.Path(), {"--host", "WS-99"});
  EXPECT_EQ(result.exit, 0);
  EXPECT_EQ(result.out, "no events\n");
}

// clang-format off
TEST_F(HistoryCommandsTest, ReportPrintsATable) {
  // The report reads the same two time forms as history and prints a summary per pool and product,
  // then a section per product with its refusals and workstations.
  const Output result = Invoke(RunReportCommand, home_.Path(),
                            {"--since", "2026-12-01 08:00", "--until", "2026-12-01T14:00"});
  EXPECT_EQ(result.exit, 0) << result.err;
  // Seat-hours add up per product: P02/SA shows 6.25 = 3.00 + 2.75 + 0.50 over its three
  // workstations. P01/QD has 1.00 seat-hour with 0 grants, so a seat held in the span counts even
  // though its grant falls outside it. P02/SB used no seat, so its section lists only refusals.
  EXPECT_EQ(result.out,
            "Use from 2026-12-01 08:00:00 to 2026-12-01 14:00:00\n"
            "\n"
            "POOL  PRODUCT  PEAK  PEAK AT              SEAT-HOURS  GRANTS  REFUSED\n"
            "P01   QD          1  2026-12-01 08:00:00        1.00       0        0\n"
            "P01   QS          1  2026-12-01 10:00:00        0.60       2        0\n"
            "P02   SA          3  2026-12-01 09:15:00        6.25       4        3\n"
            "P02   SB          0                             0.00       0        1\n"
            "\n"
            "P01/QD\n"
            "  COMPUTER  IP         SEAT-HOURS  GRANTS\n"
            "  WS-7      127.0.0.7        1.00       0\n"
            "\n"
            "P01/QS\n"
            "  COMPUTER  IP         SEAT-HOURS  GRANTS\n"
            "  WS-8      127.0.0.8        0.60       2\n"
            "\n"
            "P02/SA\n"
            "  refusals: wrong-password 1, no-free-seat 2\n"
            "  COMPUTER   IP         SEAT-HOURS  GRANTS\n"
            "  WS-2       127.0.0.2        3.00       2\n"
            "  设计部-01  127.0.0.4        2.75       1\n"
            "  WS-3       127.0.0.3        0.50       1\n"
            "\n"
            "P02/SB\n"
            "  refusals: unknown-product 1\n");
}

// clang-format on
TEST_F(HistoryCommandsTest, ReportPrintsCsv) {
  // The CSV report has one column per refusal reason in a fixed order and joins the top
  // workstations with "; ". SB had no seat, so its peak_at field is empty.
  const Output result = Invoke(
      RunReportCommand, home_.Path(),
      {"--pool", "P02", "--since", "2026-12-01 08:00", "--until", "2026-12-01T14:00", "--csv"});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_EQ(result.out,
            "pool,product,peak_seats,peak_at,seat_hours,grants,refused_wrong_password,"
            "refused_mac_not_allowed,refused_no_free_seat,refused_unknown_pool,"
            "refused_unknown_product,refused_not_requested,top_workstations\r\n"
            "P02,SA,3,2026-12-01T09:15:00+08:00,6.25,4,1,0,2,0,0,0,"
            "WS-2 127.0.0.2 3.00; 设计部-01 127.0.0.4 2.75; WS-3 127.0.0.3 0.50\r\n"
            "P02,SB,0,,0.00,0,0,0,0,0,1,0,\r\n");
}

// A span with no events still prints the header line, then a single "no seats were used or
// refused". A date without a time is read as midnight.
TEST_F(HistoryCommandsTest, ReportOfAnEmptySpan) {
  const Output result =
      Invoke(RunReportCommand, home_.Path(), {"--since", "2026-11-01", "--until", "2026-11-02"});
  EXPECT_EQ(result.exit, 0);
  EXPECT_EQ(
      result.out,
      "Use from 2026-11-01 00:00:00 to 2026-11-02 00:00:00\n\nno seats were used or refused\n");
}

// Each bad call must exit 2, print nothing on standard output and write exactly the expected
// message. "--pool --csv" shows that a following option is not taken as a value. "--csv=yes" is an
// unknown option, and report rejects history's --host.
TEST_F(HistoryCommandsTest, UsageErrorsNameTheProblem) {
  struct Case {
    Command command;
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {RunHistoryCommand,
       {"--sinse", "7d"},
       "kvserverctl history: unknown option --sinse (see kvserverctl history --help)\n"},
      {RunHistoryCommand,
       {"--since"},
       "kvserverctl history: --since needs a value (see kvserverctl history --help)\n"},
      {RunHistoryCommand,
       {"--pool", "--csv"},
       "kvserverctl history: --pool needs a value (see kvserverctl history --help)\n"},
      {RunHistoryCommand,
       {"--since", "yesterday"},
       "kvserverctl history: cannot read the time \"yesterday\" of --since: give a date "
       "(2026-12-01), a date and time (2026-12-01T08:00) or an age (7d, 12h, 30m) "
       "(see kvserverctl history --help)\n"},
      {RunHistoryCommand,
       {"--limit", "0"},
       "kvserverctl history: --limit needs a positive number, not \"0\" (see kvserverctl "
       "history --help)\n"},
      {RunHistoryCommand,
       {"P02"},
       "kvserverctl history: unexpected argument \"P02\" (see kvserverctl history --help)\n"},
      {RunHistoryCommand,
       {"--since", "2026-12-02", "--until", "2026-12-01"},
       "kvserverctl history: --since is later than --until (see kvserverctl history --help)\n"},
      {RunReportCommand,
       {"--host", "WS-2"},
       "kvserverctl report: unknown option --host (see kvserverctl report --help)\n"},
      {RunReportCommand,
       {"--csv=yes"},
       "kvserverctl report: unknown option --csv=yes (see kvserverctl report --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const Output result = Invoke(c.command, home_.Path(), c.args);
    EXPECT_EQ(result.exit, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
}

// Help needs no database, so it works on a folder that does not exist, and it must show a usage
// line and an example with an age such as 7d.
TEST(HistoryCommands, HelpShowsAnExample) {
  for (Command command : {RunHistoryCommand, RunReportCommand}) {
    const Output result = Invoke(command, "/nonexistent", {"--help"});
    EXPECT_EQ(result.exit, 0);
    EXPECT_NE(result.out.find("usage: kvserverctl"), std::string::npos);
    EXPECT_NE(result.out.find("example: kvserverctl "), std::string::npos);
    EXPECT_NE(result.out.find("7d"), std::string::npos);
  }
}

// A home with no history file makes both commands exit 1 with nothing on standard output and name
// the path they looked at.
TEST(HistoryCommands, NoDatabaseSaysWhereItLooked) {
  ProgramHome home{"kv-history"};
  const std::string file = home.HistoryFile().string();
  for (Command command : {RunHistoryCommand, RunReportCommand}) {
    const Output result = Invoke(command, home.Path(), {});
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("no history database at " + file), std::string::npos) << result.err;
  }
}

TEST(HistoryCommands, UnreadableDatabaseFails) {
  ProgramHome home{"kv-history"};
  // 4096 bytes of 'x' are not a database; the report must fail with exit 1 and name the file.
  std::ofstream(home.HistoryFile()) << std::string(4096, 'x');
  const Output result = Invoke(RunReportCommand, home.Path(), {});
  EXPECT_EQ(result.exit, 1);
  EXPECT_NE(result.err.find(home.HistoryFile().string()), std::string::npos) << result.err;
}

}  // namespace
}  // namespace kv
