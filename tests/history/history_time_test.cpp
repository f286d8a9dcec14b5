/*
 * Checks the time functions the history reports rely on. They cover ParseHistoryTime on absolute
 * dates and relative ages, local and ISO formatting, and bucket starts, next buckets and names for
 * hours, days, ISO weeks and months. They also cover the millisecond epoch conversion. Every
 * expectation assumes the UTC+8 zone installed by history_test_support, so a local midnight falls
 * 8 hours before the UTC midnight of the same date.
 */
#include <gtest/gtest.h>

#include "history/HistoryTime.h"
#include "history/history_test_support.h"

namespace kv {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// 2026-12-01 00:00:00 UTC, which is 08:00 in the tests' zone (UTC+8).
const SystemTime kUtcDecFirst = std::chrono::sys_days{std::chrono::year{2026} / 12 / 1};

TEST(HistoryTime, ReadsDatesTimesAndAges) {
  // now is 05:00 UTC, which is 13:00 local; the relative ages below count back from it.
  const SystemTime now = kUtcDecFirst + hours(5);
  struct Case {
    const char* text;
    std::optional<SystemTime> expected;
  };
  // A bare date means local midnight. For example, 2026-12-01 00:00 at UTC+8 is 2026-11-30 16:00
  // UTC, that is kUtcDecFirst minus 8 h, and 2024-02-29 likewise lands on 02-28 16:00 UTC. The
  // rejected texts cover out-of-range fields, impossible days such as 2026-02-30 and 2025-02-29 in
  // a common year, hour 24 and second 60, zone suffixes, other separators, two-digit years, dates
  // before 1970, fullwidth digits, an overflowing count, signs, spaces and upper-case units.
  const Case cases[] = {
      {.text = "2026-12-01", .expected = kUtcDecFirst - hours(8)},
      {.text = "2026-12-01T08:00", .expected = kUtcDecFirst},
      {.text = "2026-12-01 08:00", .expected = kUtcDecFirst},
      {.text = "2026-12-01T09:30:15",
       .expected = kUtcDecFirst + hours(1) + minutes(30) + seconds(15)},
      {.text = "2024-02-29",
       .expected = std::chrono::sys_days{std::chrono::year{2024} / 2 / 28} + hours(16)},
      {.text = "7d", .expected = now - hours(7 * 24)},
      {.text = "12h", .expected = now - hours(12)},
      {.text = "30m", .expected = now - minutes(30)},
      {.text = "45s", .expected = now - seconds(45)},
      {.text = "0d", .expected = now},
      {.text = "now", .expected = now},
      // Not times.
      {.text = "", .expected = std::nullopt},
      {.text = "7", .expected = std::nullopt},
      {.text = "d", .expected = std::nullopt},
      {.text = "7w", .expected = std::nullopt},
      {.text = "-7d", .expected = std::nullopt},
      {.text = "7 d", .expected = std::nullopt},
      {.text = "7D", .expected = std::nullopt},
      {.text = "99999999d", .expected = std::nullopt},
      {.text = "2026-13-01", .expected = std::nullopt},
      {.text = "2026-02-30", .expected = std::nullopt},
      {.text = "2025-02-29", .expected = std::nullopt},
      {.text = "2026-12-00", .expected = std::nullopt},
      {.text = "2026-12-01T24:00", .expected = std::nullopt},
      {.text = "2026-12-01T08:60", .expected = std::nullopt},
      {.text = "2026-12-01T08:00:60", .expected = std::nullopt},
      {.text = "2026-12-01T08", .expected = std::nullopt},
      {.text = "2026-12-01T08:00Z", .expected = std::nullopt},
      {.text = "2026-12-01x", .expected = std::nullopt},
      {.text = "2026/12/01", .expected = std::nullopt},
      {.text = "26-12-01", .expected = std::nullopt},
      {.text = "1969-12-31", .expected = std::nullopt},
      {.text = "２０２６-12-01", .expected = std::nullopt},
  };
  for (const Case& c : cases) {
    // Puts the case text into any failure message, so one failing case among many can be told
    // apart.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseHistoryTime(c.text, now), c.expected);
  }
}

TEST(HistoryTime, PrintsLocalTimes) {
  // The 999 ms must be cut off rather than rounded, so 08:00:05.999 prints as 08:00:05.
  const SystemTime time = kUtcDecFirst + seconds(5) + std::chrono::milliseconds(999);
  EXPECT_EQ(FormatLocalTime(time), "2026-12-01 08:00:05");
  EXPECT_EQ(FormatIsoTime(time), "2026-12-01T08:00:05+08:00");
  // Nine hours before UTC midnight is 15:00 UTC on 11-30, which is 23:00 local, so the date also
  // steps back across local midnight.
  EXPECT_EQ(FormatLocalTime(kUtcDecFirst - hours(9)), "2026-11-30 23:00:00");
}

TEST(HistoryTime, BucketsBeginAtLocalHoursAndMidnights) {
  // Bucket edges are local: 08:59:59 local belongs to the 08:00 hour and to the day that began at
  // local midnight, not at UTC midnight.
  const SystemTime time = test::Local("2026-12-01 08:59:59");
  EXPECT_EQ(BucketStart(time, SeriesBucket::kHour), test::Local("2026-12-01 08:00"));
  EXPECT_EQ(BucketStart(time, SeriesBucket::kDay), test::Local("2026-12-01"));
  EXPECT_EQ(NextBucket(test::Local("2026-12-01 08:00"), SeriesBucket::kHour),
            test::Local("2026-12-01 09:00"));
  // A day step from the last day of a year must roll the month and the year.
  EXPECT_EQ(NextBucket(test::Local("2026-12-31"), SeriesBucket::kDay), test::Local("2027-01-01"));
}

TEST(HistoryTime, WeeksBeginOnMondayAndMonthsOnTheFirst) {
  // Each case gives a time, the start its bucket must have, the start of the following bucket and
  // the bucket's name. 2026-12-01 is a Tuesday, so its ISO week began on Monday 11-30. 2026-12-31
  // is a Thursday, which keeps the week of 12-28 to 01-03 in 2026 as W53, and 2027-01-01 falls in
  // that week too.
  const struct {
    const char* time;
    SeriesBucket bucket;
    const char* start;
    const char* next;
    const char* name;
  } cases[] = {
      {"2026-12-01 08:00", SeriesBucket::kDay, "2026-12-01", "2026-12-02", "2026-12-01"},
      {"2026-12-01 08:00", SeriesBucket::kWeek, "2026-11-30", "2026-12-07", "2026-W49"},
      {"2026-12-06 23:59", SeriesBucket::kWeek, "2026-11-30", "2026-12-07", "2026-W49"},
      {"2026-12-07", SeriesBucket::kWeek, "2026-12-07", "2026-12-14", "2026-W50"},
      // ISO weeks: 2026 has 53, and its last one ends in 2027.
      {"2026-12-31", SeriesBucket::kWeek, "2026-12-28", "2027-01-04", "2026-W53"},
      {"2027-01-01", SeriesBucket::kWeek, "2026-12-28", "2027-01-04", "2026-W53"},
      {"2026-12-31 23:00", SeriesBucket::kMonth, "2026-12-01", "2027-01-01", "2026-12"},
      {"2027-02-10", SeriesBucket::kMonth, "2027-02-01", "2027-03-01", "2027-02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    const SystemTime start = BucketStart(test::Local(c.time), c.bucket);
    EXPECT_EQ(start, test::Local(c.start));
    // The next bucket is taken from the computed start, not from the case time, so the
    // start-to-next chain is what gets checked.
    EXPECT_EQ(NextBucket(start, c.bucket), test::Local(c.next));
    EXPECT_EQ(BucketName(start, c.bucket), c.name);
  }
}

TEST(HistoryTime, StoresMillisecondsSince1970) {
  // 1796083200 s is 2026-12-01 00:00 UTC (20788 days times 86400); the added 7 ms checks that
  // milliseconds survive both ways.
  EXPECT_EQ(ToUnixMillis(kUtcDecFirst + std::chrono::milliseconds(7)), 1796083200007);
  EXPECT_EQ(FromUnixMillis(1796083200007), kUtcDecFirst + std::chrono::milliseconds(7));
}

}  // namespace
}  // namespace kv
