/*
 * Wraps one SQLite connection and the statements prepared on it, turning SQLite result codes into
 * Status values that name the file. SqliteDb opens, configures, runs fixed SQL and copies the
 * database. A SqliteStatement prepares its SQL when built and keeps the first error of preparing,
 * binding or stepping. After that error every later Bind is refused by SQLite or skipped, and Step
 * returns false, so a caller can bind, step and read in a row and check status() once at the end.
 */
#include "history/Sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace kv {

SqliteDb::~SqliteDb() { Close(); }

Status SqliteDb::Open(const std::filesystem::path& path, Mode mode, int busyMillis) {
  // Nobody reads SQLite's memory statistics; keeping them costs a lock on every allocation.
  // The setting must come before the library's first use.
  static std::once_flag configured;
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  // Reopening an open SqliteDb releases the earlier handle first.
  Close();
  path_ = path;
  const int flags =
      mode == Mode::kReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  // NOMUTEX drops SQLite's own locking on this connection, so it must be used by one thread at a
  // time.
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The error text is read before Close, since a failed open usually still yields a handle that
    // carries the message.
    Status status = Status::Error("Unable to open " + path.string() + ": " + LastError());
    Close();
    return status;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, busyMillis);
  return Status();
}

Status SqliteDb::CreateFile(const std::filesystem::path& path) {
  // O_EXCL leaves an existing file, and its mode, as they are; EEXIST counts as success.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
  if (fd < 0) {
    if (errno == EEXIST) return Status();
    return Status::Error("Unable to create " + path.string() + ": " + std::strerror(errno));
  }
  // The mode of open passes the umask; the file's mode is set outright.
  const bool moded = ::fchmod(fd, 0640) == 0;
  ::close(fd);
  if (!moded) return Status::Error("Unable to set the mode of " + path.string());
  return Status();
}

Status SqliteDb::KeepWriteAheadLog() {
  int keep = 1;
  // The setting belongs to this connection only; keep=1 turns it on.
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep) != SQLITE_OK) {
    return Status::Error(path_.string() + ": cannot keep the write-ahead log: " + LastError());
  }
  // Cut back to a megabyte when a checkpoint lets it start again, and emptied when the last
  // connection closes.
  return Exec("PRAGMA journal_size_limit=1048576");
}

void SqliteDb::Close() {
  // close_v2 waits for statements still open on the connection to be finalized before it frees the
  // connection.
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Status SqliteDb::Exec(const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return Status();
  std::string text = message != nullptr ? message : LastError();
  // sqlite3_free takes a null pointer as a no-op, so the success-without-message path needs no
  // test.
  sqlite3_free(message);
  return Status::Error(path_.string() + ": " + text);
}

Status SqliteDb::QueryText(const char* sql, std::string& value) const {
  SqliteStatement statement(*this, sql);
  value.clear();
  if (statement.Step()) value = statement.Text(0);
  return statement.status();
}

Status SqliteDb::BackupTo(const std::filesystem::path& target) const {
  SqliteDb copy;
  if (Status status = copy.Open(target, Mode::kReadWriteCreate, 0); !status) return status;
  sqlite3_backup* backup = sqlite3_backup_init(copy.db_, "main", db_, "main");
  // An init failure is reported on the destination handle, hence copy.LastError.
  if (backup == nullptr) return Status::Error(target.string() + ": " + copy.LastError());
  // All pages in one step: one read transaction, so the copy is of one moment.
  const int stepped = sqlite3_backup_step(backup, -1);
  // Finish always runs, so the backup object is freed even when the step failed.
  const int finished = sqlite3_backup_finish(backup);
  if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
    return Status::Error("cannot copy " + path_.string() + ": " + copy.LastError());
  }
  std::string mode;
  return copy.QueryText("PRAGMA journal_mode=DELETE", mode);
}

std::string SqliteDb::LastError() const {
  return db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
}

SqliteStatement::SqliteStatement(const SqliteDb& db, const char* sql) : db_(db) {
  // A failed prepare leaves stmt_ null, which every Bind, Step and Reset tests before use.
  Check(sqlite3_prepare_v2(db.Handle(), sql, -1, &stmt_, nullptr));
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::Check(int rc) {
  // Only the first error is kept; a later failure does not overwrite it.
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE || !status_.ok()) return;
  status_ = Status::Error(db_.LastError());
}

void SqliteStatement::Bind(int index, std::int64_t value) {
  if (stmt_ != nullptr) Check(sqlite3_bind_int64(stmt_, index, value));
}

void SqliteStatement::Bind(int index, std::string_view text) {
  if (stmt_ != nullptr) {
    // SQLITE_TRANSIENT has SQLite copy the text at once, so `text` may change right after the
    // call.
    Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
  }
}

void SqliteStatement::BindKept(int index, std::string_view text) {
  if (stmt_ != nullptr) {
    Check(
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
  }
}

void SqliteStatement::BindNull(int index) {
  if (stmt_ != nullptr) Check(sqlite3_bind_null(stmt_, index));
}

bool SqliteStatement::Step() {
  if (stmt_ == nullptr || !status_.ok()) return false;
  const int rc = sqlite3_step(stmt_);
  Check(rc);
  return rc == SQLITE_ROW;
}

void SqliteStatement::Reset() {
  if (stmt_ == nullptr) return;
  // status_ is not cleared, so a failed statement stays failed and has to be prepared again.
  sqlite3_reset(stmt_);
  // Every parameter becomes NULL, so no pointer given to BindKept is used after this.
  sqlite3_clear_bindings(stmt_);
}

int SqliteStatement::ColumnCount() const { return sqlite3_column_count(stmt_); }

std::int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

bool SqliteStatement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string SqliteStatement::Text(int column) const {
  // The text is fetched before its size, so the size is that of the text actually returned; a NULL
  // column gives a null pointer and an empty string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace kv
