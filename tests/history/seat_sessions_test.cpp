/*
 * Checks two steps of the seat history: PairSeatSessions turning a time-ordered list of events
 * into seat sessions, and SeatPeaks with SeatHoursIn measuring those sessions over a span.
 * Describe renders each session as "pool/product computer HH:MM-HH:MM" so a case compares plain
 * strings, spelled as in the grant that opened it. The peak tests build a SeatPeaks from bucket
 * starts and a span, Add each session, and read one peak per bucket from Finish. When an end and a
 * start fall on the same instant, the seat is freed before it is taken again.
 */
#include <gtest/gtest.h>

#include "history/HistoryTime.h"
#include "history/SeatPeaks.h"
#include "history/SeatSessions.h"
#include "history/history_test_support.h"

namespace kv {
namespace {

using test::Event;
using K = HistoryKind;

// "WS-2 08:00-09:00" per session, "-" for one still held.
std::vector<std::string> Describe(const std::vector<SeatSession>& sessions) {
  std::vector<std::string> lines;
  for (const SeatSession& s : sessions) {
    // Takes five characters from position 11, the HH:MM after a "YYYY-MM-DD " date, which is how
    // the expected "08:00" strings come out; every case lies on one day, so the date is not
    // needed.
    const auto clock = [](SystemTime t) { return FormatLocalTime(t).substr(11, 5); };
    // A session with no end prints nothing after the dash, giving "P01/QD A 08:00-".
    lines.push_back(s.pool + "/" + s.product + " " + s.computer + " " + clock(s.start) + "-" +
                    (s.end ? clock(*s.end) : ""));
  }
  return lines;
}

// Sessions come out in the order their grants were read, not the order they ended: in the case of
// an end without a product, the still-held "P02/SA A 08:02-" sits between the two closed seats of
// A and the seat of B.
TEST(SeatSessions, PairsEachGrantWithTheEndOfTheSameSeat) {
  struct Case {
    const char* name;
    std::vector<HistoryEvent> events;
    std::vector<std::string> sessions;
  };
  // The cases fix how an end finds its seat. Pool and product codes compare without letter case.
  // The workstation is the IP when one is given, and otherwise the computer name without case. An
  // empty product widens the end to every seat of that workstation in the pool, and an empty pool
  // widens it to all pools. Of two equal seats, the older one ends first.
  const Case cases[] = {
      {.name = "every kind of end closes a seat",
       .events = {Event(K::kGrant, "2026-12-01 08:00", "P01", "QD", "A", "127.0.0.2"),
                  Event(K::kGrant, "2026-12-01 08:01", "P01", "QD", "B", "127.0.0.3"),
                  Event(K::kGrant, "2026-12-01 08:02", "P01", "QD", "C", "127.0.0.4"),
                  Event(K::kGrant, "2026-12-01 08:03", "P01", "QD", "D", "127.0.0.5"),
                  Event(K::kGrant, "2026-12-01 08:04", "P01", "QD", "E", "127.0.0.6"),
                  Event(K::kRelease, "2026-12-01 09:00", "P01", "QD", "A", "127.0.0.2"),
                  Event(K::kExit, "2026-12-01 09:01", "P01", "QD", "B", "127.0.0.3"),
                  Event(K::kLost, "2026-12-01 09:02", "P01", "QD", "C", "127.0.0.4"),
                  Event(K::kScanRemoval, "2026-12-01 09:03", "P01", "QD", "D", "127.0.0.5"),
                  Event(K::kAdminRelease, "2026-12-01 09:04", "P01", "QD", "E", "127.0.0.6")},
       .sessions = {"P01/QD A 08:00-09:00", "P01/QD B 08:01-09:01", "P01/QD C 08:02-09:02",
                    "P01/QD D 08:03-09:03", "P01/QD E 08:04-09:04"}},
      {.name = "an end of another product, pool or workstation leaves the seat held",
       .events = {Event(K::kGrant, "2026-12-01 08:00", "P01", "QD", "A", "127.0.0.2"),
                  Event(K::kRelease, "2026-12-01 08:10", "P01", "QS", "A", "127.0.0.2"),
                  Event(K::kRelease, "2026-12-01 08:20", "P02", "QD", "A", "127.0.0.2"),
                  Event(K::kRelease, "2026-12-01 08:30", "P01", "QD", "A", "127.0.0.3")},
       .sessions = {"P01/QD A 08:00-"}},
      {.name = "pool and code ignore letter case; the IP names the workstation",
       .events = {Event(K::kGrant, "2026-12-01 08:00", "p01", "qd", "A", "127.0.0.2"),
                  Event(K::kRelease, "2026-12-01 08:10", "P01", "QD", "renamed", "127.0.0.2")},
       .sessions = {"p01/qd A 08:00-08:10"}},
      {.name = "without an IP the computer name names the workstation",
       .events = {Event(K::kGrant, "2026-12-01 08:00", "P01", "QD", "Ws-A", ""),
                  Event(K::kRelease, "2026-12-01 08:10", "P01", "QD", "WS-B", ""),
                  Event(K::kRelease, "2026-12-01 08:20", "P01", "QD", "WS-A", "")},
       .sessions = {"P01/QD Ws-A 08:00-08:20"}},
      {.name = "two seats of one workstation end oldest first",
       .events = {Event(K::kGrant, "2026-12-01 08:00", "P01", "QD", "A", "127.0.0.2"),
                  Event(K::kGrant, "2026-12-01 08:05", "P01", "QD", "A", "127.0.0.2"),
                  Event(K::kLost, "2026-12-01 08:10", "P01", "QD", "A", "127.0.0.2")},
       .sessions = {"P01/QD A 08:00-08:10", "P01/QD A 08:05-"}},
      {.name = "an end without a product ends every seat of the workstation in that pool",
       .events = {Event(K::kGrant, "2026-12-01 08:00", "P01", "QD", "A", "127.0.0.2"),
                  Event(K::kGrant, "2026-12-01 08:01", "P01", "QS", "A", "127.0.0.2"),
                  Event(K::kGrant, "2026-12-01 08:02", "P02", "SA", "A", "127.0.0.2"),
                  Event(K::kGrant, "2026-12-01 08:03", "P01", "QD", "B", "127.0.0.3"),
                  Event(K::kExit, "2026-12-01 09:00", "P01", "", "A", "127.0.0.2")},
       .sessions = {"P01/QD A 08:00-09:00", "P01/QS A 08:01-09:00", "P02/SA A 08:02-",
                    "P01/QD B 08:03-"}},
      {.name = "an end without pool or product ends every seat of the workstation",
       .events = {Event(K::kGrant, "2026-12-01 08:00", "P01", "QD", "A", "127.0.0.2"),
                  Event(K::kGrant, "2026-12-01 08:02", "P02", "SA", "A", "127.0.0.2"),
                  Event(K::kScanRemoval, "2026-12-01 09:00", "", "", "A", "127.0.0.2")},
       .sessions = {"P01/QD A 08:00-09:00", "P02/SA A 08:02-09:00"}},
      {.name = "ends and refusals without a seat change nothing",
       .events = {Event(K::kRelease, "2026-12-01 07:00", "P01", "QD", "A", "127.0.0.2"),
                  Event(K::kRefusal, "2026-12-01 07:30", "P01", "QD", "A", "127.0.0.2",
                        RefusalReason::kNoFreeSeat),
                  Event(K::kGrant, "2026-12-01 08:00", "P01", "QD", "A", "127.0.0.2")},
       .sessions = {"P01/QD A 08:00-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(PairSeatSessions(c.events)), c.sessions);
  }
}

// Five sessions against six spans, each span one bucket, so Finish gives its single peak and the
// first moment it was reached. In 07:00-23:00 the sessions from 08:00, 09:00 and 09:15 overlap at
// 09:15 for 3. At 10:00 the 08:00 session ends as the open one starts, so the count there is 2,
// not 3. In 07:00-08:00 nothing is held, and the peak of 0 is reported at the span's first
// instant.
TEST(SeatPeaks, PeakCountsEveryMomentOfTheSpan) {
  const auto at = [](const char* clock) { return test::Local(std::string("2026-12-01 ") + clock); };
  const std::vector<SeatSession> sessions = {
      {.start = at("08:00"), .end = at("10:00")},
      {.start = at("09:00"), .end = at("09:30")},
      {.start = at("09:15"), .end = at("12:00")},
      {.start = at("09:40"), .end = at("09:40")},   // given back at once: never in use
      {.start = at("10:00"), .end = std::nullopt},  // takes the seat given back at 10:00
  };
  struct Case {
    const char* from;
    const char* to;
    int seats;
    const char* when;
  };
  const Case cases[] = {
      {.from = "07:00", .to = "08:00", .seats = 0, .when = "07:00"},
      {.from = "07:00", .to = "23:00", .seats = 3, .when = "09:15"},
      {.from = "09:20", .to = "09:25", .seats = 3, .when = "09:20"},
      {.from = "09:30", .to = "10:00", .seats = 2, .when = "09:30"},
      {.from = "10:00", .to = "11:00", .seats = 2, .when = "10:00"},
      {.from = "12:00", .to = "23:00", .seats = 1, .when = "12:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + "-" + c.to);
    // The sessions that overlap the span, in the order they began, as the database gives them.
    const std::vector<SystemTime> starts = {at(c.from)};
    // One bucket that begins at the span's start, so Finish returns exactly one peak.
    SeatPeaks peaks(starts, at(c.from), at(c.to));
    for (const SeatSession& s : sessions) {
      // A session ending exactly at the span's start or beginning exactly at its end is left out:
      // for 12:00-23:00 the 09:15-12:00 session drops and only the open one counts, peak 1 at
      // 12:00.
      if (s.start < at(c.to) && (!s.end || *s.end > at(c.from))) peaks.Add(s.start, s.end);
    }
    const auto peak = peaks.Finish().front();
    EXPECT_EQ(peak.seats, c.seats);
    EXPECT_EQ(peak.time, at(c.when));
  }
  // Hours are clipped to the window: 08:00-10:00 inside 09:30-23:00 keeps only 09:30-10:00, half
  // an hour.
  EXPECT_DOUBLE_EQ(SeatHoursIn(sessions[0], at("09:30"), at("23:00")), 0.5);
  // An open session counts up to the window's end: from 10:00 to 11:30 is 1.5 hours.
  EXPECT_DOUBLE_EQ(SeatHoursIn(sessions[4], at("09:00"), at("11:30")), 1.5);
  // 09:00-09:30 lies wholly before 11:00-12:00, so it gives no hours.
  EXPECT_DOUBLE_EQ(SeatHoursIn(sessions[1], at("11:00"), at("12:00")), 0.0);
}

// The first bucket starts at 08:00 but the span at 08:30, so it is measured from 08:30: only the
// 07:00 session is held then (1), and the 08:45 start lifts it to 2. At 09:00 the 07:00 session
// ends as the open one begins, so the 09:00 bucket opens at 2 with the 08:45 one. The 10:00 bucket
// also starts at 2 and falls to 1 at 10:15. The 11:00 bucket holds the open session alone.
TEST(SeatPeaks, EachBucketStartsWithTheSeatsInUseAfterItsFirstInstant) {
  const auto at = [](const char* clock) { return test::Local(std::string("2026-12-01 ") + clock); };
  // Buckets of an hour from 08:00; the span begins at 08:30.
  const std::vector<SystemTime> starts = {at("08:00"), at("09:00"), at("10:00"), at("11:00")};
  SeatPeaks peaks(starts, at("08:30"), at("11:30"));
  peaks.Add(at("07:00"), at("09:00"));  // ends as the 09:00 bucket begins
  peaks.Add(at("08:45"), at("10:15"));
  peaks.Add(at("09:00"), std::nullopt);  // begins as the 09:00 bucket begins
  // Given back at the instant it was taken, this session never adds to a count, so the 10:00
  // bucket's peak stays 2 at 10:00.
  peaks.Add(at("10:15"), at("10:15"));
  const auto result = peaks.Finish();
  // One peak per bucket start, including the first bucket that begins before the span.
  ASSERT_EQ(result.size(), 4u);
  const std::pair<int, const char*> expected[] = {
      {2, "08:45"}, {2, "09:00"}, {2, "10:00"}, {1, "11:00"}};
  for (std::size_t i = 0; i < result.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(result[i].seats, expected[i].first);
    EXPECT_EQ(result[i].time, at(expected[i].second));
  }
}

}  // namespace
}  // namespace kv
