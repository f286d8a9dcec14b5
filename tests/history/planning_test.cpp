// The planning figures on a fixed history whose figures are worked out by hand below, through
// HistoryQuery::Planning and kvserverctl report --by.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/ctl/ReportCommand.h"
#include "history/HistoryLog.h"
#include "history/HistoryQuery.h"
#include "history/history_test_support.h"

namespace kv::test {
namespace {

using K = HistoryKind;
using Cells = std::vector<std::string>;

// P01/QD has 2 nodes until a reload gives it 3 on 12-02 at 12:00; P01/QS has 5 and is never
// used. (2026-12-01 is a Tuesday: its week, 2026-W49, began on Monday 11-30.)
//
//   12-01  A 08:00-12:00, B 09:00-10:00: 2 of 2 in use 09-10 (at capacity, near full 1 h);
//          seat-hours 4 + 1 = 5; turned away once (09:30), refused once (09:40)
//   12-02  C 09:00-13:00, D 11:00-14:00: 2 of 2 in use 11-12 (at capacity, near full 1 h), 2 of
//          3 12-13 (below 90 %, above 60 %); seat-hours 4 + 3 = 7; turned away twice
//   12-05  F 22:00-02:00 next day: 2 h on each side of midnight, the peak carried into 12-06
//   12-07  G 20:00-00:00: given back at midnight, so not in use on 12-08
//   12-08  E 10:00, still held at the span's end (12-09 00:00): 14 h; its own workstation is
//          turned away at 12:00 (asking again for what it holds), which ends no seat
// A refusal of a product the history does not otherwise know (P01/SA) gets no row.
class PlanningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HistoryLog log(home_.HistoryFile(), HistorySettings{.enabled = true, .keepDays = 0});
    ASSERT_EQ(log.Stats().state, HistoryState::kOk) << log.Stats().error;
    log.RecordCapacity(
        {{.time = Local("2026-11-20 08:00"), .pool = "P01", .product = "QD", .nodes = 2},
         {.time = Local("2026-11-20 08:00"), .pool = "P01", .product = "QS", .nodes = 5}});
    log.RecordCapacity(
        {{.time = Local("2026-12-02 12:00"), .pool = "P01", .product = "QD", .nodes = 3},
         {.time = Local("2026-12-02 12:00"), .pool = "P01", .product = "QS", .nodes = 5}});
    const auto seat = [&](const std::string& from, const std::string& to, const std::string& ip) {
      log.Record(Event(K::kGrant, from, "P01", "QD", "WS", ip));
      if (!to.empty()) log.Record(Event(K::kRelease, to, "P01", "QD", "WS", ip));
    };
    seat("2026-12-01 08:00", "2026-12-01 12:00", "127.0.0.1");
    seat("2026-12-01 09:00", "2026-12-01 10:00", "127.0.0.2");
    seat("2026-12-02 09:00", "2026-12-02 13:00", "127.0.0.3");
    seat("2026-12-02 11:00", "2026-12-02 14:00", "127.0.0.4");
    seat("2026-12-05 22:00", "2026-12-06 02:00", "127.0.0.9");
    seat("2026-12-07 20:00", "2026-12-08 00:00", "127.0.0.10");
    seat("2026-12-08 10:00", "", "127.0.0.5");
    for (const auto& [time, ip] :
         {std::pair{"2026-12-01 09:30", "127.0.0.6"}, std::pair{"2026-12-02 11:30", "127.0.0.7"},
          std::pair{"2026-12-02 11:40", "127.0.0.8"}, std::pair{"2026-12-08 12:00", "127.0.0.5"}}) {
      log.Record(Event(K::kTurnedAway, time, "P01", "QD", "WS", ip));
    }
    log.Record(Event(K::kRefusal, "2026-12-01 09:40", "P01", "QD", "WS", "127.0.0.6",
                     RefusalReason::kNoFreeSeat));
    log.Record(Event(K::kRefusal, "2026-12-02 09:00", "P01", "SA", "WS", "127.0.0.6",
                     RefusalReason::kUnknownProduct));
    log.Flush();
    ASSERT_EQ(log.Stats().dropped, 0u);
  }

  std::vector<Cells> Rows(SeriesBucket bucket, int percent) const {
    HistoryQuery query;
    EXPECT_TRUE(query.Open(home_.HistoryFile()).ok());
    const auto report = query.Planning({.since = Local("2026-12-01"), .until = Local("2026-12-09")},
                                       bucket, percent);
    EXPECT_TRUE(report.status.ok()) << report.status.error();
    std::vector<Cells> rows;
    for (const PlanningRow& row : report.value.rows) rows.push_back(PlanningCells(row));
    return rows;
  }

  ProgramHome home_{"kv-planning"};
};

// A row of QS, never used: the columns of kPlanningColumns.
Cells QS(const std::string& period) {
  return {period, "P01", "QS", "0", "5", "0.00", "0", "0.00", "0.00", "0", "0"};
}

