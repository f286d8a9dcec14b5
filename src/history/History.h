// The usage history of the server: every grant, refusal and end of a seat, kept in an SQLite
// database (HOME/cfg/history.sqlite, UTF-8) for reports. The library knows only kv_core.
//
// Writing (the service):
//   HistoryLog log(HistoryLog::DefaultPath(home), HistorySettings{.enabled, .keepDays});
//   if (log.Stats().state == HistoryState::kFailed) report log.Stats().error;  // still serve
//   log.Record(HistoryEvent{.time = {}, .kind = HistoryKind::kRefusal,
//                           .reason = RefusalReason::kNoFreeSeat, .pool = "P01",
//                           .product = "QD", .computer = ..., .ip = ..., .mac = ...});
//   log.Stats() -> {state off/ok/failed, error, recorded, dropped, path}  // any thread
// Record only queues (texts in UTF-8; a zero time means now); a writer thread writes the queue
// every 250 ms in one transaction. The destructor writes what is queued and joins the writer.
// Flush() waits until everything recorded so far is written (for tests and orderly stops).
// A seat's end should name the pool and product it held; an end with an empty product ends every
// seat of that workstation in the pool (empty pool too: in every pool). Seats still held when the
// service stops should be ended (one end per seat) before the log closes; seats a crashed run
// left held end as lost (at its last event) when the next run opens the log. The writer keeps
// the seat sessions beside the events (SeatSessionStore.h); opening migrates an older layout
// (HistoryMigrations.h).
//
// Reading (kvserverctl, the web page), from any process, beside a running writer:
//   HistoryQuery query;  Status s = query.Open(path);    // ErrorCode::kNotFound: no file
//   query.Events(HistoryFilter{since, until, pool, host}, limit)
//   query.Report(filter, topHosts)            per product: peak and when, seat-hours, grants,
//                                             refusals by reason, top workstations
//   query.Usage(filter, SeriesBucket::kHour)  peak seats per local hour (or day), per product
//   query.RefusalsPerDay(filter)              refusals per local day, by reason
//   query.Planning(filter, kMonth, percent)   per month (day, week) and product: peak against
//                                             the nodes, days at capacity, turned away, ...
//   query.ForEachEvent / ForEachSession       rows one at a time, for any span (SeatPeaks.h sums
//                                             the seats in use of sessions as they pass)
// Each returns HistoryResult<T>{status, value}. Times as administrators type them:
//   ParseHistoryTime("2026-12-01T08:00" | "7d" | ..., now); FormatLocalTime; FormatIsoTime.
#pragma once

#include "history/HistoryEvent.h"
#include "history/HistoryLog.h"
#include "history/HistoryQuery.h"
#include "history/HistoryTime.h"
