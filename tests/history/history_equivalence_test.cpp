// The stored seat sessions give the same reports, charts and refusal counts as pairing every
// event from the first one did, on a fixed history with the awkward cases: seats granted and
// given back at the same instant, ends on the hour, seats held across days and never given
// back, a workstation holding two seats of a product, ends without a product, pool ids and codes
// in both letter cases, workstations known only by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "history/HistoryQuery.h"
#include "history/history_test_support.h"
#include "history/reference_history.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

using test::Local;

// Builds the same events on every run from an mt19937 seeded with 31. There are 12 workstations
// with 40 draws each. Each draw gives a refusal (1 in 20), or a grant that is never ended (1 in 15
// of the rest), or a grant followed by one of five kinds of end. Pools and products come in both
// letter cases.
std::vector<HistoryEvent> FixedHistory() {
  std::mt19937 random(31);
  // Gives a number from 0 to n − 1 by taking the engine's value modulo n; every call moves the
  // engine on, so the order of the picks fixes the history.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* pools[] = {"P01", "p01", "P02"};
  const char* products[] = {"QD", "qd", "SA"};
  const HistoryKind ends[] = {HistoryKind::kRelease, HistoryKind::kExit, HistoryKind::kLost,
                              HistoryKind::kScanRemoval, HistoryKind::kAdminRelease};
  std::vector<HistoryEvent> events;
  const SystemTime first = Local("2026-12-01 00:00");
  for (int ws = 0; ws < 12; ++ws) {
    // Every fourth workstation (3, 7, 11) has a name with CJK characters. Workstations 4 and 9
    // have an empty IP and are known only by name.
    const std::string name =
        ws % 4 == 3 ? "设计部-" + std::to_string(ws) : "WS-" + std::to_string(ws);
    const std::string ip = ws % 5 == 4 ? "" : "127.0.0." + std::to_string(ws + 2);
    for (int n = 0; n < 40; ++n) {
      // Quarter hours over five days, so that many events share an instant.
      const SystemTime start = first + std::chrono::minutes(15 * pick(5 * 96));
      HistoryEvent grant = test::Event(HistoryKind::kGrant, "2026-12-01", pools[pick(3)],
                                       products[pick(3)], name, ip);
      grant.time = start;
      if (pick(20) == 0) {
        grant.kind = HistoryKind::kRefusal;
        // The reason is one of the first six entries of kAllRefusalReasons; a refusal is stored
        // alone and never paired with an end.
        grant.reason = kAllRefusalReasons[pick(6)];
        events.push_back(grant);
        continue;
      }
      events.push_back(grant);
      if (pick(15) == 0) continue;  // never given back
      HistoryEvent end = grant;
      end.kind = ends[pick(5)];
      // A pick of 0 puts the end at the grant's own instant, one of the awkward cases the reports
      // must handle.
      end.time = start + std::chrono::minutes(15 * pick(30));  // at once, or up to a day later
      // One end in ten has no product, so matching an end to its seat cannot depend on the product
      // alone.
      if (pick(10) == 0) end.product.clear();
      events.push_back(end);
    }
  }
  // stable_sort keeps the order of generation among events at the same instant, so a grant ended
  // at once still comes before its end.
  std::stable_sort(events.begin(), events.end(),
                   [](const HistoryEvent& a, const HistoryEvent& b) { return a.time < b.time; });
  return events;
}

// Nine decimals make small differences in seat-hours show up in the comparison instead of being
// rounded away.
std::string Hours(double hours) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9f", hours);
  return text;
}

