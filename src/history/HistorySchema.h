// The history database's layout, shared by the writer and the readers (version 3; the steps from
// older versions are in HistoryMigrations.h).
//
//   events(id INTEGER PRIMARY KEY, time_ms INTEGER  -- milliseconds since 1970, UTC
//          kind TEXT, reason TEXT, pool TEXT, product TEXT, computer TEXT, ip TEXT, mac TEXT)
//   events_local: the same with the time as local "YYYY-MM-DD HH:MM:SS", for the sqlite3 shell.
//   sessions(id INTEGER PRIMARY KEY, pool TEXT, product TEXT, computer TEXT, ip TEXT,
//            start_ms INTEGER,  -- the grant
//            end_ms INTEGER,    -- the end; NULL while the seat is held
//            ended_by TEXT)     -- the kind of the end ("release", "lost", ...); '' while held
//   notes(mac TEXT PRIMARY KEY,  -- "AA-BB-CC-DD-EE-FF"
//         note TEXT,             -- UTF-8: whom the workstation belongs to
//         changed_ms INTEGER, changed_by TEXT)  -- the last change and its actor
//
// kind and reason hold the names of HistoryEvent.h; reason is "" except for refusals. The
// sessions are the events' grants paired with their ends (SeatSessions.h), kept by the writer, so
// that a reader of a span reads only the sessions that overlap it: sessions_by_start makes that a
// range scan, and the longest session (sessions_by_length) bounds how far before the span a
// session that overlaps it can have begun.
#pragma once

#include <optional>

#include "core/Status.h"
#include "history/HistoryEvent.h"

namespace kv {

class SqliteDb;
class SqliteStatement;

// The layout version written to PRAGMA user_version.
inline constexpr int kHistorySchemaVersion = 3;

// The layout version of an open database (0 for a new, empty file).
Status ReadHistoryLayout(const SqliteDb& db, int& version);

// Columns in the order that ReadEventRow expects, for "SELECT <kEventColumns> FROM events".
inline constexpr const char* kEventColumns =
    "time_ms, kind, reason, pool, product, computer, ip, mac";
// Nothing for a row of a kind this version does not know.
std::optional<HistoryEvent> ReadEventRow(const SqliteStatement& row);

}  // namespace kv
