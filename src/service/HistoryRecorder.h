// What the service tells the usage history: every seat granted and ended, every
// refused connect, and at the end the seats still held. It also logs what an
// administrator should read of these (a scan's removals, refusals) and counts
// them for monitoring. Service thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/ServiceCounters.h"
#include "history/HistoryEvent.h"
#include "history/HistoryLog.h"
#include "net/ControlProtocol.h"
#include "service/EventLog.h"

namespace kv {

class PoolInventory;
struct SeatChange;
struct ServerContext;

class HistoryRecorder {
 public:
  HistoryRecorder(ServerContext& ctx, EventLog& log, ServiceCounters& counters)
      : ctx_(ctx), log_(log), counters_(counters) {}
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  // The history from now on; without one, nothing is recorded (logs and counts
  // go on).
  void Attach(std::unique_ptr<HistoryLog> history) { history_ = std::move(history); }

  // A seat was granted or ended.
  void SeatChanged(const SeatChange& change);
  // A connect was refused; texts GBK. Counted every time, recorded within the
  // source's budget.
  void Refused(RefusalReason reason, std::string_view poolId, std::string_view code,
               std::string_view ip, std::string_view mac);
  // An alert fired or was resolved; texts UTF-8.
  void AlertChanged(std::string_view alert, bool resolved, std::string_view pool,
                    std::string_view product);
  // The administrator whose release ends seats from now on (kAdminRelease); returns the one
  // before, for the caller to put back.
  std::string SetReleasingActor(std::string actor) {
    return std::exchange(releasingActor_, std::move(actor));
  }
  // An administrator's action that is no seat change: a hint, a scan, a setting. `poolId` GBK,
  // empty when it names no pool; `detail` UTF-8.
  void AdminAction(const std::string& actor, std::string_view poolId, std::string detail);
  // A request was turned away: every pool that would offer the product was full (TurnedAway.h
  // admits at most one a window per workstation and product). Counted, logged and recorded;
  // texts GBK.
  void TurnedAway(std::string_view poolId, std::string_view code, std::string_view computer,
                  std::string_view ip, std::string_view mac);
  // The node count of every product from now on, for the planning figures: at the start and
  // after each reload of the pools.
  void RecordCapacity(const PoolInventory& pools);
  // A stopping service ends the seats it still holds, so that the history does
  // not count them as held until its next start.
  void EndHeldSeats(const PoolInventory& pools);
  // Whether the history should record and cannot (its database failed).
  bool Failed() const;
  // The history's state for the status.
  Json StateJson() const;

 private:
  // An empty event to fill and record (a spare one of the history's when it
  // keeps one).
  HistoryEvent NewEvent();
  void Record(HistoryEvent event);
  bool Records() const { return history_ && history_->Records(); }

  ServerContext& ctx_;
  EventLog& log_;
  ServiceCounters& counters_;
  std::unique_ptr<HistoryLog> history_;
  std::string releasingActor_;
};

}  // namespace kv
