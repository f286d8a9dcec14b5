#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>

#include "service/EventLog.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

class EventLogTest : public ::testing::Test {
 protected:
  int Lines() const {
    const std::string text = out.str();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  std::ostringstream out;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  EventLog log{out, [this] { return now; }};
};

TEST_F(EventLogTest, ASourceGetsAFewLinesASpanAndItsNextLineCountsTheRest) {
  for (int i = 0; i < EventLog::kLinesPerSpan + 3; ++i) log.Write("10.0.0.1", "refused");
  EXPECT_EQ(Lines(), EventLog::kLinesPerSpan);
  log.Write("10.0.0.2", "refused");  // another source is not held back
  EXPECT_EQ(Lines(), EventLog::kLinesPerSpan + 1);
  now += EventLog::kSpan;
  log.Write("10.0.0.1", "refused again");
  EXPECT_NE(out.str().find("refused again (3 more like it from 10.0.0.1 not logged)"),
            std::string::npos);
}

// A full table of sources that were held back does not shut every later source out: once
// their spans have ended they are forgotten, each with a line that says what it held back.
TEST_F(EventLogTest, SourcesThatWereHeldBackAreForgottenWhenTheirSpanEnds) {
  for (std::size_t i = 0; i < EventLog::kMaxSources; ++i) {
    for (int line = 0; line <= EventLog::kLinesPerSpan; ++line) {
      log.Write("s" + std::to_string(i), "flood");
    }
  }
  log.Write("settings", "within the span: no room");
  EXPECT_EQ(out.str().find("no room"), std::string::npos);
  now += EventLog::kSpan;
  out.str("");
  log.Write("settings", "cfg.ini cannot be read");
  const std::string text = out.str();
  EXPECT_NE(text.find("kvserver: 1 more lines from s0 were not logged"), std::string::npos);
  EXPECT_NE(text.find("kvserver: cfg.ini cannot be read"), std::string::npos);
  EXPECT_EQ(Lines(), static_cast<int>(EventLog::kMaxSources) + 1);
}

}  // namespace
}  // namespace kv
