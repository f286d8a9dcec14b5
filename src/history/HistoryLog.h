// The writer of the usage history. The service calls Record for every grant, refusal and end of
// a seat; Record only queues the event (a short lock, no I/O), and a writer thread of its own
// writes the queue in one transaction about every quarter second, with the seat sessions the
// events begin and end (SeatSessionStore.h). The database runs in WAL mode with synchronous=NORMAL:
// a process killed at any moment leaves it whole and loses at most the events of the last flush
// interval. When the writer falls behind and the queue is full, further events are counted as
// dropped. Events and sessions older than the retention are pruned at open and daily, and the
// pages they held given back to the file system (incremental auto-vacuum).
//
// Opening brings a database of an older layout to the current one (HistoryMigrations.h) and ends
// the sessions a crashed run left open; a file switched to incremental auto-vacuum is vacuumed
// once, on the writer thread, before it writes.
//
// A database that cannot be opened (corrupt, not a database, an unwritable folder) leaves the
// log failed, with the reason in Stats(); Record then does nothing, and the service keeps serving.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/HistoryEvent.h"
#include "history/ProductCapacity.h"
#include "history/SeatSessionStore.h"
#include "history/Sqlite.h"

namespace kv {

struct HistorySettings {
  bool enabled = true;
  int keepDays = 396;  // a year and a month; 0 or less keeps every row
};

enum class HistoryState {
  kOff,     // disabled in the settings
  kOk,      // recording
  kFailed,  // the database cannot be opened, or the last write failed (see error)
};
std::string_view HistoryStateName(HistoryState state);  // "off", "ok", "failed"

struct HistoryStats {
  HistoryState state = HistoryState::kOff;
  std::string error;           // why it failed (UTF-8); empty otherwise
  std::uint64_t recorded = 0;  // events written to the database
  std::uint64_t dropped = 0;   // events lost: the queue was full, or their write failed
  std::filesystem::path path;
};

class HistoryLog {
 public:
  struct Options {
    std::size_t queueLimit = 100000;
    std::chrono::milliseconds flushInterval{250};
  };

  // HOME/cfg/history.sqlite.
  static std::filesystem::path DefaultPath(const std::filesystem::path& home);

  // Opens (creating it and its folder when missing) the database at once, so that Stats tells
  // the outcome on return; pruning happens later, on the writer thread.
  HistoryLog(std::filesystem::path path, HistorySettings settings);
  HistoryLog(std::filesystem::path path, HistorySettings settings, Options options);
  // Writes what is queued, then stops the writer.
  ~HistoryLog();
  HistoryLog(const HistoryLog&) = delete;
  HistoryLog& operator=(const HistoryLog&) = delete;

  // Any thread; never waits for the disk. An event without a time gets the time of the call.
  void Record(HistoryEvent event);
  // The node counts of the products from now on (at a start or reload); written with the next
  // batch. Any thread; a capacity without a time gets the time of the call.
  void RecordCapacity(std::vector<ProductCapacity> capacities);
  // Whether Record keeps events: the history is enabled and its database opened. Fixed from
  // construction on, so that a caller can skip making events that would be thrown away.
  bool Records() const { return writer_.joinable(); }
  // An empty event to fill and Record: one written before when there is one, whose texts keep
  // their memory, so that recording allocates nothing as a rule. Any thread.
  HistoryEvent SpareEvent();
  // Blocks until every event recorded before the call has been written (or failed).
  void Flush();
  HistoryStats Stats() const;

 private:
  void OpenDatabase();
  void WriterLoop();
  // Writes one batch in a transaction; the error, if any.
  Status WriteBatch(const std::vector<HistoryEvent>& batch,
                    const std::vector<ProductCapacity>& capacities);
  Status WriteCapacities(const std::vector<ProductCapacity>& capacities);
  void PruneIfDue();
  // A file made before the history pruned with auto-vacuum turns it on with one VACUUM.
  void UseIncrementalVacuum();
  void Fail(const std::string& why);

  const HistorySettings settings_;
  const Options options_;
  SqliteDb db_;  // the writer thread's alone once it runs
  // The writer's inserts, for a group of rows and for one, prepared once while they work.
  std::unique_ptr<SqliteStatement> groupInsert_;
  std::unique_ptr<SqliteStatement> rowInsert_;
  SeatSessionStore sessions_{db_};
  std::chrono::steady_clock::time_point nextPrune_{};

  mutable std::mutex mutex_;
  std::condition_variable wake_;     // the writer waits on it
  std::condition_variable written_;  // Flush waits on it
  std::vector<HistoryEvent> queue_;
  std::vector<ProductCapacity> capacities_;  // queued beside the events
  std::vector<HistoryEvent> spares_;         // written events, for SpareEvent
  bool accepting_ = false;
  bool stopping_ = false;
  bool flushWanted_ = false;
  std::uint64_t accepted_ = 0;  // events and capacities queued so far
  std::uint64_t handled_ = 0;   // of those, written or failed
  HistoryStats stats_;

  std::thread writer_;
};

}  // namespace kv
