#include "history/HistoryLog.h"

#include <system_error>
#include <utility>

#include "core/ProgramFolder.h"
#include "core/TextUtil.h"
#include "history/HistoryMigrations.h"
#include "history/HistoryTime.h"

namespace kv {
namespace {

constexpr int kBusyMillis = 5000;
// The writer is woken early when this many events wait, so a burst never waits for the timer.
constexpr std::size_t kWakeAt = 4096;
// Written events kept for SpareEvent at most: a quarter of a second's worth under a heavy load.
constexpr std::size_t kKeptEvents = 1024;
// Memory a kept event's text keeps at most: a workstation's long name is not pinned.
constexpr std::size_t kKeptText = 64;
constexpr auto kPruneEvery = std::chrono::hours(24);
// A longer retention than this keeps every row (and keeps the cutoff's arithmetic in range).
constexpr int kMaxKeepDays = 100 * 366;

}  // namespace

std::string_view HistoryStateName(HistoryState state) {
  switch (state) {
    case HistoryState::kOff:
      return "off";
    case HistoryState::kOk:
      return "ok";
    case HistoryState::kFailed:
      return "failed";
  }
  return "failed";
}

std::filesystem::path HistoryLog::DefaultPath(const std::filesystem::path& home) {
  return HistoryDatabasePath(home);
}

HistoryLog::HistoryLog(std::filesystem::path path, HistorySettings settings)
    : HistoryLog(std::move(path), settings, Options{}) {}

HistoryLog::HistoryLog(std::filesystem::path path, HistorySettings settings, Options options)
    : settings_(settings), options_(options) {
  stats_.path = std::move(path);
  if (!settings_.enabled) return;
  OpenDatabase();
  if (stats_.state != HistoryState::kOk) return;
  accepting_ = true;
  queue_.reserve(kWakeAt);
  writer_ = std::thread([this] { WriterLoop(); });
}

HistoryLog::~HistoryLog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    accepting_ = false;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
}

void HistoryLog::OpenDatabase() {
  const auto fail = [this](const std::string& why) {
    stats_.state = HistoryState::kFailed;
    stats_.error = "history " + stats_.path.string() + ": " + why;
    db_.Close();
  };
  std::error_code ec;
  std::filesystem::create_directories(stats_.path.parent_path(), ec);
  if (ec) return fail("cannot create its folder: " + ec.message());
  if (Status status = db_.Open(stats_.path, SqliteDb::Mode::kReadWriteCreate, kBusyMillis);
      !status) {
    return fail(status.error());
  }
  // A new file gets it before its first table and before write-ahead logging; an older file is
  // vacuumed into it later. (Setting it again would write to a file that may yet be refused.)
  std::string tables;
  if (Status status = db_.QueryText("SELECT count(*) FROM sqlite_master", tables); !status) {
    return fail(status.error());
  }
  if (tables == "0") {
    if (Status status = db_.Exec("PRAGMA auto_vacuum=INCREMENTAL"); !status) {
      return fail(status.error());
    }
  }
  std::string mode;
  if (Status status = db_.QueryText("PRAGMA journal_mode=WAL", mode); !status) {
    return fail(status.error());
  }
  if (mode != "wal") return fail("cannot use write-ahead logging (journal mode " + mode + ")");
  if (Status status = db_.Exec("PRAGMA synchronous=NORMAL"); !status) return fail(status.error());
  if (Status status = MigrateHistory(db_); !status) return fail(status.error());
  if (Status status = sessions_.CloseLeftOpen(); !status) return fail(status.error());
  stats_.state = HistoryState::kOk;
}

void HistoryLog::Record(HistoryEvent event) {
  if (event.time == SystemTime{}) event.time = std::chrono::system_clock::now();
  std::lock_guard lock(mutex_);
  if (!accepting_) return;
  if (queue_.size() >= options_.queueLimit) {
    ++stats_.dropped;
    return;
  }
  queue_.push_back(std::move(event));
  ++accepted_;
  if (queue_.size() == kWakeAt) wake_.notify_one();
}

HistoryEvent HistoryLog::SpareEvent() {
  HistoryEvent event;
  std::lock_guard lock(mutex_);
  if (spares_.empty()) return event;
  event = std::move(spares_.back());
  spares_.pop_back();
  return event;
}

void HistoryLog::Flush() {
  std::unique_lock lock(mutex_);
  if (!writer_.joinable()) return;
  const std::uint64_t target = accepted_;
  flushWanted_ = true;
  wake_.notify_one();
  written_.wait(lock, [&] { return handled_ >= target; });
}

HistoryStats HistoryLog::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

void HistoryLog::WriterLoop() {
  std::vector<HistoryEvent> batch;
  batch.reserve(kWakeAt);
  PruneIfDue();
  UseIncrementalVacuum();
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, options_.flushInterval,
                   [&] { return stopping_ || flushWanted_ || queue_.size() >= kWakeAt; });
    const bool stop = stopping_;
    flushWanted_ = false;
    batch.swap(queue_);
    lock.unlock();

    const Status status = batch.empty() ? Status() : WriteBatch(batch);
    PruneIfDue();
    const std::size_t done = batch.size();
    // The written events go back for reuse, emptied (their texts are not freed on this thread,
    // away from the one that made them), as many as are kept.
    if (done > kKeptEvents) batch.resize(kKeptEvents);
    for (HistoryEvent& event : batch) {
      event.time = {};
      event.kind = HistoryKind::kGrant;
      event.reason = RefusalReason::kNone;
      for (std::string* text :
           {&event.pool, &event.product, &event.computer, &event.ip, &event.mac, &event.alert}) {
        ClearKeepingAtMost(*text, kKeptText);
      }
    }

    lock.lock();
    handled_ += done;
    if (status) {
      stats_.recorded += done;
      if (done > 0) {
        stats_.state = HistoryState::kOk;
        stats_.error.clear();
      }
    } else {
      // The events are lost, but the writer keeps going: a full disk may have room again soon.
      stats_.dropped += done;
      stats_.state = HistoryState::kFailed;
      stats_.error = "history " + stats_.path.string() + ": " + status.error();
    }
    if (spares_.empty()) spares_.swap(batch);
    batch.clear();
    written_.notify_all();
    if (stop && queue_.empty()) return;
  }
}

