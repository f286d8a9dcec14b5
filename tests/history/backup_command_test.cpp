// kvserverctl backup: the history copied as one consistent moment while a writer keeps writing,
// cfg.ini and pools.json byte for byte, nothing ever overwritten.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/ctl/BackupCommand.h"
#include "history/HistoryLog.h"
#include "history/HistorySchema.h"
#include "history/Sqlite.h"
#include "history/history_report_data.h"
#include "history/history_test_support.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct Output {
  int exit = -1;
  std::string out;
  std::string err;
};

// Runs the backup command on the given program folder and captures both output streams in memory,
// so a test can check the exit code and the text without a terminal or files for the output.
Output Backup(const fs::path& home, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Output result;
  result.exit = RunBackupCommand(home, args, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// Opens the copy read-only, with 1000 passed as the busy wait, and returns the first text value
// the SQL gives. A failed open or query is reported as a test failure, but the function still
// returns whatever the value holds.
std::string QueryText(const fs::path& file, const char* sql) {
  SqliteDb db;
  EXPECT_TRUE(db.Open(file, SqliteDb::Mode::kReadOnly, 1000).ok());
  std::string value;
  EXPECT_TRUE(db.QueryText(sql, value).ok()) << sql;
  return value;
}

TEST(BackupCommand, CopiesTheHistoryWhileItIsWrittenAndTheSettingsByteForByte) {
  // Setup: a server's folder whose history is being written all along.
  ProgramHome home;
  // CR LF line ends and two sections give the byte-for-byte check of cfg.ini something that a
  // text-mode copy or a rewrite of the file would change.
  home.WriteConfig("[ServerParameter]\r\nTCPPort=9000\r\n[History]\r\nKeepDays=30\r\n");
  home.WritePools(R"({"pools": []})");
  // keepDays 0 keeps every row, so pruning at open cannot remove the working day and make the copy
  // look short.
  HistoryLog log(home.HistoryFile(), {.keepDays = 0});
  for (const HistoryEvent& event : test::WorkingDay()) log.Record(event);
  log.Flush();
  std::atomic<bool> stop = false;
  // Each grant gets its own computer name ("WS-0", "WS-1", ...), and every 50th one (i = 0, 50,
  // 100, ...) forces a flush. The source file therefore grows during the whole backup, and later
  // rows can be told apart.
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) {
      log.Record(test::Event(HistoryKind::kGrant, "2026-12-02 08:00", "P01", "QD",
                             "WS-" + std::to_string(i), ""));
      if (i % 50 == 0) log.Flush();
    }
  });
  ProgramHome backups;
  const fs::path target = backups.Path() / "2026-12-01";

  // The backup runs while the writer thread is still recording; stop is set only after it returns,
  // so the copy has to be taken from a live file.
  const Output result = Backup(home.Path(), {target.string()});
  stop = true;
  writer.join();

  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_NE(result.out.find("copied " + home.HistoryFile().string()), std::string::npos)
      << result.out;
  // The new backup folder must allow read, write and search for its owner and nothing for the
  // group or others.
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_all);
  EXPECT_EQ(FileBytes(target / "cfg.ini"), home.ReadConfig());
  EXPECT_EQ(FileBytes(target / "pools.json"), R"({"pools": []})");
  // One file, whole, of the current layout, holding the events written before it began.
  const fs::path copy = target / "history.sqlite";
  // No -wal file beside the copy: the copy must be a single file that can be opened on its own.
  EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
  EXPECT_EQ(test::IntegrityCheck(copy), "ok");
  // Journal mode "delete" shows the copy was taken out of write-ahead mode, which would otherwise
  // need side files next to it.
  EXPECT_EQ(QueryText(copy, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(QueryText(copy, "PRAGMA user_version"), std::to_string(kHistorySchemaVersion));
  const std::vector<std::string> copied = test::ReadRows(copy);
  const std::vector<std::string> source = test::ReadRows(home.HistoryFile());
  // The copy holds at least the flushed working day, never more rows than the source has
  // afterwards, and the same rows in the same order. So it is the source as it stood at one
  // instant, not a mix of two moments.
  ASSERT_GE(copied.size(), test::WorkingDay().size());
  ASSERT_LE(copied.size(), source.size());
  // std::equal walks only the copied range over the start of source; the size bound on the line
  // above keeps source long enough for that.
  EXPECT_TRUE(std::equal(copied.begin(), copied.end(), source.begin()));
  // Sessions and events of the same moment: every grant copied has its session.
  EXPECT_EQ(QueryText(copy, "SELECT count(*) FROM sessions"),
            QueryText(copy, "SELECT count(*) FROM events WHERE kind = 'grant'"));
}

TEST(BackupCommand, NeverOverwritesAndSaysWhatItSkipped) {
  ProgramHome home;
  // History is disabled and no history file exists, so the backup has nothing to copy for it and
  // must report it as skipped rather than fail.
  home.WriteConfig("[History]\r\nEnabled=0\r\n");
  ProgramHome backups;
  const fs::path target = backups.Path() / "b";

  // No history and no pools.json: only cfg.ini is copied.
  Output result = Backup(home.Path(), {target.string()});
  EXPECT_EQ(result.exit, 0) << result.err;
  EXPECT_NE(result.out.find("skipped " + home.HistoryFile().string()), std::string::npos)
      << result.out;
  EXPECT_TRUE(fs::exists(target / "cfg.ini"));
  // Neither an empty database nor a folder placeholder is created for the skipped history.
  EXPECT_FALSE(fs::exists(target / "history.sqlite"));

  // A second backup into the same folder is refused, and changes nothing there.
  home.WriteConfig("[History]\r\nEnabled=1\r\n");
  result = Backup(home.Path(), {target.string()});
  // Exit 1 marks a refused backup; exit 2 is kept for the usage errors tested below.
  EXPECT_EQ(result.exit, 1);
  EXPECT_NE(result.err.find("already exists"), std::string::npos) << result.err;
  // cfg.ini still holds the first config (Enabled=0), not the one written since, so the refusal
  // happens before any file in the target is touched.
  EXPECT_EQ(FileBytes(target / "cfg.ini"), "[History]\r\nEnabled=0\r\n");
}

TEST(BackupCommand, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* says;
  };
  const Case cases[] = {
      {.args = {}, .exit = 2, .says = "give the folder"},
      {.args = {"a", "b"}, .exit = 2, .says = "unexpected arguments"},
      {.args = {"--bogus"}, .exit = 2, .says = "unexpected arguments"},
      {.args = {"--help"}, .exit = 0, .says = "usage: kvserverctl"},
  };
  ProgramHome home;
  for (const Case& c : cases) {
    // Each case is labelled by its first argument, or "(none)" for the empty list, so a failure
    // names the case.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    const Output result = Backup(home.Path(), c.args);
    EXPECT_EQ(result.exit, c.exit);
    // Help text goes to standard output and errors to standard error, so the check looks for the
    // message in both streams joined together.
    EXPECT_NE((result.out + result.err).find(c.says), std::string::npos)
        << result.out << result.err;
  }
}

}  // namespace
}  // namespace kv
