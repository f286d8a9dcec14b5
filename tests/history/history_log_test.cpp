/*
 * Tests HistoryLog, which queues history events and writes them to an SQLite file. What lands on
 * disk is checked through HistoryQuery, the shared row reader and raw SQL. Record queues an event,
 * and Flush or the log's destruction makes everything queued written. Stats then reports the
 * state, the counts recorded and dropped, and the error. The tests cover batching and recovery
 * from a failed batch, reuse of spare events, the queue limit, pruning by retention at open,
 * disabled and unusable databases, administrator actions, and file permissions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "history/HistoryLog.h"
#include "history/HistoryQuery.h"
#include "history/Sqlite.h"
#include "history/history_test_support.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

using test::Event;
using K = HistoryKind;
using R = RefusalReason;
namespace fs = std::filesystem;

// Reads one text value through a separate read-only connection, with 1000 passed as the busy wait,
// and reports a failed query together with its error text.
std::string QueryText(const fs::path& file, const char* sql) {
  SqliteDb db;
  EXPECT_TRUE(db.Open(file, SqliteDb::Mode::kReadOnly, 1000).ok());
  std::string value;
  const Status status = db.QueryText(sql, value);
  EXPECT_TRUE(status.ok()) << status.error();
  return value;
}

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Rows come back as kind|reason|pool|product|computer|ip|mac. The rows show that the Event helper
// takes the mac from the last number of the IP, and uses 00 when the IP is empty.
TEST(HistoryLog, WritesEachEventAsOneRow) {
  struct Case {
    const char* name;
    std::vector<HistoryEvent> events;
    std::vector<std::string> rows;
  };
  // The lost event is given kNoFreeSeat, yet its row stores no reason, because a reason is kept
  // only on refusals. The SQL-like computer name must come back literally, with the events table
  // intact.
  const Case cases[] = {
      {.name = "a session from grant to release",
       .events = {Event(K::kGrant, "2026-12-01 08:00", "P02", "SA", "WS-2", "127.0.0.2"),
                  Event(K::kRelease, "2026-12-01 09:00", "P02", "SA", "WS-2", "127.0.0.2")},
       .rows = {"grant||P02|SA|WS-2|127.0.0.2|AA-AA-AA-AA-AA-02",
                "release||P02|SA|WS-2|127.0.0.2|AA-AA-AA-AA-AA-02"}},
      {.name = "every refusal reason",
       .events =
           {Event(K::kRefusal, "2026-12-01", "P03", "SA", "WS-3", "127.0.0.3", R::kWrongPassword),
            Event(K::kRefusal, "2026-12-01", "P01", "QD", "WS-3", "127.0.0.3", R::kMacNotAllowed),
            Event(K::kRefusal, "2026-12-01", "P01", "QS", "WS-3", "127.0.0.3", R::kNoFreeSeat),
            Event(K::kRefusal, "2026-12-01", "P09", "QD", "WS-3", "127.0.0.3", R::kUnknownPool),
            Event(K::kRefusal, "2026-12-01", "P01", "ZZ", "WS-3", "127.0.0.3", R::kUnknownProduct)},
       .rows = {"refusal|wrong-password|P03|SA|WS-3|127.0.0.3|AA-AA-AA-AA-AA-03",
                "refusal|mac-not-allowed|P01|QD|WS-3|127.0.0.3|AA-AA-AA-AA-AA-03",
                "refusal|no-free-seat|P01|QS|WS-3|127.0.0.3|AA-AA-AA-AA-AA-03",
                "refusal|unknown-pool|P09|QD|WS-3|127.0.0.3|AA-AA-AA-AA-AA-03",
                "refusal|unknown-product|P01|ZZ|WS-3|127.0.0.3|AA-AA-AA-AA-AA-03"}},
      {.name = "every way a seat ends; a reason only on refusals",
       .events = {Event(K::kExit, "2026-12-01", "P01", "QD", "WS-4", "127.0.0.4"),
                  Event(K::kLost, "2026-12-01", "P01", "QD", "WS-4", "127.0.0.4", R::kNoFreeSeat),
                  Event(K::kScanRemoval, "2026-12-01", "P01", "QD", "WS-4", "127.0.0.4"),
                  Event(K::kAdminRelease, "2026-12-01", "P01", "QD", "WS-4", "127.0.0.4")},
       .rows = {"exit||P01|QD|WS-4|127.0.0.4|AA-AA-AA-AA-AA-04",
                "lost||P01|QD|WS-4|127.0.0.4|AA-AA-AA-AA-AA-04",
                "scan-removal||P01|QD|WS-4|127.0.0.4|AA-AA-AA-AA-AA-04",
                "admin-release||P01|QD|WS-4|127.0.0.4|AA-AA-AA-AA-AA-04"}},
      {.name = "a request turned away, with its workstation",
       .events = {Event(K::kTurnedAway, "2026-12-01", "P01", "QD", "WS-5", "127.0.0.5")},
       .rows = {"turned-away||P01|QD|WS-5|127.0.0.5|AA-AA-AA-AA-AA-05"}},
      {.name = "texts are stored as they came, Chinese and SQL alike",
       .events = {Event(K::kGrant, "2026-12-01", "P02", "SA", "设计部-01", "127.0.0.5"),
                  Event(K::kGrant, "2026-12-01", "P02", "SA", "x'); DROP TABLE events; --",
                        "127.0.0.6")},
       .rows = {"grant||P02|SA|设计部-01|127.0.0.5|AA-AA-AA-AA-AA-05",
                "grant||P02|SA|x'); DROP TABLE events; --|127.0.0.6|AA-AA-AA-AA-AA-06"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramHome home{"kv-history"};
    test::WriteHistory(home.HistoryFile(), c.events);
    EXPECT_EQ(test::ReadRows(home.HistoryFile()), c.rows);
  }
}

// Rows are written many to a statement: each keeps its own values, and the order holds across
// the groups and the rows after the last group.
TEST(HistoryLog, ABatchOfManyRowsKeepsEachRowWholeAndInOrder) {
  // 70 rows exceed one multi-row statement, so the order is checked across several groups and a
  // remainder. Every third row is a refusal, so the columns alternate, and macs below 10 get a
  // leading 0 (for example 07).
  std::vector<HistoryEvent> events;
  std::vector<std::string> rows;
  for (int i = 0; i < 70; ++i) {
    const std::string n = std::to_string(i);
    const std::string mac = "AA-AA-AA-AA-AA-" + std::string(i < 10 ? "0" : "") + n;
    if (i % 3 == 0) {
      events.push_back(Event(K::kRefusal, "2026-12-01", "P09", "QD", "WS-" + n, "127.0.1." + n,
                             R::kUnknownPool));
      rows.push_back("refusal|unknown-pool|P09|QD|WS-" + n + "|127.0.1." + n + "|" + mac);
    } else {
      events.push_back(Event(K::kGrant, "2026-12-01", "P01", "SA", "WS-" + n, "127.0.1." + n));
      rows.push_back("grant||P01|SA|WS-" + n + "|127.0.1." + n + "|" + mac);
    }
  }
  ProgramHome home{"kv-history"};
  test::WriteHistory(home.HistoryFile(), events);
  EXPECT_EQ(test::ReadRows(home.HistoryFile()), rows);
}

// A batch that fails is lost, counted as dropped; the writer goes on, and the next batch is
// written (a full disk may have room again).
TEST(HistoryLog, ABatchThatFailsLeavesTheNextWritten) {
  ProgramHome home{"kv-history"};
  HistoryLog log(home.HistoryFile(), {});
  ASSERT_EQ(log.Stats().state, HistoryState::kOk) << log.Stats().error;
  // A second connection, with 5000 passed as the busy wait, adds a trigger that aborts any insert
  // whose computer is 'BAD'. A batch whose last row is BAD therefore fails as a whole.
  SqliteDb other;
  ASSERT_TRUE(other.Open(home.HistoryFile(), SqliteDb::Mode::kReadWriteCreate, 5000).ok());
  ASSERT_TRUE(other
                  .Exec("CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.computer = 'BAD'"
                        " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  // Queues rows − 1 "WS" grants and then one grant with the given computer, and flushes, so the
  // row that decides the batch is always its last.
  const auto record = [&](int rows, const std::string& lastComputer) {
    for (int i = 1; i < rows; ++i)
      log.Record(Event(K::kGrant, "2026-12-01", "P01", "QD", "WS", ""));
    log.Record(Event(K::kGrant, "2026-12-01", "P01", "QD", lastComputer, ""));
    log.Flush();
  };
  // With the trigger, batches of 40 and of 1 are each dropped whole: dropped rises by exactly
  // rows, and the log keeps recording.
  for (const int rows : {40, 1}) {
    SCOPED_TRACE(rows);
    const HistoryStats before = log.Stats();
    record(rows, "BAD");
    EXPECT_EQ(log.Stats().state, HistoryState::kFailed);
    EXPECT_EQ(log.Stats().dropped, before.dropped + rows);
    EXPECT_TRUE(log.Records()) << "a failed write does not stop the recording";
  }
  ASSERT_TRUE(other.Exec("DROP TRIGGER refuse").ok());
  for (const int rows : {40, 1}) {
    SCOPED_TRACE(rows);
    const HistoryStats before = log.Stats();
    record(rows, "GOOD");
    EXPECT_EQ(log.Stats().state, HistoryState::kOk) << log.Stats().error;
    EXPECT_EQ(log.Stats().recorded, before.recorded + rows);
  }
  // 41 = the 40 + 1 rows of the good batches; none of the 41 rows from the failed batches reached
  // the file.
  EXPECT_EQ(test::ReadRows(home.HistoryFile()).size(), 41u);
}

TEST(HistoryLog, EventWithoutTimeGetsTheTimeOfRecording) {
  ProgramHome home{"kv-history"};
  const SystemTime before = std::chrono::system_clock::now();
  {
    HistoryLog log(home.HistoryFile(), {});
    // The event is recorded with no time and no computer or ip; the destruction at the end of the
    // block writes it.
    log.Record({.kind = K::kGrant, .pool = "P01", .product = "QD"});
  }
  HistoryQuery query;
  ASSERT_TRUE(query.Open(home.HistoryFile()).ok());
  const auto events = query.Events({}, 0);
  ASSERT_EQ(events.value.size(), 1u);
  // The stored time must lie between the start of the test (less one millisecond of slack) and the
  // read.
  EXPECT_GE(events.value[0].time, before - std::chrono::milliseconds(1));
  EXPECT_LE(events.value[0].time, std::chrono::system_clock::now());
}

// A written event comes back as a spare: empty in every field, its texts' memory kept; one
// filled from it is written with its own values, and one without a time gets the time of its
// recording, not that of the event it reuses.
TEST(HistoryLog, AWrittenEventComesBackEmptyForTheNextOne) {
  ProgramHome home{"kv-history"};
  HistoryLog log(home.HistoryFile(), {});
  // Before anything is written, the spare is a plain empty event.
  EXPECT_EQ(log.SpareEvent().pool, "") << "nothing written yet";
  log.Record(Event(K::kRefusal, "2026-12-01 08:00", "POOL-WITH-A-LONG-ID", "QD",
                   "A-COMPUTER-NAME-LONGER-THAN-FIFTEEN", "127.0.0.2", R::kNoFreeSeat));
  log.Flush();
  HistoryEvent spare = log.SpareEvent();
  EXPECT_EQ(spare.time, SystemTime{});
  EXPECT_EQ(spare.kind, K::kGrant);
  EXPECT_EQ(spare.reason, R::kNone);
  EXPECT_EQ(spare.pool + spare.product + spare.computer + spare.ip + spare.mac, "");
  // The last event's computer name has 35 characters, so a capacity of at least 35 shows the
  // string's memory was kept after it was cleared.
  EXPECT_GE(spare.computer.capacity(), 35u) << "the spare's texts were not kept";

  const SystemTime before = std::chrono::system_clock::now();
  spare.kind = K::kGrant;
  spare.pool = "P01";
  spare.computer = "WS-3";
  // Only kind, pool and computer are set; product and mac must come back empty, and the time must
  // be that of this recording.
  log.Record(std::move(spare));
  log.Flush();
  HistoryQuery query;
  ASSERT_TRUE(query.Open(home.HistoryFile()).ok());
  const auto events = query.Events({}, 0);
  ASSERT_EQ(events.value.size(), 2u);
  // Events returns the oldest first, so the refilled spare is the second row.
  const HistoryEvent& second = events.value[1];  // oldest first
  EXPECT_EQ(second.kind, K::kGrant);
  EXPECT_EQ(second.reason, R::kNone);
  EXPECT_EQ(second.pool, "P01");
  EXPECT_EQ(second.product, "");
  EXPECT_EQ(second.computer, "WS-3");
  EXPECT_EQ(second.mac, "");
  EXPECT_GE(second.time, before - std::chrono::milliseconds(1));
}

// A workstation's long name is written whole, but a spare does not keep its memory.
TEST(HistoryLog, ASpareKeepsNoLongTextsMemory) {
  ProgramHome home{"kv-history"};
  HistoryLog log(home.HistoryFile(), {});
  log.Record(
      Event(K::kGrant, "2026-12-01 08:00", "P01", "QD", std::string(60000, 'N'), "127.0.0.2"));
  log.Flush();
  // After a 60000-character name is written, the spare's computer holds at most 64 characters of
  // capacity, so one long name does not keep memory allocated.
  EXPECT_LE(log.SpareEvent().computer.capacity(), 64u);
  HistoryQuery query;
  ASSERT_TRUE(query.Open(home.HistoryFile()).ok());
  const auto events = query.Events({}, 0);
  ASSERT_EQ(events.value.size(), 1u);
  EXPECT_EQ(events.value[0].computer.size(), 60000u);
}

TEST(HistoryLog, ClosingWritesWhatIsQueued) {
  ProgramHome home{"kv-history"};
  {
    // A one-hour flush interval stops the writer from writing on its own during the test; only the
    // destruction can write the 300 events.
    HistoryLog log(home.HistoryFile(), {}, {.flushInterval = std::chrono::hours(1)});
    for (int i = 0; i < 300; ++i) {
      log.Record(Event(K::kGrant, "2026-12-01", "P01", "QD", "WS", "127.0.0." + std::to_string(i)));
    }
    EXPECT_EQ(log.Stats().recorded, 0u);  // the writer sleeps until the hour is up
  }
  EXPECT_EQ(test::ReadRows(home.HistoryFile()).size(), 300u);
}

TEST(HistoryLog, FullQueueCountsDroppedEvents) {
  ProgramHome home{"kv-history"};
  // A queue limit of 10 with no timed flush: of 25 records, 10 are queued and 15 are dropped at
  // once, and Flush writes the 10. The state stays ok, since dropping is not a failure.
  HistoryLog log(home.HistoryFile(), {},
                 {.queueLimit = 10, .flushInterval = std::chrono::hours(1)});
  for (int i = 0; i < 25; ++i) log.Record(Event(K::kGrant, "2026-12-01", "P01", "QD", "WS", ""));
  log.Flush();
  const HistoryStats stats = log.Stats();
  EXPECT_EQ(stats.state, HistoryState::kOk);
  EXPECT_EQ(stats.recorded, 10u);
  EXPECT_EQ(stats.dropped, 15u);
  // Once written, the queue has room again.
  log.Record(Event(K::kGrant, "2026-12-01", "P01", "QD", "WS", ""));
  log.Flush();
  EXPECT_EQ(log.Stats().recorded, 11u);
  EXPECT_EQ(log.Stats().dropped, 15u);
}

TEST(HistoryLog, PrunesRowsOlderThanTheRetentionAtOpen) {
  ProgramHome home{"kv-history"};
  const auto now = std::chrono::system_clock::now();
  // Each event is dated a whole number of days before now and carries that number in its computer
  // name ("400d", ...), so the surviving rows show which ages were kept.
  const auto daysAgo = [&](int days) {
    HistoryEvent event = Event(K::kGrant, "2026-12-01", "P01", "QD", "WS", "");
    event.time = now - std::chrono::hours(24) * days;
    event.computer = std::to_string(days) + "d";
    return event;
  };
  // Ages 400, 397, 395 and 1 days. keepDays 0 keeps all four, while the default retention keeps
  // 395 and drops 397. The default therefore lies between those two ages.
  test::WriteHistory(home.HistoryFile(), {daysAgo(400), daysAgo(397), daysAgo(395), daysAgo(1)});
  { HistoryLog keepAll(home.HistoryFile(), {.keepDays = 0}); }
  EXPECT_EQ(test::ReadRows(home.HistoryFile()).size(), 4u);
  { HistoryLog yearAndMonth(home.HistoryFile(), {}); }
  EXPECT_EQ(test::ReadRows(home.HistoryFile()),
            (std::vector<std::string>{"grant||P01|QD|395d||AA-AA-AA-AA-AA-00",
                                      "grant||P01|QD|1d||AA-AA-AA-AA-AA-00"}));
}

TEST(HistoryLog, PruningRemovesOldSessionsWithTheirEventsAndGivesTheSpaceBack) {
  ProgramHome home;
  const fs::path file = home.HistoryFile();
  const auto now = std::chrono::system_clock::now();
  // Adding ws seconds gives every workstation its own instant, and the 100 'x' pad makes the rows
  // large enough for the file's page count to shrink noticeably.
  const auto at = [&](K kind, int daysAgo, int ws) {
    HistoryEvent event = Event(kind, "2026-12-01", "P01", "QD", "", "");
    event.time = now - std::chrono::hours(24) * daysAgo + std::chrono::seconds(ws);
    event.computer = "workstation-" + std::to_string(ws) + std::string(100, 'x');
    return event;
  };
  // A thousand seats 400 days ago, one held since then, and one yesterday.
  std::vector<HistoryEvent> events;
  for (int ws = 0; ws < 1000; ++ws) {
    events.push_back(at(K::kGrant, 400, ws));
    events.push_back(at(K::kRelease, 400, ws));
  }
  // A seat granted 400 days ago and never given back; the pruning must keep its session although
  // its grant event is old.
  events.push_back(at(K::kGrant, 400, 5000));
  events.push_back(at(K::kGrant, 1, 1));
  events.push_back(at(K::kRelease, 1, 1));
  test::WriteHistory(file, events);
  // page_count is read through a separate read-only connection, so it sees the file as stored.
  const auto pages = [&] { return std::stoi(QueryText(file, "PRAGMA page_count")); };
  const int before = pages();

  // A start with the default retention: the old seats go, the one still held and yesterday's stay.
  {
    HistoryLog log(file, {});
    log.Flush();
    EXPECT_EQ(log.Stats().state, HistoryState::kOk) << log.Stats().error;
  }
  // Only yesterday's grant and release remain as events, while the sessions hold the old
  // unreturned seat (workstation-5000) and yesterday's (workstation-1 followed by x).
  EXPECT_EQ(QueryText(file, "SELECT count(*) FROM events"), "2");
  EXPECT_EQ(QueryText(file, "SELECT group_concat(substr(computer, 1, 16), ',') FROM sessions"),
            "workstation-5000,workstation-1xxx");
  // No free pages and fewer than a quarter of the pages before: the space was given back to the
  // file system, not just marked free inside the file.
  EXPECT_EQ(QueryText(file, "PRAGMA freelist_count"), "0");
  EXPECT_LT(pages() * 4, before);
  EXPECT_EQ(test::IntegrityCheck(file), "ok");
}

TEST(HistoryLog, DisabledLogIsOffAndWritesNothing) {
  ProgramHome home{"kv-history"};
  // A disabled log is off, records nothing and creates no file.
  HistoryLog log(home.HistoryFile(), {.enabled = false});
  log.Record(Event(K::kGrant, "2026-12-01", "P01", "QD", "WS", ""));
  log.Flush();
  EXPECT_EQ(log.Stats().state, HistoryState::kOff);
  EXPECT_FALSE(log.Records());
  EXPECT_EQ(log.Stats().recorded, 0u);
  EXPECT_FALSE(fs::exists(home.HistoryFile()));
}

// A database the log cannot use leaves it failed with the reason, and recording is harmless:
// the file is left as it was.
TEST(HistoryLog, DatabaseThatCannotBeOpenedFailsWithTheReason) {
  // Each preparation leaves the path unusable. The log must then report failed with the path in
  // its error, write nothing, and leave the file's bytes exactly as they were.
  struct Case {
    const char* name;
    void (*prepare)(const fs::path& file);
  };
  const Case cases[] = {
      {.name = "a text file",
       .prepare = [](const fs::path& file) { std::ofstream(file) << std::string(8192, 'x'); }},
      {.name = "a database with its first page overwritten",
       .prepare =
           [](const fs::path& file) {
             test::WriteHistory(file,
                                {test::Event(K::kGrant, "2026-12-01", "P01", "QD", "WS", "")});
             std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
             // Overwrites 3000 bytes starting at offset 100, just past SQLite's 100-byte header,
             // so the file still begins like a database but its first page is broken.
             bytes.seekp(100);
             bytes << std::string(3000, '\x5a');
           }},
      {.name = "a database of a newer layout",
       .prepare =
           [](const fs::path& file) {
             test::WriteHistory(file, {});
             SqliteDb db;
             ASSERT_TRUE(db.Open(file, SqliteDb::Mode::kReadWriteCreate, 1000).ok());
             // A user_version above the layout this code knows; the log must refuse it rather than
             // write to it.
             ASSERT_TRUE(db.Exec("PRAGMA user_version = 99").ok());
           }},
      {.name = "a folder that is a file",
       .prepare =
           [](const fs::path& file) {
             // The folder is replaced by a regular file, so the database path cannot exist;
             // FileBytes then reads empty both before and after.
             fs::remove_all(file.parent_path());
             std::ofstream(file.parent_path()) << "not a folder";
           }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramHome home{"kv-history"};
    const fs::path file = home.HistoryFile();
    c.prepare(file);
    const std::string before = FileBytes(file);

    HistoryLog log(file, {});
    log.Record(Event(K::kGrant, "2026-12-01", "P01", "QD", "WS", ""));
    log.Flush();
    const HistoryStats stats = log.Stats();
    EXPECT_EQ(stats.state, HistoryState::kFailed);
    EXPECT_FALSE(log.Records());
    EXPECT_NE(stats.error.find(file.string()), std::string::npos) << stats.error;
    EXPECT_EQ(stats.recorded, 0u);
    EXPECT_EQ(FileBytes(file), before);
  }
}

// The folder is writable only by its owner; the log runs in a child process as another user
// (nobody, when the test runs as root, who may write anywhere).
TEST(HistoryLog, UnwritableFolderFails) {
  ProgramHome home{"kv-history"};
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
  // The program folder stays writable only by its owner, and cfg (where the history file goes) is
  // writable by no one, so a process that is not the owner cannot create the file.
  fs::permissions(home.Path(), readOnly | fs::perms::owner_write);
  fs::permissions(home.Path() / "cfg", readOnly);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // A root process would be allowed to write anyway, so it becomes nobody. setgid comes before
    // setuid because a process that has given up root can no longer change its group. Exit 3 marks
    // that this failed.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
    HistoryLog log(home.HistoryFile(), {});
    log.Record(Event(K::kGrant, "2026-12-01", "P01", "QD", "WS", ""));
    log.Flush();
    const bool failed = log.Stats().state == HistoryState::kFailed &&
                        log.Stats().error.find(home.HistoryFile().string()) != std::string::npos;
    ::_exit(failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the log did not fail; 3: could not become nobody";
  // The failed log must not have created the database file.
  EXPECT_FALSE(fs::exists(home.HistoryFile()));
}

TEST(HistoryLog, CreatesItsFolderAndNamesItsStates) {
  ProgramHome home{"kv-history"};
  // The "elsewhere" folder does not exist yet; an ok state shows that the log creates the missing
  // folder.
  const fs::path file = home.Path() / "elsewhere" / "h.sqlite";
  HistoryLog log(file, {});
  EXPECT_EQ(log.Stats().state, HistoryState::kOk);
  EXPECT_EQ(log.Stats().path, file);
  // DefaultPath puts history.sqlite in the cfg folder under the program's home.
  EXPECT_EQ(HistoryLog::DefaultPath("/opt/kv"), fs::path("/opt/kv/cfg/history.sqlite"));
  EXPECT_EQ(HistoryStateName(HistoryState::kOff), "off");
  EXPECT_EQ(HistoryStateName(HistoryState::kOk), "ok");
  EXPECT_EQ(HistoryStateName(HistoryState::kFailed), "failed");
}

// An administrator's action is a row of its own, with who did it and what; it neither begins
// nor ends a seat. A release by an administrator names who did it.
TEST(HistoryLog, AdministratorsActionsKeepTheirActor) {
  ProgramHome home{"kv-history"};
  {
    HistoryLog log(home.HistoryFile(), {});
    log.Record(Event(K::kGrant, "2026-12-01 08:00", "P02", "SA", "WS-2", "127.0.0.2"));
    // The administrator's hint carries no product, computer, IP or mac, only a pool, an actor and
    // a detail.
    HistoryEvent hint = Event(K::kAdmin, "2026-12-01 08:10", "P02", "", "", "");
    hint.mac.clear();
    hint.actor = "web:127.0.0.1";
    hint.detail = "sent a hint to pool P02";
    log.Record(std::move(hint));
    HistoryEvent freed =
        Event(K::kAdminRelease, "2026-12-01 09:00", "P02", "SA", "WS-2", "127.0.0.2");
    freed.actor = "ctl:root";
    log.Record(std::move(freed));
  }
  HistoryQuery query;
  ASSERT_TRUE(query.Open(home.HistoryFile()).ok());
  const auto events = query.Events({}, 0);
  ASSERT_EQ(events.value.size(), 3u);
  EXPECT_EQ(events.value[0].actor, "");
  EXPECT_EQ(events.value[1].kind, K::kAdmin);
  EXPECT_EQ(events.value[1].actor, "web:127.0.0.1");
  EXPECT_EQ(events.value[1].detail, "sent a hint to pool P02");
  EXPECT_EQ(events.value[2].actor, "ctl:root");
  const auto report = query.Report(
      {.since = test::Local("2026-12-01 08:00"), .until = test::Local("2026-12-01 10:00")});
  ASSERT_EQ(report.value.products.size(), 1u);
  // One seat-hour is the 08:00 grant up to the 09:00 release by an administrator; the 08:10 hint
  // recorded in between did not end the seat.
  EXPECT_DOUBLE_EQ(report.value.products[0].seatHours, 1.0) << "the hint ended no seat";
}

// The service's files are for its user and its group; the write-ahead log stays beside the
// database when the service stops, so that a reader who may not create files reads it.
TEST(HistoryLog, KeepsItsWriteAheadLogForTheOwnerAndTheGroup) {
  ProgramHome home{"kv-history"};
  // The umask is set to 0, so the modes checked are the ones the log sets itself, not modes cut
  // down by the process mask; the old mask is restored after the log closes.
  const mode_t umask = ::umask(0);
  {
    HistoryLog log(home.HistoryFile(), {});
    log.Record(Event(K::kGrant, "2026-12-01 08:00", "P02", "SA", "WS-2", "127.0.0.2"));
  }
  ::umask(umask);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    const fs::path file = home.HistoryFile().string() + suffix;
    ASSERT_TRUE(fs::exists(file));
    // 0640 gives the owner read and write and the group read, with nothing for others, on the
    // database and both side files.
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
  }
}

}  // namespace
}  // namespace kv
