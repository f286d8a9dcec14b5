// Layout versions of the history database: the service brings an older file to the current
// layout at start, once, keeping every event; readers never change a file; a crash's open seats
// end as lost at the next start.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "history/HistoryLog.h"
#include "history/HistoryMigrations.h"
#include "history/HistoryQuery.h"
#include "history/HistorySchema.h"
#include "history/Sqlite.h"
#include "history/WorkstationNotes.h"
#include "history/history_test_support.h"
#include "history/reference_history.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Local;

// Fixture file in layout 1, left by a run whose server died while WS-2 held a seat. SetUp copies
// it for each test, so the fixture itself is never changed.
const fs::path kVersion1 = fs::path(KV_HISTORY_FIXTURES) / "version1.sqlite";

// Reads the whole file as raw bytes. Comparing the bytes before and after therefore catches any
// write, even one that leaves every row the same.
std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs one statement that yields a single text value, on a read-only connection, so the check
// itself cannot change the file. On failure the EXPECT records it and an empty string comes back.
std::string Pragma(const fs::path& file, const char* pragma) {
  SqliteDb db;
  EXPECT_TRUE(db.Open(file, SqliteDb::Mode::kReadOnly, 1000).ok());
  std::string value;
  EXPECT_TRUE(db.QueryText(pragma, value).ok()) << pragma;
  return value;
}

// Every event with its time, in the order written.
std::vector<std::string> EventsWithTimes(const fs::path& file) {
  // Rows read as "id@time_ms", each followed by the text that test::ReadRows gives at the same
  // position. A lost, added or reordered event therefore changes the list.
  SqliteDb db;
  EXPECT_TRUE(db.Open(file, SqliteDb::Mode::kReadOnly, 1000).ok());
  SqliteStatement select(db, "SELECT id, time_ms FROM events ORDER BY id");
  std::vector<std::string> rows;
  while (select.Step()) rows.push_back(select.Text(0) + "@" + select.Text(1));
  const std::vector<std::string> texts = test::ReadRows(file);
  // Bounded by both sizes, so a shorter list is never indexed past its end. Any extra rows keep
  // only their id@time part.
  for (std::size_t i = 0; i < rows.size() && i < texts.size(); ++i) rows[i] += " " + texts[i];
  return rows;
}

// "pool/product computer HH:MM-HH:MM ended_by", in the order of their start.
std::vector<std::string> Sessions(const fs::path& file) {
  SqliteDb db;
  EXPECT_TRUE(db.Open(file, SqliteDb::Mode::kReadOnly, 1000).ok());
  SqliteStatement select(db,
                         "SELECT pool, product, computer, start_ms, end_ms, ended_by FROM sessions"
                         " ORDER BY start_ms, id");
  // Cuts HH:MM out of the formatted local time at offset 11. For example, "2026-12-01 13:30" gives
  // "13:30".
  const auto clock = [](std::int64_t ms) {
    return FormatLocalTime(FromUnixMillis(ms)).substr(11, 5);
  };
  std::vector<std::string> rows;
  // An open session has a null end_ms and prints with an empty end and ended_by, as in "P01/QD A
  // 09:00- " in the last test.
  while (select.Step()) {
    rows.push_back(select.Text(0) + "/" + select.Text(1) + " " + select.Text(2) + " " +
                   clock(select.Int(3)) + "-" + (select.IsNull(4) ? "" : clock(select.Int(4))) +
                   " " + select.Text(5));
  }
  EXPECT_TRUE(select.status().ok()) << select.status().error();
  return rows;
}

// Each test gets its own ProgramHome and a fresh copy of the layout 1 fixture at its history path,
// so a migration in one test never reaches another.
class HistoryMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(file_.parent_path());
    fs::copy_file(kVersion1, file_);
  }
  ProgramHome home_;
  // Declared after home_, and members are initialised in declaration order, so home_ already
  // exists when HistoryFile() is called.
  const fs::path file_ = home_.HistoryFile();
};

