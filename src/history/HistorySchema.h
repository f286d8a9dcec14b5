// The history database's layout, shared by the writer and the readers.
//
//   events(id INTEGER PRIMARY KEY, time_ms INTEGER  -- milliseconds since 1970, UTC
//          kind TEXT, reason TEXT, pool TEXT, product TEXT, computer TEXT, ip TEXT, mac TEXT)
//   events_local: the same with the time as local "YYYY-MM-DD HH:MM:SS", for the sqlite3 shell.
//
// kind and reason hold the names of HistoryEvent.h; reason is "" except for refusals.
#pragma once

#include <optional>

#include "core/Status.h"
#include "history/HistoryEvent.h"

namespace kv {

class SqliteDb;
class SqliteStatement;

// The layout version written to PRAGMA user_version.
inline constexpr int kHistorySchemaVersion = 1;

// Creates the tables when they are missing; refuses a database of a newer layout.
Status EnsureHistorySchema(SqliteDb& db);

// Columns in the order that ReadEventRow expects, for "SELECT <kEventColumns> FROM events".
inline constexpr const char* kEventColumns =
    "time_ms, kind, reason, pool, product, computer, ip, mac";
// Nothing for a row of a kind this version does not know.
std::optional<HistoryEvent> ReadEventRow(const SqliteStatement& row);

}  // namespace kv