namespace {

// Rows go in groups of this many per statement: the statement's own work is shared by them.
constexpr std::size_t kRowsPerInsert = 32;
constexpr int kColumns = 8;

std::string InsertSql(std::size_t rows) {
  std::string sql =
      "INSERT INTO events(time_ms, kind, reason, pool, product, computer, ip, mac) VALUES ";
  for (std::size_t i = 0; i < rows; ++i) sql += i == 0 ? "(?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?)";
  return sql;
}

// The batch holds the texts until the row is written.
void BindRow(SqliteStatement& insert, int first, const HistoryEvent& event) {
  insert.Bind(first + 1, ToUnixMillis(event.time));
  insert.BindKept(first + 2, HistoryKindName(event.kind));
  insert.BindKept(first + 3, EventReason(event));
  insert.BindKept(first + 4, event.pool);
  insert.BindKept(first + 5, event.product);
  insert.BindKept(first + 6, event.computer);
  insert.BindKept(first + 7, event.ip);
  insert.BindKept(first + 8, event.mac);
}

// Writes `rows` events from `at` on with `insert`, a statement for that many rows.
Status InsertRows(SqliteStatement& insert, const HistoryEvent* at, std::size_t rows) {
  for (std::size_t i = 0; i < rows; ++i) BindRow(insert, static_cast<int>(i) * kColumns, at[i]);
  insert.Step();
  insert.Reset();
  return insert.status();
}

}  // namespace

Status HistoryLog::WriteBatch(const std::vector<HistoryEvent>& batch) {
  if (Status status = db_.Exec("BEGIN IMMEDIATE"); !status) return status;
  static const std::string groupSql = InsertSql(kRowsPerInsert);
  static const std::string rowSql = InsertSql(1);
  Status status;
  std::size_t at = 0;
  if (batch.size() >= kRowsPerInsert) {
    if (!groupInsert_) groupInsert_ = std::make_unique<SqliteStatement>(db_, groupSql.c_str());
    for (; status && batch.size() - at >= kRowsPerInsert; at += kRowsPerInsert) {
      status = InsertRows(*groupInsert_, &batch[at], kRowsPerInsert);
    }
  }
  if (status && at < batch.size()) {
    if (!rowInsert_) rowInsert_ = std::make_unique<SqliteStatement>(db_, rowSql.c_str());
    for (; status && at < batch.size(); ++at) status = InsertRows(*rowInsert_, &batch[at], 1);
  }
  for (auto event = batch.begin(); status && event != batch.end(); ++event) {
    status = sessions_.Apply(*event);
  }
  if (status) status = db_.Exec("COMMIT");
  if (!status) {
    db_.Exec("ROLLBACK");
    // A statement keeps its first error: the next batch prepares afresh. The seats held are
    // those of the database again.
    groupInsert_.reset();
    rowInsert_.reset();
    sessions_.Reload();
  }
  return status;
}

void HistoryLog::PruneIfDue() {
  const auto now = std::chrono::steady_clock::now();
  if (settings_.keepDays <= 0 || settings_.keepDays > kMaxKeepDays || now < nextPrune_) return;
  nextPrune_ = now + kPruneEvery;
  const SystemTime cutoff =
      std::chrono::system_clock::now() - std::chrono::hours(24) * settings_.keepDays;
  // A session still held, or ended within the retention, stays with its product's figures.
  Status status = db_.Exec("BEGIN IMMEDIATE");
  for (const char* sql :
       {"DELETE FROM events WHERE time_ms < ?1", "DELETE FROM sessions WHERE end_ms < ?1"}) {
    if (!status) break;
    SqliteStatement prune(db_, sql);
    prune.Bind(1, ToUnixMillis(cutoff));
    prune.Step();
    status = prune.status();
  }
  if (status) status = db_.Exec("COMMIT");
  if (!status) {
    db_.Exec("ROLLBACK");
    return Fail("pruning failed: " + status.error());
  }
  // The freed pages go back to the file system.
  if (status = db_.Exec("PRAGMA incremental_vacuum"); !status) {
    Fail("giving back the pruned space failed: " + status.error());
  }
}

void HistoryLog::UseIncrementalVacuum() {
  std::string mode;
  Status status = db_.QueryText("PRAGMA auto_vacuum", mode);
  if (status && mode == "2") return;
  // VACUUM cannot run inside a transaction, so the migration leaves it to here.
  if (status) status = db_.Exec("PRAGMA auto_vacuum=INCREMENTAL");
  if (status) status = db_.Exec("VACUUM");
  if (!status) Fail("switching to incremental auto-vacuum failed: " + status.error());
}

void HistoryLog::Fail(const std::string& why) {
  std::lock_guard lock(mutex_);
  stats_.state = HistoryState::kFailed;
  stats_.error = "history " + stats_.path.string() + ": " + why;
}

}  // namespace kv