TEST_F(HistoryMigrationTest, TheServiceBringsAVersion1FileToTheLatestLayoutOnce) {
  // Confirms the copy starts at layout 1, so the later user_version check shows a change made by
  // the service itself.
  ASSERT_EQ(Pragma(file_, "PRAGMA user_version"), "1");
  const std::vector<std::string> events = EventsWithTimes(file_);
  ASSERT_EQ(events.size(), 20u);

  // Action: the service starts on it.
  {
    // The block closes the log before the file is read again. Flush comes first so that anything
    // pending is written.
    HistoryLog log(file_, {.keepDays = 0});
    ASSERT_EQ(log.Stats().state, HistoryState::kOk) << log.Stats().error;
    log.Flush();
  }

  // user_version holds the layout number. After the start it must equal the current layout, not
  // just a later one.
  EXPECT_EQ(Pragma(file_, "PRAGMA user_version"), std::to_string(kHistorySchemaVersion));
  // The migration must keep every event with its id, time and text unchanged.
  EXPECT_EQ(EventsWithTimes(file_), events);
  // The seat WS-2 held when its server died ends as lost at the last event (13:30).
  const std::vector<std::string> sessions = {
      "P01/QD WS-7 22:00-09:00 scan-removal",  "P02/SA WS-2 08:00-10:00 release",
      "P02/SA WS-3 09:00-09:30 lost",          "P02/SA 设计部-01 09:15-12:00 exit",
      "P01/QS WS-8 10:00-10:30 admin-release", "p01/qs WS-8 11:00-11:06 release",
      "P02/SA WS-9 11:10-11:40 exit",          "P02/SA WS-2 13:00-13:30 lost"};
  EXPECT_EQ(Sessions(file_), sessions);
  // Switched to incremental auto-vacuum by the one VACUUM after the migration.
  EXPECT_EQ(Pragma(file_, "PRAGMA auto_vacuum"), "2");
  EXPECT_EQ(test::IntegrityCheck(file_), "ok");
  // The workstations' notes have their table, empty.
  {
    // Opened on the same file, so the notes table must exist after migration even though layout 1
    // had none.
    WorkstationNotes notes;
    const Status opened = notes.Open(file_);
    EXPECT_TRUE(opened.ok()) << opened.error();
    EXPECT_TRUE(notes.All().empty());
  }

  // The figures of the migrated file are those of its events, up to the crash.
  HistoryQuery query;
  ASSERT_TRUE(query.Open(file_).ok());
  // The window ends at 13:00, before the 13:30 end that the restart gave the crashed seat.
  const HistoryFilter day = {.since = Local("2026-12-01 08:00"),
                             .until = Local("2026-12-01 13:00")};
  const auto all = query.Events({}, 0);
  const auto report = query.Report(day, 5);
  // The reference report is computed from all events by test::ReferenceReport. The product lists
  // must match in order and field by field.
  const HistoryReport expected = test::ReferenceReport(all.value, day, 5);
  ASSERT_EQ(report.value.products.size(), expected.products.size());
  for (std::size_t i = 0; i < expected.products.size(); ++i) {
    SCOPED_TRACE(expected.products[i].product);
    EXPECT_EQ(report.value.products[i].peakSeats, expected.products[i].peakSeats);
    EXPECT_EQ(report.value.products[i].peakTime, expected.products[i].peakTime);
    EXPECT_DOUBLE_EQ(report.value.products[i].seatHours, expected.products[i].seatHours);
    EXPECT_EQ(report.value.products[i].grants, expected.products[i].grants);
    EXPECT_EQ(report.value.products[i].refusals, expected.products[i].refusals);
  }

  // A second start finds nothing to do.
  {
    // A second open must leave both the sessions and the events exactly as the first start left
    // them.
    HistoryLog again(file_, {.keepDays = 0});
    ASSERT_EQ(again.Stats().state, HistoryState::kOk);
  }
  EXPECT_EQ(Sessions(file_), sessions);
  EXPECT_EQ(EventsWithTimes(file_), events);
}

TEST_F(HistoryMigrationTest, ReadersNeverMigrateAndSaySoOfAnOlderLayout) {
  // Taken before the open, so any byte the reader writes, even to a header, fails the test.
  const std::string before = FileBytes(file_);
  HistoryQuery query;
  const Status status = query.Open(file_);
  ASSERT_FALSE(status.ok());
  // The error must name the old layout and tell the user to start kvserverd, which migrates the
  // file.
  EXPECT_NE(status.error().find("older layout 1"), std::string::npos) << status.error();
  EXPECT_NE(status.error().find("start kvserverd"), std::string::npos) << status.error();
  EXPECT_EQ(FileBytes(file_), before);
}