TEST_F(PlanningTest, FiguresPerDayWeekAndMonth) {
  const struct {
    const char* name;
    SeriesBucket bucket;
    int percent;
    std::vector<Cells> rows;
  } cases[] = {
      {.name = "by day",
       .bucket = SeriesBucket::kDay,
       .percent = 90,
       .rows = {{"2026-12-01", "P01", "QD", "2", "2", "1.00", "1", "1.00", "5.00", "1", "1"},
                QS("2026-12-01"),
                {"2026-12-02", "P01", "QD", "2", "2", "1.00", "1", "1.00", "7.00", "2", "0"},
                QS("2026-12-02"),
                {"2026-12-03", "P01", "QD", "0", "3", "0.00", "0", "0.00", "0.00", "0", "0"},
                QS("2026-12-03"),
                {"2026-12-04", "P01", "QD", "0", "3", "0.00", "0", "0.00", "0.00", "0", "0"},
                QS("2026-12-04"),
                {"2026-12-05", "P01", "QD", "1", "3", "0.33", "0", "0.00", "2.00", "0", "0"},
                QS("2026-12-05"),
                {"2026-12-06", "P01", "QD", "1", "3", "0.33", "0", "0.00", "2.00", "0", "0"},
                QS("2026-12-06"),
                {"2026-12-07", "P01", "QD", "1", "3", "0.33", "0", "0.00", "4.00", "0", "0"},
                QS("2026-12-07"),
                {"2026-12-08", "P01", "QD", "1", "3", "0.33", "0", "0.00", "14.00", "1", "0"},
                QS("2026-12-08")}},
      {.name = "by week",
       .bucket = SeriesBucket::kWeek,
       .percent = 90,
       .rows = {{"2026-W49", "P01", "QD", "2", "2", "1.00", "2", "2.00", "16.00", "3", "1"},
                QS("2026-W49"),
                {"2026-W50", "P01", "QD", "1", "3", "0.33", "0", "0.00", "18.00", "1", "0"},
                QS("2026-W50")}},
      {.name = "by month",
       .bucket = SeriesBucket::kMonth,
       .percent = 90,
       .rows = {{"2026-12", "P01", "QD", "2", "2", "1.00", "2", "2.00", "34.00", "4", "1"},
                QS("2026-12")}},
      // 2 of 3 seats is near full at 60 %; a lone seat of 2 is not (50 %), nor of 3.
      {.name = "by month at 60 %",
       .bucket = SeriesBucket::kMonth,
       .percent = 60,
       .rows = {{"2026-12", "P01", "QD", "2", "2", "1.00", "2", "3.00", "34.00", "4", "1"},
                QS("2026-12")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Rows(c.bucket, c.percent), c.rows);
  }
}

TEST_F(PlanningTest, ThePeriodsOfAnHourAreRefused) {
  HistoryQuery query;
  ASSERT_TRUE(query.Open(home_.HistoryFile()).ok());
  const auto report = query.Planning({.since = Local("2026-12-01"), .until = Local("2026-12-02")},
                                     SeriesBucket::kHour, 90);
  EXPECT_EQ(report.status.code(), ErrorCode::kUsage);
}

TEST_F(PlanningTest, ReportByReadsThePercentOfTheSettingsAndWritesCsvOrATable) {
  home_.WriteSettings({{.name = "Alerts", .keys = {{"Percent", "60"}}}});
  const std::vector<std::string> span = {"--since", "2026-12-01", "--until", "2026-12-09"};
  const auto run = [&](std::vector<std::string> args, std::string& out) {
    args.insert(args.end(), span.begin(), span.end());
    std::ostringstream output, errors;
    const int exit = RunReportCommand(home_.Path(), args, output, errors);
    EXPECT_EQ(errors.str(), "");
    out = output.str();
    return exit;
  };
  std::string csv;
  ASSERT_EQ(run({"--by", "month", "--csv"}, csv), 0);
  EXPECT_EQ(csv,
            "period,pool,product,peak,nodes,peak_share,days_at_capacity,hours_near_full,"
            "seat_hours,turned_away,refusals\r\n"
            "2026-12,P01,QD,2,2,1.00,2,3.00,34.00,4,1\r\n"
            "2026-12,P01,QS,0,5,0.00,0,0.00,0.00,0,0\r\n");
  std::string table;
  ASSERT_EQ(run({"--by=week"}, table), 0);
  EXPECT_NE(table.find("near full: 60% of the nodes"), std::string::npos) << table;
  EXPECT_NE(table.find("HOURS >=60%"), std::string::npos) << table;
  EXPECT_NE(table.find("2026-W49  P01   QD"), std::string::npos) << table;

  std::ostringstream output, errors;
  EXPECT_EQ(RunReportCommand(home_.Path(), {"--by", "year"}, output, errors), 2);
  EXPECT_NE(errors.str().find("--by needs day, week or month"), std::string::npos) << errors.str();
}

}  // namespace
}  // namespace kv::test
