#include "history/HistorySchema.h"

#include <string>

#include "history/HistoryTime.h"
#include "history/Sqlite.h"

namespace kv {

Status EnsureHistorySchema(SqliteDb& db) {
  static_assert(kHistorySchemaVersion == 1, "the layout below is version 1");
  std::string version;
  if (Status status = db.QueryText("PRAGMA user_version", version); !status) return status;
  if (std::stoi(version.empty() ? "0" : version) > kHistorySchemaVersion) {
    return Status::Error("the history database was written by a newer version (layout " + version +
                         ")");
  }
  return db.Exec(
      "CREATE TABLE IF NOT EXISTS events("
      " id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, kind TEXT NOT NULL,"
      " reason TEXT NOT NULL DEFAULT '', pool TEXT NOT NULL, product TEXT NOT NULL,"
      " computer TEXT NOT NULL, ip TEXT NOT NULL, mac TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS events_by_time ON events(time_ms);"
      "CREATE VIEW IF NOT EXISTS events_local AS SELECT id,"
      " datetime(time_ms / 1000, 'unixepoch', 'localtime') AS time, kind, reason, pool,"
      " product, computer, ip, mac FROM events;"
      "PRAGMA user_version = 1;");
}

std::optional<HistoryEvent> ReadEventRow(const SqliteStatement& row) {
  const auto kind = HistoryKindFromName(row.Text(1));
  if (!kind) return std::nullopt;
  HistoryEvent event;
  event.time = FromUnixMillis(row.Int(0));
  event.kind = *kind;
  event.reason = RefusalReasonFromName(row.Text(2)).value_or(RefusalReason::kNone);
  event.pool = row.Text(3);
  event.product = row.Text(4);
  event.computer = row.Text(5);
  event.ip = row.Text(6);
  event.mac = row.Text(7);
  return event;
}

}  // namespace kv