TEST_F(HistoryMigrationTest, AFailedStepLeavesTheFileAsItWas) {
  // A table of the next layout's name already there makes step 2 fail half way.
  {
    SqliteDb db;
    ASSERT_TRUE(db.Open(file_, SqliteDb::Mode::kReadWriteCreate, 1000).ok());
    // Creating a table named sessions inside the layout 1 file makes the migration collide with it
    // partway through.
    ASSERT_TRUE(db.Exec("CREATE TABLE sessions(x)").ok());
  }
  const std::vector<std::string> events = EventsWithTimes(file_);
  {
    HistoryLog log(file_, {.keepDays = 0});
    // The log reports kFailed and records nothing, rather than writing into a half-migrated file.
    EXPECT_EQ(log.Stats().state, HistoryState::kFailed);
    EXPECT_FALSE(log.Records());
  }
  // user_version is still 1 and no sessions_by_start object exists, so the work of the failed step
  // did not stay in the file.
  EXPECT_EQ(Pragma(file_, "PRAGMA user_version"), "1");
  EXPECT_EQ(Pragma(file_, "SELECT count(*) FROM sqlite_master WHERE name = 'sessions_by_start'"),
            "0");
  EXPECT_EQ(EventsWithTimes(file_), events);
}

TEST(HistoryMigrations, EveryLayoutHasItsStep) {
  // One migration per layout, so the list length equals kHistorySchemaVersion.
  EXPECT_EQ(HistoryMigrations().size(), static_cast<std::size_t>(kHistorySchemaVersion));
  // A new file goes through every step.
  ProgramHome home;
  {
    // A fresh file with default options goes from empty through every step.
    HistoryLog log(home.HistoryFile(), {});
    ASSERT_EQ(log.Stats().state, HistoryState::kOk);
  }
  EXPECT_EQ(Pragma(home.HistoryFile(), "PRAGMA user_version"),
            std::to_string(kHistorySchemaVersion));
  EXPECT_EQ(Pragma(home.HistoryFile(), "PRAGMA auto_vacuum"), "2");
}

TEST(HistoryMigrations, ANewerLayoutIsRefusedByReaders) {
  ProgramHome home;
  // Writes an empty history, then raises user_version to 99, beyond any layout this code knows.
  test::WriteHistory(home.HistoryFile(), {});
  {
    SqliteDb db;
    ASSERT_TRUE(db.Open(home.HistoryFile(), SqliteDb::Mode::kReadWriteCreate, 1000).ok());
    ASSERT_TRUE(db.Exec("PRAGMA user_version = 99").ok());
  }
  HistoryQuery query;
  const Status status = query.Open(home.HistoryFile());
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("newer version (layout 99"), std::string::npos) << status.error();
}

TEST(HistorySessions, SeatsLeftOpenByACrashEndAsLostAtTheNextStart) {
  ProgramHome home;
  using K = HistoryKind;
  // A run that dies holding two seats: its last event is at 10:20.
  test::WriteHistory(home.HistoryFile(),
                     {test::Event(K::kGrant, "2026-12-01 09:00", "P01", "QD", "A", "127.0.0.2"),
                      test::Event(K::kGrant, "2026-12-01 09:10", "P01", "QD", "B", "127.0.0.3"),
                      test::Event(K::kRelease, "2026-12-01 09:30", "P01", "QD", "B", "127.0.0.3"),
                      test::Event(K::kGrant, "2026-12-01 10:00", "P01", "QS", "B", "127.0.0.3"),
                      test::Event(K::kRefusal, "2026-12-01 10:20", "P01", "QD", "C", "127.0.0.4",
                                  RefusalReason::kNoFreeSeat)});
  // The crash leaves A's QD seat and B's QS seat without an end. B's QD seat was released at
  // 09:30.
  const std::vector<std::string> held = {"P01/QD A 09:00- ", "P01/QD B 09:10-09:30 release",
                                         "P01/QS B 10:00- "};
  EXPECT_EQ(Sessions(home.HistoryFile()), held);
  // The event count before the restart, compared afterwards to show that ending the seats adds no
  // rows.
  const std::size_t events = test::ReadRows(home.HistoryFile()).size();

  { HistoryLog next(home.HistoryFile(), {.keepDays = 0}); }

  // Both open seats end as lost at 10:20. That is the time of the last event, a refusal, even
  // though it holds no seat. The closed session stays as it was.
  EXPECT_EQ(Sessions(home.HistoryFile()),
            (std::vector<std::string>{"P01/QD A 09:00-10:20 lost", "P01/QD B 09:10-09:30 release",
                                      "P01/QS B 10:00-10:20 lost"}));
  EXPECT_EQ(test::ReadRows(home.HistoryFile()).size(), events);
}

}  // namespace
}  // namespace kv
