/*
 * Turns the service's seat changes, refusals, turn-aways, alerts, administrator actions and
 * product capacities into history events, converting GBK texts to UTF-8 on the way. Each event is
 * taken from NewEvent, filled (mostly through FillEvent) and handed to Record, which passes it to
 * the attached history log or drops it when none is attached. Refusals, turn-aways and scan
 * removals are also counted in the service counters and written to the event log, whether or not a
 * history records. Refusals are recorded and logged only while the sender's address stays within
 * the refusal budget of the server context.
 */
#include "service/HistoryRecorder.h"

#include <string>
#include <utility>

#include "core/TextCodec.h"
#include "core/TextUtil.h"
#include "model/ClientRegistry.h"
#include "model/PoolInventory.h"
#include "model/SeatCount.h"
#include "service/ServerContext.h"

namespace kv {

namespace {

// Each seat cause maps to the history kind of the same name.
HistoryKind KindOf(SeatCause cause) {
  switch (cause) {
    case SeatCause::kGrant:
      return HistoryKind::kGrant;
    case SeatCause::kRelease:
      return HistoryKind::kRelease;
    case SeatCause::kExit:
      return HistoryKind::kExit;
    case SeatCause::kLost:
      return HistoryKind::kLost;
    case SeatCause::kScanRemoval:
      return HistoryKind::kScanRemoval;
    case SeatCause::kAdminRelease:
      return HistoryKind::kAdminRelease;
  }
  // A value outside the listed causes is recorded as a lost seat.
  return HistoryKind::kLost;
}

// Fills an empty event, whose texts may keep memory from an earlier one.
void FillEvent(HistoryEvent& event, HistoryKind kind, std::string_view poolId,
               std::string_view code, std::string_view host, std::string_view ip,
               std::string_view mac) {
  event.kind = kind;
  AssignGbkAsUtf8(poolId, event.pool);
  AssignGbkAsUtf8(code, event.product);
  AssignGbkAsUtf8(host, event.computer);
  // The address is copied byte for byte; every other text goes through the GBK conversion.
  event.ip.assign(ip);
  AssignGbkAsUtf8(mac, event.mac);
}

}  // namespace

HistoryEvent HistoryRecorder::NewEvent() {
  // With a history attached, its spare event is reused, so the texts of an earlier event may still
  // hold memory; FillEvent overwrites each of them.
  return history_ ? history_->SpareEvent() : HistoryEvent{};
}

void HistoryRecorder::Record(HistoryEvent event) {
  // Without a history the event is dropped here, after the caller has already counted and logged
  // it.
  if (history_) history_->Record(std::move(event));
}

// Every grant and end of a seat goes to the history; a scan's removals are
// logged too.
void HistoryRecorder::SeatChanged(const SeatChange& change) {
  const bool scanned = change.cause == SeatCause::kScanRemoval;
  // Without a history that records, only a scan's removal has a use for the
  // event's texts.
  if (!scanned && !Records()) return;
  // From here on either a scan removal or a history that records, so the converted texts are
  // needed.
  HistoryEvent event = NewEvent();
  FillEvent(event, KindOf(change.cause), change.poolId, change.code, change.host.HostName,
            change.host.IP, change.host.MAC);
  // The actor is whatever SetReleasingActor last set, so the caller must set it before the release
  // that ends the seats.
  if (change.cause == SeatCause::kAdminRelease) event.actor = releasingActor_;
  // A grant whose seat count reports Over() above zero is recorded with reason kBeyondNodes.
  if (change.cause == SeatCause::kGrant && change.seats.Over() > 0) {
    event.reason = RefusalReason::kBeyondNodes;
  }
  if (scanned) {
    // Every scan removal shares the single log source "scan", so EventLog writes at most 5 of them
    // per 10-second span and counts the rest in its next line.
    ++counters_.scanRemovals;
    log_.Write("scan", "refresh scan: " + event.computer + " (" + event.ip +
                           ") did not answer; "
                           "its seat on " +
                           event.product + " of pool " + event.pool + " is free");
  }
  Record(std::move(event));
}

void HistoryRecorder::Refused(RefusalReason reason, std::string_view poolId, std::string_view code,
                              std::string_view ip, std::string_view mac) {
  // The counter goes up before the budget check, so every refusal is counted even when the
  // source's budget turns it away.
  const std::string reasonName(RefusalReasonName(reason));
  ++counters_.refusals[reasonName];
  SourceBudget& budget = ctx_.budgets.refusalRecords;
  const TimePoint now = ctx_.budgets.Now();
  // A source over its budget gets neither a log line nor a history event; each admitted refusal
  // charges its address one unit.
  if (!budget.Admit(ip, now)) return;  // counted, not recorded
  budget.Charge(ip, 1, now);
  // The host name comes from the registry's record for that address; with no record the computer
  // stays empty and the log line names only the address.
  const WorkstationRecord* client = ctx_.registry.FindClient(ip);
  HistoryEvent event = NewEvent();
  FillEvent(event, HistoryKind::kRefusal, poolId, code, client ? client->HostName : "", ip, mac);
  event.reason = reason;
  // The log source is the address, so EventLog's own limit per source applies on top of the
  // refusal budget.
  log_.Write(event.ip,
             "refused " +
                 (event.computer.empty() ? event.ip : event.computer + " (" + event.ip + ")") +
                 " on " + event.product + " of pool " + event.pool + ": " + reasonName);
  Record(std::move(event));
}

void HistoryRecorder::AlertChanged(std::string_view alert, bool resolved, std::string_view pool,
                                   std::string_view product) {
  // Alert texts arrive as UTF-8 and are assigned without conversion.
  if (!Records()) return;
  HistoryEvent event = NewEvent();
  event.kind = resolved ? HistoryKind::kAlertResolved : HistoryKind::kAlert;
  event.pool.assign(pool);
  event.product.assign(product);
  event.alert.assign(alert);
  Record(std::move(event));
}

void HistoryRecorder::AdminAction(const std::string& actor, std::string_view poolId,
                                  std::string detail) {
  if (!Records()) return;
  HistoryEvent event = NewEvent();
  // Passing empty texts also clears the code, host, address and MAC that a reused spare event may
  // still carry.
  FillEvent(event, HistoryKind::kAdmin, poolId, "", "", "", "");
  event.actor = actor;
  event.detail = std::move(detail);
  Record(std::move(event));
}

void HistoryRecorder::TurnedAway(std::string_view poolId, std::string_view code,
                                 std::string_view computer, std::string_view ip,
                                 std::string_view mac) {
  // Unlike the other methods this builds the event even without a history, because its converted
  // pool and product key the counter and the log line.
  HistoryEvent event = NewEvent();
  FillEvent(event, HistoryKind::kTurnedAway, poolId, code, computer, ip, mac);
  ++counters_.turnedAway[{event.pool, event.product}];
  log_.Write(event.ip,
             "turned away " +
                 (event.computer.empty() ? event.ip : event.computer + " (" + event.ip + ")") +
                 " asking for " + event.product +
                 ": every pool that offers it is full (first: " + event.pool + ")");
  Record(std::move(event));
}

// Skips empty pool and product slots; the pool id is trimmed before conversion, the product code
// is not.
void HistoryRecorder::RecordCapacity(const PoolInventory& pools) {
  if (!Records()) return;
  std::vector<ProductCapacity> capacities;
  for (const auto& pool : pools.PoolList) {
    if (!pool.object) continue;
    for (const auto& product : pool.object->ProductList) {
      if (!product.object) continue;
      capacities.push_back({.time = {},
                            .pool = GbkToUtf8(Trim(pool.object->PoolId)),
                            .product = GbkToUtf8(product.object->ProductCode),
                            .nodes = NodeCount(product.object->Nodes)});
    }
  }
  // Records() above has already shown that a history is attached.
  history_->RecordCapacity(std::move(capacities));
}

void HistoryRecorder::EndHeldSeats(const PoolInventory& pools) {
  // Checks only that a history is attached, not that it records; each held seat becomes one kLost
  // event.
  if (!history_) return;
  for (const auto& pool : pools.PoolList) {
    if (!pool.object) continue;
    for (const auto& product : pool.object->ProductList) {
      if (!product.object) continue;
      for (const auto& seat : product.object->SeatList) {
        if (!seat.object) continue;
        HistoryEvent event = NewEvent();
        FillEvent(event, HistoryKind::kLost, Trim(pool.object->PoolId), product.object->ProductCode,
                  seat.object->HostName, seat.object->IP, seat.object->MAC);
        Record(std::move(event));
      }
    }
  }
}

// False when no history is attached.
bool HistoryRecorder::Failed() const {
  return history_ && history_->Stats().state == HistoryState::kFailed;
}

Json HistoryRecorder::StateJson() const {
  // "off" when no history is attached; otherwise the history's state name, error, counts and path.
  if (!history_) return Json{{"state", "off"}};
  const HistoryStats stats = history_->Stats();
  return Json{{"state", std::string(HistoryStateName(stats.state))},
              {"error", stats.error},
              {"recorded", stats.recorded},
              {"dropped", stats.dropped},
              {"path", stats.path.string()}};
}

}  // namespace kv
