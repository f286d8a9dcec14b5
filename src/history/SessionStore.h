// The seat sessions of the history database, kept by its writer beside the events: a grant
// inserts a session, an end closes the sessions it ends (pairing as SeatSessions.h says). The
// seats still held are known in memory too, so that an end finds its sessions without a search.
// One connection's, the writer's; every change within the caller's transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Status.h"
#include "history/HistoryEvent.h"
#include "history/SeatSessions.h"
#include "history/Sqlite.h"

namespace kv {

class SessionStore {
 public:
  explicit SessionStore(SqliteDb& db) : db_(db) {}

  // Records what `event` does to the seats; refusals change nothing.
  Status Apply(const HistoryEvent& event);
  // Reads the open sessions again from the database: after a transaction was rolled back, and
  // when the writer starts.
  Status Reload();
  // Sessions open when the service starts were left by one that ended without ending them (a
  // crash, a power cut): they end as lost at the time of the last event recorded, the last
  // moment that service is known to have run.
  Status CloseLeftOpen();

 private:
  Status Insert(const HistoryEvent& grant);
  Status Close(const HistoryEvent& end);

  SqliteDb& db_;
  OpenSeats open_;
  std::vector<std::int64_t> closed_;  // scratch of Close
  // Prepared at first use; dropped after a failure, since a statement keeps its first error.
  std::unique_ptr<SqliteStatement> insert_;
  std::unique_ptr<SqliteStatement> close_;
};

// Fills the empty sessions table from every event, in time order (layout step 2); the
// sessions are numbered in the order of their grants, as the writer numbers them.
Status RebuildSessions(SqliteDb& db);

}  // namespace kv
