#include "net/RefreshScan.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

#include "core/WireWords.h"

namespace kv {

RefreshScan::RefreshScan(ClientRegistry& registry, TimerScheduler& scheduler, int refreshMinutes,
                         Events events, std::chrono::milliseconds scanTick)
    : registry_(registry),
      events_(std::move(events)),
      refreshMinutes_(refreshMinutes),
      scanTick_(scanTick),
      refreshTimer_(scheduler, [this] { RefreshTimerTimer(); }),
      timer1_(scheduler, [this] { Timer1Timer(); }) {
  refreshTimer_.SetInterval(IdleInterval());
  timer1_.SetInterval(kTimer1Interval);
  timer1_.Start();
}

std::chrono::milliseconds RefreshScan::IdleInterval() const {
  // A negative period from the configuration counts as 0: the timer never ticks by itself.
  return std::chrono::minutes(std::max(refreshMinutes_, 0));
}

void RefreshScan::RefreshTimerTimer() {
  if (curScanCount_ == 0) BeginScan();
  ++curScanCount_;
  bool allAnswered = true;
  if (curScanCount_ < kLastTick) allAnswered = !ProbeOfflineContexts();
  if (curScanCount_ != kLastTick && !refreshList_.empty() && !allAnswered) {
    refreshTimer_.Start();
    return;
  }
  EndScan();
}

void RefreshScan::BeginScan() {
  registry_.ScanClientInfo(refreshList_);
  curScanCount_ = 0;
  refreshTimer_.Stop();
  refreshTimer_.SetInterval(scanTick_);
  timer1_.Stop();
}

// Returns whether a probe was due, that is whether some live context has not answered yet.
bool RefreshScan::ProbeOfflineContexts() {
  bool probed = false;
  for (const RefreshEntry& entry : refreshList_) {
    // A context unregistered since the scan began is never touched.
    const TIndyContext* context = registry_.FindContext(entry);
    if (!context || context->IsOnLine) continue;
    const std::shared_ptr<Connection> connection = context->RtcCon.lock();
    if (!connection) continue;
    connection->Write(wire::kProbe);  // a failed write just leaves the context unanswered
    probed = true;
  }
  return probed;
}

void RefreshScan::EndScan() {
  refreshTimer_.Stop();
  refreshTimer_.SetInterval(IdleInterval());
  curScanCount_ = 0;
  if (!refreshList_.empty()) {
    registry_.ClearOffLineClients(refreshList_);
    if (events_.reselectCurrentPool) events_.reselectCurrentPool();
  }
  registry_.ClearOrphanClientInfo();
  if (events_.scanEnded) events_.scanEnded();
  timer1_.Start();
}

void RefreshScan::Timer1Timer() {
  refreshTimer_.Stop();
  refreshTimer_.Start();
}

void RefreshScan::RefreshData() {
  refreshTimer_.Stop();
  curScanCount_ = 0;
  refreshTimer_.SetInterval(kRefreshDataDelay);
  refreshTimer_.Start();
}

}  // namespace kv
