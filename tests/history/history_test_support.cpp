/*
 * Gives the history tests a fixed local zone and small helpers. Local turns text into a SystemTime
 * through ParseHistoryTime, and Event builds a HistoryEvent whose MAC comes from the IP's last
 * part. WriteHistory stores events through a HistoryLog, while ReadRows and IntegrityCheck reopen
 * the database read-only with SqliteDb to inspect it. The zone is installed by a gtest global
 * environment before any test runs, so every Local call and every formatted local time depends on
 * it.
 */
#include "history/history_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "history/HistoryLog.h"
#include "history/HistoryTime.h"
#include "history/Sqlite.h"

namespace kv::test {
namespace {

class ChinaTimeZone : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
  }
};
// Registering during static initialisation hands the environment to gtest, which takes ownership;
// the pointer is kept only so the call runs.
[[maybe_unused]] const auto* const kZone = ::testing::AddGlobalTestEnvironment(new ChinaTimeZone);

}  // namespace

SystemTime Local(const std::string& text) {
  // Relative texts such as "7d" are measured from the real clock, so only absolute texts give
  // repeatable times.
  const auto time = ParseHistoryTime(text, std::chrono::system_clock::now());
  EXPECT_TRUE(time.has_value()) << text;
  // A text that does not parse records a failure and yields the epoch, so the test carries on.
  return time.value_or(SystemTime{});
}

HistoryEvent Event(HistoryKind kind, const std::string& localTime, const std::string& pool,
                   const std::string& product, const std::string& computer, const std::string& ip,
                   RefusalReason reason) {
  const std::string last = ip.empty() ? "00" : ip.substr(ip.rfind('.') + 1);
  return {Local(localTime),
          kind,
          reason,
          pool,
          product,
          computer,
          ip,
          "AA-AA-AA-AA-AA-" + std::string(last.size() < 2 ? "0" : "") + last};
}

void WriteHistory(const std::filesystem::path& file, const std::vector<HistoryEvent>& events) {
  HistoryLog log(file, HistorySettings{.enabled = true, .keepDays = 0});
  ASSERT_EQ(log.Stats().state, HistoryState::kOk) << log.Stats().error;
  for (const HistoryEvent& event : events) log.Record(event);
  log.Flush();
  // Compared after Flush, so any event the log dropped fails the test.
  ASSERT_EQ(log.Stats().recorded, events.size());
}

std::vector<std::string> ReadRows(const std::filesystem::path& file) {
  SqliteDb db;
  EXPECT_TRUE(db.Open(file, SqliteDb::Mode::kReadOnly, 1000).ok());
  SqliteStatement select(db,
                         "SELECT kind, reason, pool, product, computer, ip, mac FROM events"
                         " ORDER BY id");
  std::vector<std::string> rows;
  while (select.Step()) {
    std::string row;
    // Joins the seven selected columns with "|", in the order of the SELECT list.
    for (int column = 0; column < 7; ++column) row += (column ? "|" : "") + select.Text(column);
    rows.push_back(row);
  }
  EXPECT_TRUE(select.status().ok()) << select.status().error();
  return rows;
}

std::string IntegrityCheck(const std::filesystem::path& file) {
  SqliteDb db;
  if (Status status = db.Open(file, SqliteDb::Mode::kReadOnly, 1000); !status) {
    return status.error();
  }
  std::string answer;
  if (Status status = db.QueryText("PRAGMA integrity_check", answer); !status) {
    return status.error();
  }
  return answer;
}

}  // namespace kv::test
