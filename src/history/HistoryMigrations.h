// The steps between layout versions of the history database. PRAGMA user_version holds the
// version; each layout change raises it by one and appends one step, which brings a database of
// the version before to its own. A database of any older version is brought forward step by step.
//
// Only the service migrates (HistoryLog, when it opens the database at start): every step due in
// one transaction, so a failure leaves the file as it was. A database of a newer version than
// this program knows is refused. Readers never migrate (see HistoryQuery::Open).
#pragma once

#include <span>

#include "core/Status.h"

namespace kv {

class SqliteDb;

// One step: brings a database of the version before it to its own, within the caller's
// transaction.
using HistoryMigration = Status (*)(SqliteDb& db);

// Step v brings version v to v + 1; version 0 is a new, empty file.
std::span<const HistoryMigration> HistoryMigrations();

// Brings `db` to kHistorySchemaVersion in one transaction; refuses a newer version.
Status MigrateHistory(SqliteDb& db);

}  // namespace kv