// Flattens a report into one line per product, holding peak, peak time, seat-hours, grants,
// refusals and top hosts. A vector mismatch then names the product that differs.
std::vector<std::string> Describe(const HistoryReport& report) {
  std::vector<std::string> lines = {FormatLocalTime(report.since) + " " +
                                    FormatLocalTime(report.until)};
  for (const ProductReport& p : report.products) {
    std::string line = p.pool + "/" + p.product + " " + std::to_string(p.peakSeats) + "@" +
                       (p.peakTime ? FormatLocalTime(*p.peakTime) : "-") + " " +
                       Hours(p.seatHours) + " " + std::to_string(p.grants) + ";";
    for (const auto& [reason, count] : p.refusals) {
      line += " " + std::string(RefusalReasonName(reason)) + "=" + std::to_string(count);
    }
    for (const HostUse& h : p.topHosts) {
      line +=
          " " + h.computer + "|" + h.ip + "=" + Hours(h.seatHours) + "/" + std::to_string(h.grants);
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Describe(const std::vector<UsageSeries>& usage) {
  std::vector<std::string> lines;
  for (const UsageSeries& series : usage) {
    std::string line = series.pool + "/" + series.product;
    for (const UsagePoint& point : series.points) {
      line +=
          " " + FormatLocalTime(point.start).substr(5, 11) + "=" + std::to_string(point.peakSeats);
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Describe(const std::vector<RefusalDay>& days) {
  std::vector<std::string> lines;
  for (const RefusalDay& day : days) {
    // substr(0, 10) keeps the date part of the day's start.
    std::string line = FormatLocalTime(day.day).substr(0, 10);
    for (const auto& [reason, count] : day.counts) {
      line += " " + std::string(RefusalReasonName(reason)) + "=" + std::to_string(count);
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(HistoryEquivalence, StoredSessionsGiveTheFiguresOfPairingEveryEvent) {
  // Setup: the fixed history, written as the service writes it.
  ProgramHome home;
  const std::vector<HistoryEvent> events = FixedHistory();
  test::WriteHistory(home.HistoryFile(), events);
  HistoryQuery query;
  ASSERT_TRUE(query.Open(home.HistoryFile()).ok());
  // A limit of 0 reads every row, as the size check below proves; the reference figures are
  // computed from this full list, read back from the file.
  const auto all = query.Events({}, 0);
  ASSERT_TRUE(all.status.ok());
  // Every generated event must be stored, including ends without a product and workstations
  // without an IP.
  ASSERT_EQ(all.value.size(), events.size());

  struct Case {
    const char* name;
    HistoryFilter filter;
  };
  const Case cases[] = {
      {.name = "everything", .filter = {.until = Local("2026-12-08")}},
      {.name = "a span that begins and ends inside seats",
       .filter = {.since = Local("2026-12-02 10:07"), .until = Local("2026-12-04 15:00")}},
      {.name = "a span that begins on the hour",
       .filter = {.since = Local("2026-12-03 09:00"), .until = Local("2026-12-03 18:00")}},
      {.name = "one pool, named in the other letter case",
       .filter = {.since = Local("2026-12-02"), .until = Local("2026-12-05"), .pool = "p01"}},
      {.name = "a span of a minute",
       .filter = {.since = Local("2026-12-03 12:00"), .until = Local("2026-12-03 12:01")}},
      {.name = "after the last event: only the seats never given back",
       .filter = {.since = Local("2026-12-09"), .until = Local("2026-12-10")}},
      {.name = "before the first event",
       .filter = {.since = Local("2026-11-20"), .until = Local("2026-11-21")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored-session report, with the top 3 hosts, is compared with the reference that pairs
    // events from the start of the history, so seats begun before the span are counted the same
    // way.
    const auto report = query.Report(c.filter, 3);
    ASSERT_TRUE(report.status.ok()) << report.status.error();
    EXPECT_EQ(Describe(report.value), Describe(test::ReferenceReport(all.value, c.filter, 3)));
    // Usage is checked in hourly and daily buckets, since where a bucket begins changes which
    // seats fall in it.
    for (SeriesBucket bucket : {SeriesBucket::kHour, SeriesBucket::kDay}) {
      const auto usage = query.Usage(c.filter, bucket);
      ASSERT_TRUE(usage.status.ok()) << usage.status.error();
      EXPECT_EQ(Describe(usage.value), Describe(test::ReferenceUsage(all.value, c.filter, bucket)));
    }
    const auto refusals = query.RefusalsPerDay(c.filter);
    ASSERT_TRUE(refusals.status.ok()) << refusals.status.error();
    EXPECT_EQ(Describe(refusals.value),
              Describe(test::ReferenceRefusalsPerDay(all.value, c.filter)));
  }
}

}  // namespace
}  // namespace kv
