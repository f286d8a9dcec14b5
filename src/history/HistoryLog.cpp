#include "history/HistoryLog.h"

#include <system_error>
#include <utility>

#include "history/HistorySchema.h"
#include "history/HistoryTime.h"

namespace kv {
namespace {

constexpr int kBusyMillis = 5000;
// The writer is woken early when this many events wait, so a burst never waits for the timer.
constexpr std::size_t kWakeAt = 4096;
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
  return home / "cfg" / "history.sqlite";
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
  std::string mode;
  if (Status status = db_.QueryText("PRAGMA journal_mode=WAL", mode); !status) {
    return fail(status.error());
  }
  if (mode != "wal") return fail("cannot use write-ahead logging (journal mode " + mode + ")");
  if (Status status = db_.Exec("PRAGMA synchronous=NORMAL"); !status) return fail(status.error());
  if (Status status = EnsureHistorySchema(db_); !status) return fail(status.error());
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

    lock.lock();
    handled_ += batch.size();
    if (status) {
      stats_.recorded += batch.size();
      if (!batch.empty()) {
        stats_.state = HistoryState::kOk;
        stats_.error.clear();
      }
    } else {
      // The events are lost, but the writer keeps going: a full disk may have room again soon.
      stats_.dropped += batch.size();
      stats_.state = HistoryState::kFailed;
      stats_.error = "history " + stats_.path.string() + ": " + status.error();
    }
    batch.clear();
    written_.notify_all();
    if (stop && queue_.empty()) return;
  }
}

Status HistoryLog::WriteBatch(const std::vector<HistoryEvent>& batch) {
  if (Status status = db_.Exec("BEGIN IMMEDIATE"); !status) return status;
  SqliteStatement insert(db_,
                         "INSERT INTO events(time_ms, kind, reason, pool, product, computer, ip,"
                         " mac) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  for (const HistoryEvent& event : batch) {
    // The batch holds the texts until the row is written.
    insert.Bind(1, ToUnixMillis(event.time));
    insert.BindKept(2, HistoryKindName(event.kind));
    insert.BindKept(3, event.kind == HistoryKind::kRefusal ? RefusalReasonName(event.reason) : "");
    insert.BindKept(4, event.pool);
    insert.BindKept(5, event.product);
    insert.BindKept(6, event.computer);
    insert.BindKept(7, event.ip);
    insert.BindKept(8, event.mac);
    insert.Step();
    insert.Reset();
    if (!insert.status()) break;
  }
  Status status = insert.status();
  if (status) status = db_.Exec("COMMIT");
  if (!status) db_.Exec("ROLLBACK");
  return status;
}

void HistoryLog::PruneIfDue() {
  const auto now = std::chrono::steady_clock::now();
  if (settings_.keepDays <= 0 || settings_.keepDays > kMaxKeepDays || now < nextPrune_) return;
  nextPrune_ = now + kPruneEvery;
  const SystemTime cutoff =
      std::chrono::system_clock::now() - std::chrono::hours(24) * settings_.keepDays;
  SqliteStatement prune(db_, "DELETE FROM events WHERE time_ms < ?1");
  prune.Bind(1, ToUnixMillis(cutoff));
  prune.Step();
  if (!prune.status()) {
    std::lock_guard lock(mutex_);
    stats_.state = HistoryState::kFailed;
    stats_.error =
        "history " + stats_.path.string() + ": pruning failed: " + prune.status().error();
  }
}

}  // namespace kv
