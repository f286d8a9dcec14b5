#include "history/HistoryMigrations.h"

#include <string>

#include "history/HistorySchema.h"
#include "history/SeatSessionStore.h"
#include "history/Sqlite.h"

namespace kv {
namespace {

// 1: the events, with a view in local time for the sqlite3 shell.
Status CreateEvents(SqliteDb& db) {
  return db.Exec(
      "CREATE TABLE IF NOT EXISTS events("
      " id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, kind TEXT NOT NULL,"
      " reason TEXT NOT NULL DEFAULT '', pool TEXT NOT NULL, product TEXT NOT NULL,"
      " computer TEXT NOT NULL, ip TEXT NOT NULL, mac TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS events_by_time ON events(time_ms);"
      "CREATE VIEW IF NOT EXISTS events_local AS SELECT id,"
      " datetime(time_ms / 1000, 'unixepoch', 'localtime') AS time, kind, reason, pool,"
      " product, computer, ip, mac FROM events;");
}

// 2: the seat sessions, built once from the events (their indexes after, which is quicker than
// keeping them up row by row); the refusals indexed apart (a few in a hundred events), so that
// counting them reads only them.
Status AddSessions(SqliteDb& db) {
  Status status = db.Exec(
      "CREATE TABLE sessions("
      " id INTEGER PRIMARY KEY, pool TEXT NOT NULL, product TEXT NOT NULL,"
      " computer TEXT NOT NULL, ip TEXT NOT NULL, start_ms INTEGER NOT NULL, end_ms INTEGER,"
      " ended_by TEXT NOT NULL DEFAULT '');");
  if (status) status = RebuildSessions(db);
  if (status) {
    status = db.Exec(
        "CREATE INDEX sessions_by_start ON sessions(start_ms);"
        "CREATE INDEX sessions_by_end ON sessions(end_ms);"
        "CREATE INDEX sessions_by_length ON sessions(end_ms - start_ms);"
        "CREATE INDEX events_refusals ON events(time_ms) WHERE kind = 'refusal';");
  }
  return status;
}

// 3: the administrator's note on each workstation, keyed by its MAC address ("AA-BB-..."), with
// who wrote it last and when. Retention never prunes it.
Status AddNotes(SqliteDb& db) {
  return db.Exec(
      "CREATE TABLE notes("
      " mac TEXT PRIMARY KEY, note TEXT NOT NULL, changed_ms INTEGER NOT NULL,"
      " changed_by TEXT NOT NULL);");
}

constexpr HistoryMigration kMigrations[] = {CreateEvents, AddSessions, AddNotes};
static_assert(std::size(kMigrations) == kHistorySchemaVersion,
              "one step per layout version: append the step with the version");

}  // namespace

std::span<const HistoryMigration> HistoryMigrations() { return kMigrations; }

Status MigrateHistory(SqliteDb& db) {
  int version = 0;
  if (Status status = ReadHistoryLayout(db, version); !status) return status;
  if (version > kHistorySchemaVersion) {
    return Status::Error("the history database was written by a newer version (layout " +
                         std::to_string(version) + ")");
  }
  if (version == kHistorySchemaVersion) return Status();
  if (Status status = db.Exec("BEGIN IMMEDIATE"); !status) return status;
  Status status;
  for (; status && version < kHistorySchemaVersion; ++version) {
    status = kMigrations[version](db);
    const std::string bump = "PRAGMA user_version = " + std::to_string(version + 1);
    if (status) status = db.Exec(bump.c_str());
  }
  if (status) status = db.Exec("COMMIT");
  if (!status) db.Exec("ROLLBACK");
  return status;
}

}  // namespace kv
