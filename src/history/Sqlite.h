// A thin owner of an SQLite connection and its prepared statements. Every value from outside
// reaches SQL as a bound parameter; Exec takes only fixed text of our own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/Status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kv {

class SqliteDb {
 public:
  enum class Mode { kReadWriteCreate, kReadOnly };

  // Creates an empty database file readable by its owner and group only (0640) when there is
  // none, before SQLite makes one with its own mode: the files of its write-ahead log take the
  // database's mode.
  static Status CreateFile(const std::filesystem::path& path);

  SqliteDb() = default;
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  // Opens `path`; a failure names the file. Waits up to `busyMillis` for another connection's lock.
  Status Open(const std::filesystem::path& path, Mode mode, int busyMillis);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }

  // Keeps the write-ahead log and its index beside the database when the last connection closes
  // (emptied), so that a reader who may read them but not create files in the folder can read
  // the database while nobody writes it.
  Status KeepWriteAheadLog();

  // Runs fixed SQL of our own (no outside values: those go through SqliteStatement).
  Status Exec(const char* sql);
  // The first column of the first row of fixed SQL, as text ("" when there is no row).
  Status QueryText(const char* sql, std::string& value) const;

  // Copies the whole database into a new file `target` with SQLite's online backup: one
  // consistent state, read beside a running writer (which write-ahead logging never holds up).
  // The copy is a single file (rollback journal), whatever the source's journal mode.
  Status BackupTo(const std::filesystem::path& target) const;

  sqlite3* Handle() const { return db_; }
  std::string LastError() const;

 private:
  sqlite3* db_ = nullptr;
  std::filesystem::path path_;
};

class SqliteStatement {
 public:
  SqliteStatement(const SqliteDb& db, const char* sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // The error of preparing, binding or stepping, if any.
  const Status& status() const { return status_; }

  // Parameters are numbered from 1.
  void Bind(int index, std::int64_t value);
  void Bind(int index, std::string_view text);
  // Binds `text` without a copy: it must stay unchanged and in place until Reset.
  void BindKept(int index, std::string_view text);
  void BindNull(int index);

  // True while a row is at hand; false at the end or on an error (see status()).
  bool Step();
  // Ready to run again with new bindings.
  void Reset();

  // Columns are numbered from 0.
  int ColumnCount() const;
  std::int64_t Int(int column) const;
  std::string Text(int column) const;
  bool IsNull(int column) const;

 private:
  void Check(int rc);

  const SqliteDb& db_;
  sqlite3_stmt* stmt_ = nullptr;
  Status status_;
};

}  // namespace kv
