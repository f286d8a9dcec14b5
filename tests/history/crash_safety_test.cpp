// kill -9 in the middle of writes: the database stays whole and loses at most about the last
// second of events.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "history/HistoryLog.h"
#include "history/HistoryQuery.h"
#include "history/history_test_support.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// The child: records 20 events a millisecond, numbered in the computer name, and every 20 ms
// writes "<queued> <written>" to `report`. It never returns.
[[noreturn]] void RecordUntilKilled(const std::filesystem::path& file, int report) {
  HistoryLog log(file, {.keepDays = 0});
  std::uint64_t queued = 0;
  const auto deadline = std::chrono::steady_clock::now() + 30s;  // should the parent vanish
  while (std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 20; ++i) {
      log.Record({.kind = HistoryKind::kGrant,
                  .pool = "P01",
                  .product = "QD",
                  .computer = std::to_string(queued++),
                  .ip = "127.0.0.2",
                  .mac = ""});
    }
    std::this_thread::sleep_for(1ms);
    if (queued % 400 == 0) {
      const std::string line =
          std::to_string(queued) + " " + std::to_string(log.Stats().recorded) + "\n";
      if (::write(report, line.data(), line.size()) < 0) break;
    }
  }
  ::_exit(0);
}

struct Progress {
  std::uint64_t queued = 0;
  std::uint64_t written = 0;
};

// Reads the child's reports until `enough` events are written; the last report.
std::optional<Progress> WaitForWrites(int report, std::uint64_t enough) {
  Progress last;
  std::string pending;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (last.written < enough && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{report, POLLIN, 0};
    if (::poll(&fd, 1, 1000) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(report, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::sscanf(pending.substr(0, end).c_str(), "%lu %lu", &last.queued, &last.written);
      pending.erase(0, end + 1);
    }
  }
  if (last.written < enough) return std::nullopt;
  return last;
}

TEST(HistoryCrashSafety, KillNineLosesAtMostTheLastSecond) {
  ProgramHome home{"kv-history"};
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    RecordUntilKilled(home.HistoryFile(), pipeFds[1]);
  }
  ::close(pipeFds[1]);

  // Kill it once several batches are in, while it keeps recording.
  const auto progress = WaitForWrites(pipeFds[0], 20000);
  const SystemTime killedAt = std::chrono::system_clock::now();
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipeFds[0]);
  ASSERT_TRUE(progress.has_value()) << "the child did not report its writes";
  ASSERT_TRUE(WIFSIGNALED(status));

  // Reopening recovers the write-ahead log; the database is whole.
  {
    HistoryLog reopened(home.HistoryFile(), {.keepDays = 0});
    ASSERT_EQ(reopened.Stats().state, HistoryState::kOk) << reopened.Stats().error;
  }
  EXPECT_EQ(test::IntegrityCheck(home.HistoryFile()), "ok");

  HistoryQuery query;
  ASSERT_TRUE(query.Open(home.HistoryFile()).ok());
  const auto events = query.Events({}, 0);
  ASSERT_TRUE(events.status.ok());
  const std::size_t rows = events.value.size();
  // Nothing written is lost, the rows are the first events in order, and the last one is at
  // most about a second older than the kill.
  EXPECT_GE(rows, progress->written);
  for (std::size_t i = 0; i < rows; i += 997) {
    ASSERT_EQ(events.value[i].computer, std::to_string(i));
  }
  ASSERT_GT(rows, 0u);
  EXPECT_EQ(events.value.back().computer, std::to_string(rows - 1));
  EXPECT_GT(events.value.back().time, killedAt - 1s);
}

}  // namespace
}  // namespace kv
