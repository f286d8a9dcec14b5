/*
 * Tests HistoryQuery against the single working day from test::WorkingDay, through Report, Events,
 * Usage and RefusalsPerDay. Before each test the fixture writes that day into a fresh ProgramHome
 * and opens a query on it. Describe turns a report into one line per product, so whole reports
 * compare as lists of strings. Most tests are tables of cases run under SCOPED_TRACE, so a failing
 * case names itself. The last test uses no fixture and separates a missing file from one that is
 * not a database.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "history/HistoryQuery.h"
#include "history/history_report_data.h"
#include "history/history_test_support.h"

namespace kv {
namespace {

using test::Local;

class HistoryQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteHistory(home_.HistoryFile(), test::WorkingDay());
    ASSERT_TRUE(query_.Open(home_.HistoryFile()).ok());
  }
  // Covers 08:00 to 14:00 on the fixture's day. An empty pool matches every pool, as the "the
  // working day" case shows.
  static HistoryFilter Day(std::string pool = "") {
    return {.since = Local("2026-12-01 08:00"),
            .until = Local("2026-12-01 14:00"),
            .pool = std::move(pool)};
  }

  ProgramHome home_{"kv-history"};
  HistoryQuery query_;
};

// "pool/product peak@HH:MM hours grants", refusals "reason=n", hosts "name=hours/grants".
std::vector<std::string> Describe(const HistoryReport& report) {
  std::vector<std::string> lines;
  char hours[32];
  for (const ProductReport& p : report.products) {
    std::snprintf(hours, sizeof hours, "%.2f", p.seatHours);
    std::string line = p.pool + "/" + p.product + " " + std::to_string(p.peakSeats) + "@" +
                       (p.peakTime ? FormatLocalTime(*p.peakTime).substr(11, 5) : "-") + " " +
                       hours + "h " + std::to_string(p.grants) + " grants;";
    for (const auto& [reason, count] : p.refusals) {
      line += " " + std::string(RefusalReasonName(reason)) + "=" + std::to_string(count);
    }
    line += ";";
    for (const HostUse& h : p.topHosts) {
      std::snprintf(hours, sizeof hours, "%.2f", h.seatHours);
      line += " " + h.computer + "=" + hours + "/" + std::to_string(h.grants);
    }
    lines.push_back(line);
  }
  return lines;
}

TEST_F(HistoryQueryTest, ReportsPeaksSeatHoursRefusalsAndTopWorkstations) {
  struct Case {
    const char* name;
    HistoryFilter filter;
    std::size_t top;
    std::vector<std::string> products;
  };
  // In the first case, SA's 6.25h is the sum of WS-2 3.00, 设计部-01 2.75 and WS-3 0.50. QD's 1.00h
  // with 0 grants is a seat granted at 22:00 the night before, counted only from 08:00 to its
  // 09:00 end. From 09:35 to 11:00, 设计部-01 holds the whole 85 minutes (1.42h) and WS-2 holds 25
  // minutes (0.42h), giving 1.83h. A seat still open at 13:00 counts the full 24h span.
  const Case cases[] = {
      {.name = "the working day",
       .filter = Day(),
       .top = 5,
       .products = {"P01/QD 1@08:00 1.00h 0 grants;; WS-7=1.00/0",
                    "P01/QS 1@10:00 0.60h 2 grants;; WS-8=0.60/2",
                    "P02/SA 3@09:15 6.25h 4 grants; wrong-password=1 no-free-seat=2; "
                    "WS-2=3.00/2 设计部-01=2.75/1 WS-3=0.50/1",
                    "P02/SB 0@- 0.00h 0 grants; unknown-product=1;"}},
      {.name = "one pool, named in other letter case, and the top two",
       .filter = Day("p02"),
       .top = 2,
       .products = {"P02/SA 3@09:15 6.25h 4 grants; wrong-password=1 no-free-seat=2; "
                    "WS-2=3.00/2 设计部-01=2.75/1",
                    "P02/SB 0@- 0.00h 0 grants; unknown-product=1;"}},
      {.name = "a span inside the sessions",
       .filter = {.since = Local("2026-12-01 09:35"),
                  .until = Local("2026-12-01 11:00"),
                  .pool = "P02"},
       .top = 5,
       .products = {"P02/SA 2@09:35 1.83h 0 grants; wrong-password=1; "
                    "设计部-01=1.42/0 WS-2=0.42/0",
                    "P02/SB 0@- 0.00h 0 grants; unknown-product=1;"}},
      {.name = "a seat still held counts to the end of the span",
       .filter = {.since = Local("2026-12-01 13:00"), .until = Local("2026-12-02 13:00")},
       .top = 5,
       .products = {"P02/SA 1@13:00 24.00h 1 grants;; WS-2=24.00/1"}},
      {.name = "a pool without events",
       .filter = {.since = Local("2026-12-01"), .until = Local("2026-12-02"), .pool = "P09"},
       .top = 5,
       .products = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto report = query_.Report(c.filter, c.top);
    ASSERT_TRUE(report.status.ok()) << report.status.error();
    // Each report must also echo the filter's since and until back unchanged.
    EXPECT_EQ(Describe(report.value), c.products);
    EXPECT_EQ(report.value.since, *c.filter.since);
    EXPECT_EQ(report.value.until, *c.filter.until);
  }
}

TEST_F(HistoryQueryTest, ReportWithoutSinceStartsAtTheFirstEvent) {
  // With no since, the report starts at the first event, 22:00 on 11-30. QD's seat then counts
  // from 22:00 to 09:00, which is 11 hours.
  const auto report = query_.Report({.until = Local("2026-12-01 14:00")});
  ASSERT_TRUE(report.status.ok());
  EXPECT_EQ(report.value.since, Local("2026-11-30 22:00"));
  ASSERT_FALSE(report.value.products.empty());
  EXPECT_DOUBLE_EQ(report.value.products[0].seatHours, 11.0);  // P01/QD, 22:00 to 09:00
}

TEST_F(HistoryQueryTest, ListsEventsByTimePoolAndWorkstation) {
  struct Case {
    const char* name;
    HistoryFilter filter;
    std::size_t limit;
    std::vector<std::string> computers;
  };
  // A host matches either the computer name, ignoring letter case, or the IP. A limit of 0 returns
  // every match. A limit of n returns the newest n, oldest first. since is included and until is
  // not. Text that looks like SQL is compared as a plain value, so it matches no host.
  const Case cases[] = {
      {.name = "a workstation by name, letter case ignored",
       .filter = {.host = "ws-8"},
       .limit = 0,
       .computers = {"WS-8", "WS-8", "WS-8", "WS-8"}},
      {.name = "a workstation by IP",
       .filter = {.host = "127.0.0.4"},
       .limit = 0,
       .computers = {"设计部-01", "设计部-01"}},
      {.name = "a Chinese name",
       .filter = {.host = "设计部-01"},
       .limit = 0,
       .computers = {"设计部-01", "设计部-01"}},
      {.name = "a span: since included, until not",
       .filter = {.since = Local("2026-12-01 09:30"), .until = Local("2026-12-01 10:00")},
       .limit = 0,
       .computers = {"WS-3", "=cmd|' /C calc'!A0", "WS-6"}},
      {.name = "the newest three, oldest first",
       .filter = {.pool = "P01"},
       .limit = 3,
       .computers = {"WS-8", "WS-8", "WS-8"}},
      {.name = "the newest two of the day",
       .filter = {},
       .limit = 2,
       .computers = {"设计部-01", "WS-2"}},
      {.name = "the newest of one kind",
       .filter = {.kind = "refusal"},
       .limit = 1,
       .computers = {"WS-6"}},
      {.name = "one kind",
       .filter = {.kind = "refusal"},
       .limit = 0,
       .computers = {"WS-5", "WS-5", "=cmd|' /C calc'!A0", "WS-6"}},
      {.name = "text that looks like SQL matches nothing",
       .filter = {.host = "' OR '1'='1"},
       .limit = 0,
       .computers = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto events = query_.Events(c.filter, c.limit);
    ASSERT_TRUE(events.status.ok()) << events.status.error();
    std::vector<std::string> computers;
    for (const HistoryEvent& e : events.value) computers.push_back(e.computer);
    EXPECT_EQ(computers, c.computers);
  }
}

TEST_F(HistoryQueryTest, EventsComeBackAsTheyWereRecorded) {
  const auto events = query_.Events({.host = "127.0.0.5"}, 1);
  ASSERT_EQ(events.value.size(), 1u);
  const HistoryEvent& e = events.value[0];
  EXPECT_EQ(e.time, Local("2026-12-01 09:21"));
  EXPECT_EQ(e.kind, HistoryKind::kRefusal);
  EXPECT_EQ(e.reason, RefusalReason::kNoFreeSeat);
  EXPECT_EQ(e.pool + e.product + e.computer + e.ip + e.mac, "P02SAWS-5127.0.0.5AA-AA-AA-AA-AA-05");
}

TEST_F(HistoryQueryTest, HourlyPeaksPerProduct) {
  // Buckets run hourly over 08:00 to 14:00, giving six points. The hour 12 appears with 0, so an
  // empty hour is still listed. SB never held a seat and has no series.
  const auto series = query_.Usage(Day("P02"), SeriesBucket::kHour);
  ASSERT_TRUE(series.status.ok()) << series.status.error();
  ASSERT_EQ(series.value.size(), 1u);  // SB was never granted
  EXPECT_EQ(series.value[0].product, "SA");
  std::vector<std::string> points;
  for (const UsagePoint& p : series.value[0].points) {
    points.push_back(FormatLocalTime(p.start).substr(11, 2) + "=" + std::to_string(p.peakSeats));
  }
  EXPECT_EQ(points, (std::vector<std::string>{"08=1", "09=3", "10=1", "11=1", "12=0", "13=1"}));
}

TEST_F(HistoryQueryTest, DailyPeaksCoverEveryDayOfTheSpan) {
  // From 11-30 12:00 to 12-03 there are three day buckets, labelled MM-DD. SA shows 1 on 12-02
  // because the seat granted on 12-01 at 13:00 is still held.
  const auto series = query_.Usage(
      {.since = Local("2026-11-30 12:00"), .until = Local("2026-12-03")}, SeriesBucket::kDay);
  ASSERT_TRUE(series.status.ok());
  std::vector<std::string> lines;
  for (const UsageSeries& s : series.value) {
    std::string line = s.pool + "/" + s.product;
    for (const UsagePoint& p : s.points) {
      line += " " + FormatLocalTime(p.start).substr(5, 5) + "=" + std::to_string(p.peakSeats);
    }
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"P01/QD 11-30=1 12-01=1 12-02=0",
                                             "P01/QS 11-30=0 12-01=1 12-02=0",
                                             "P02/SA 11-30=0 12-01=3 12-02=1"}));
}

TEST_F(HistoryQueryTest, RefusalsPerDayByReason) {
  // The span covers two days. 11-30 gets a row with empty counts, rather than being left out.
  const auto days =
      query_.RefusalsPerDay({.since = Local("2026-11-30"), .until = Local("2026-12-02")});
  ASSERT_TRUE(days.status.ok());
  ASSERT_EQ(days.value.size(), 2u);
  EXPECT_EQ(days.value[0].day, Local("2026-11-30"));
  EXPECT_TRUE(days.value[0].counts.empty());
  EXPECT_EQ(days.value[1].day, Local("2026-12-01"));
  EXPECT_EQ(days.value[1].counts,
            (std::map<RefusalReason, int>{{RefusalReason::kWrongPassword, 1},
                                          {RefusalReason::kNoFreeSeat, 2},
                                          {RefusalReason::kUnknownProduct, 1}}));
}

TEST_F(HistoryQueryTest, SeriesTooLongIsRefused) {
  // An hourly series over about 26 years is refused as a usage error. So is a report whose since
  // is later than its until.
  const auto series = query_.Usage({.since = Local("2000-01-01"), .until = Local("2026-12-01")},
                                   SeriesBucket::kHour);
  EXPECT_EQ(series.status.code(), ErrorCode::kUsage);
  const auto backwards =
      query_.Report({.since = Local("2026-12-02"), .until = Local("2026-12-01")});
  EXPECT_EQ(backwards.status.code(), ErrorCode::kUsage);
}

TEST(HistoryQuery, OpeningTellsAMissingFileFromABadOne) {
  ProgramHome home{"kv-history"};
  HistoryQuery query;
  // A missing file gives kNotFound. 4096 bytes of 'x' give a different error, and its text must
  // contain the file's path.
  EXPECT_EQ(query.Open(home.HistoryFile()).code(), ErrorCode::kNotFound);
  std::ofstream(home.HistoryFile()) << std::string(4096, 'x');
  const Status notADatabase = query.Open(home.HistoryFile());
  EXPECT_FALSE(notADatabase.ok());
  EXPECT_NE(notADatabase.code(), ErrorCode::kNotFound);
  EXPECT_NE(notADatabase.error().find(home.HistoryFile().string()), std::string::npos);
}

}  // namespace
}  // namespace kv
