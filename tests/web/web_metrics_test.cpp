/*
 * Checks that MetricsText turns a status document and service counters into scrape text. Seats,
 * seats over nodes and active alerts come out as gauges, and refusals and scans as counters, each
 * family with a TYPE line. Cases use either the fake backend's status or a hand-written JSON
 * document, with ServiceCounters set per case. The last case checks EscapeLabelValue and that pool
 * ids taken from the status are escaped in the output, and that a node count stored as a string
 * still comes out as a number.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "FakeWebBackend.h"
#include "web/MetricsText.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

TEST(MetricsTextTest, SeatsRefusalsAndScans) {
  FakeWebBackend backend;
  // A copy of the fake's counters with known scan numbers set, so the scan lines can be matched
  // exactly.
  ServiceCounters counters = backend.Counters();
  counters.scans = 7;
  counters.scanRemovals = 2;
  const std::string text = MetricsText(*backend.CurrentStatus(), counters);
  const char* expected[] = {
      "# TYPE kvserver_seats_in_use gauge\n",
      "kvserver_seats_in_use{pool=\"P01\",product=\"QD\"} 2\n",
      "kvserver_seats_in_use{pool=\"P01\",product=\"QS\"} 0\n",
      "kvserver_seats_in_use{pool=\"P02\",product=\"SA\"} 1\n",
      "kvserver_seats_nodes{pool=\"P01\",product=\"QD\"} 20\n",
      "kvserver_requesting_workstations{pool=\"P01\",product=\"QD\"} 1\n",
      "# TYPE kvserver_refusals_total counter\n",
      "kvserver_refusals_total{reason=\"no-free-seat\"} 3\n",
      "kvserver_refusals_total{reason=\"unknown-pool\"} 0\n",
      "kvserver_scans_total 7\n",
      "kvserver_scan_removals_total 2\n",
      "kvserver_scan_running 0\n",
      "kvserver_listening 1\n",
      "kvserver_history_ok 1\n",
  };
  for (const char* line : expected) EXPECT_THAT(text, HasSubstr(line));

  // Every line is a comment or "name{labels} value": nothing a scraper would choke on.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    // HELP and TYPE lines are skipped. Every other line must start with the kvserver_ prefix and
    // end in a value after its last space.
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
    EXPECT_TRUE(line.starts_with("kvserver_"));
    const auto space = line.rfind(' ');
    ASSERT_NE(space, std::string::npos);
    // std::stod throws when the text after the last space has no leading number, so a label or
    // other text in the value position fails here.
    EXPECT_NO_THROW((void)std::stod(line.substr(space + 1)));
  }
}

// Seats over the node count, refusals per product (every product listed, refused or not) and
// the active alerts.
TEST(MetricsTextTest, OverRefusalsPerProductAndAlerts) {
  // QD has 22 seats in use over 20 nodes, so its over value is 2. QS has 0 nodes and 3 in use, yet
  // its over line is expected to read 0.
  const nlohmann::json status = nlohmann::json::parse(R"({
    "listening": true,
    "alerts": [ {"alert": "over", "pool": "P01", "product": "QD", "since": "2026-12-16T08:00:00+08:00"},
                {"alert": "listeners-down", "pool": "", "product": "", "since": "2026-12-16T08:01:00+08:00"} ],
    "pools": [ {"id": "P01", "products": [ {"code": "QD", "nodes": 20, "inUse": 22},
                                           {"code": "QS", "nodes": 0, "inUse": 3} ] } ] })");
  ServiceCounters counters;
  // Only QD has a refusal count, but QS must still appear with 0.
  counters.productRefusals[{"P01", "QD"}] = 4;
  const std::string text = MetricsText(status, counters);
  const char* expected[] = {
      "# TYPE kvserver_seats_over gauge\n",
      "kvserver_seats_over{pool=\"P01\",product=\"QD\"} 2\n",
      "kvserver_seats_over{pool=\"P01\",product=\"QS\"} 0\n",
      "# TYPE kvserver_product_refusals_total counter\n",
      "kvserver_product_refusals_total{pool=\"P01\",product=\"QD\"} 4\n",
      "kvserver_product_refusals_total{pool=\"P01\",product=\"QS\"} 0\n",
      "# TYPE kvserver_alert_active gauge\n",
      "kvserver_alert_active{alert=\"over\",pool=\"P01\",product=\"QD\"} 1\n",
      "kvserver_alert_active{alert=\"listeners-down\",pool=\"\",product=\"\"} 1\n",
  };
  for (const char* line : expected) EXPECT_THAT(text, HasSubstr(line));
}

TEST(MetricsTextTest, LabelValuesAreEscaped) {
  const struct {
    const char* value;
    const char* escaped;
  } cases[] = {
      {.value = "P01", .escaped = "P01"},       {.value = "a\"b", .escaped = "a\\\"b"},
      {.value = "a\\b", .escaped = "a\\\\b"},   {.value = "a\nb", .escaped = "a\\nb"},
      {.value = "服务器", .escaped = "服务器"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(EscapeLabelValue(c.value), c.escaped);
  }
  nlohmann::json status = FakeWebBackend::InitialStatus();
  status["pools"][0]["id"] = "P\"1\n";
  status["pools"][0]["products"][0]["nodes"] = "20";  // as older servers wrote it
  // Empty counters: only the nodes line built from the altered status is checked, with its pool id
  // escaped.
  const std::string text = MetricsText(status, {});
  EXPECT_THAT(text, HasSubstr("kvserver_seats_nodes{pool=\"P\\\"1\\n\",product=\"QD\"} 20\n"));
}

}  // namespace
}  // namespace kv
