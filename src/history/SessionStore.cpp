/*
 * Keeps the sessions table in step with the events as they are written: Apply inserts a row for
 * each grant and sets end_ms and ended_by on the rows an end closes, while an OpenSeats in memory
 * maps the open seats to row ids. Reload rebuilds that map from the rows still open, and
 * CloseLeftOpen ends those rows as lost first. RebuildSessions instead refills the table from the
 * events table in one time-ordered pass.
 */
#include "history/SessionStore.h"

#include <sqlite3.h>

#include <map>

#include "history/HistorySchema.h"
#include "history/HistoryTime.h"

namespace kv {

Status SessionStore::Apply(const HistoryEvent& event) {
  if (event.kind == HistoryKind::kGrant) return Insert(event);
  if (EndsSeat(event.kind)) return Close(event);
  return Status();
}

Status SessionStore::Insert(const HistoryEvent& grant) {
  if (!insert_) {
    insert_ = std::make_unique<SqliteStatement>(
        db_,
        "INSERT INTO sessions(pool, product, computer, ip, start_ms) VALUES (?1, ?2, ?3, ?4, ?5)");
  }
  insert_->BindKept(1, grant.pool);
  insert_->BindKept(2, grant.product);
  insert_->BindKept(3, grant.computer);
  insert_->BindKept(4, grant.ip);
  insert_->Bind(5, ToUnixMillis(grant.time));
  insert_->Step();
  insert_->Reset();
  if (!insert_->status()) return insert_->status();
  // The seat is opened only once its row exists, since its number is the rowid SQLite just gave
  // that row on this connection.
  open_.Open(grant, sqlite3_last_insert_rowid(db_.Handle()));
  return Status();
}

Status SessionStore::Close(const HistoryEvent& end) {
  closed_.clear();
  open_.Close(end, closed_);
  if (closed_.empty()) return Status();
  if (!close_) {
    close_ = std::make_unique<SqliteStatement>(
        db_, "UPDATE sessions SET end_ms = ?2, ended_by = ?3 WHERE id = ?1");
  }
  for (std::int64_t id : closed_) {
    close_->Bind(1, id);
    close_->Bind(2, ToUnixMillis(end.time));
    close_->BindKept(3, HistoryKindName(end.kind));
    close_->Step();
    close_->Reset();
  }
  return close_->status();
}

Status SessionStore::Reload() {
  insert_.reset();
  close_.reset();
  open_.Clear();
  SqliteStatement select(db_,
                         "SELECT id, pool, product, computer, ip FROM sessions"
                         " WHERE end_ms IS NULL ORDER BY id");
  // Only pool, product, computer and ip are set, the fields KeyOf reads; the grant's other fields
  // keep their defaults across rows.
  HistoryEvent grant;
  while (select.Step()) {
    grant.pool = select.Text(1);
    grant.product = select.Text(2);
    grant.computer = select.Text(3);
    grant.ip = select.Text(4);
    open_.Open(grant, select.Int(0));
  }
  return select.status();
}

Status SessionStore::CloseLeftOpen() {
  Status status = db_.Exec(
      "UPDATE sessions SET ended_by = 'lost', end_ms = max(start_ms,"
      " coalesce((SELECT max(time_ms) FROM events), start_ms)) WHERE end_ms IS NULL");
  if (status) status = Reload();
  return status;
}

namespace {

// One finished session (or one still held: no end), numbered as its grant came.
void WriteSession(SqliteStatement& insert, std::int64_t id, const SeatSession& session,
                  const HistoryEvent* end) {
  insert.Bind(1, id);
  insert.BindKept(2, session.pool);
  insert.BindKept(3, session.product);
  insert.BindKept(4, session.computer);
  insert.BindKept(5, session.ip);
  insert.Bind(6, ToUnixMillis(session.start));
  if (end != nullptr) {
    insert.Bind(7, ToUnixMillis(end->time));
    insert.BindKept(8, HistoryKindName(end->kind));
  } else {
    insert.BindNull(7);
    insert.BindKept(8, "");
  }
  insert.Step();
  insert.Reset();
}

}  // namespace

Status RebuildSessions(SqliteDb& db) {
  // Each session is written once, whole, when its end comes: a year of events is rebuilt in one
  // pass, holding only the seats held at a time.
  SqliteStatement insert(db,
                         "INSERT INTO sessions(id, pool, product, computer, ip, start_ms, end_ms,"
                         " ended_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  // The index on time gives the rows in time order without sorting them.
  SqliteStatement select(db,
                         "SELECT time_ms, kind, reason, pool, product, computer, ip, mac"
                         " FROM events WHERE kind <> 'refusal' ORDER BY time_ms, id");
  OpenSeats open;
  std::map<std::int64_t, SeatSession> held;
  std::vector<std::int64_t> closed;
  // Sessions are numbered from 1 in grant order, the same numbers OpenSeats hands back, so held is
  // looked up by them.
  std::int64_t grants = 0;
  while (insert.status() && select.Step()) {
    const auto event = ReadEventRow(select);
    // Rows that ReadEventRow cannot read are skipped.
    if (!event) continue;
    if (event->kind == HistoryKind::kGrant) {
      open.Open(*event, ++grants);
      held[grants] = {event->pool, event->product, event->computer, event->ip, event->time, {}};
    } else if (EndsSeat(event->kind)) {
      closed.clear();
      open.Close(*event, closed);
      for (std::int64_t id : closed) {
        WriteSession(insert, id, held[id], &*event);
        held.erase(id);
      }
    }
  }
  // Seats still held when the events run out are written with no end and an empty ended_by.
  for (const auto& [id, session] : held) WriteSession(insert, id, session, nullptr);
  // A failed insert stops the loop, and its status wins over the select's.
  return insert.status() ? select.status() : insert.status();
}

}  // namespace kv
