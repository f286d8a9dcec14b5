#include "service/RefreshScan.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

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
  refreshTimer_.Start();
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
  registry_.BeginRefreshScan(refreshList_);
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
    const ConnectionContext* context = registry_.FindContext(entry);
    if (!context || context->IsOnline) continue;
    const std::shared_ptr<Connection> connection = context->Link.lock();
    if (!connection) continue;
    connection->Write(wire::kProbe);  // a failed write just leaves the context unanswered
    probed = true;
  }
  return probed;
}

// The connections whose contexts never answered: the scan lets them go.
std::vector<std::shared_ptr<Connection>> RefreshScan::SilentConnections() const {
  std::vector<std::shared_ptr<Connection>> silent;
  for (const RefreshEntry& entry : refreshList_) {
    const ConnectionContext* context = registry_.FindContext(entry);
    if (!context || context->IsOnline) continue;
    if (auto connection = context->Link.lock()) silent.push_back(std::move(connection));
  }
  return silent;
}

// The next automatic scan is counted from here, whatever traffic arrives meanwhile.
void RefreshScan::EndScan() {
  refreshTimer_.Stop();
  refreshTimer_.SetInterval(IdleInterval());
  curScanCount_ = 0;
  if (!refreshList_.empty()) {
    const auto silent = SilentConnections();
    registry_.EndRefreshScan(refreshList_);
    // An unregistered workstation must not go on using a seat that now counts as free: its link
    // is closed, so that it knows it must ask again.
    for (const auto& connection : silent) connection->Disconnect();
    if (events_.reselectCurrentPool) events_.reselectCurrentPool();
  }
  registry_.DropOrphanEntries();
  ++scansEnded_;
  if (events_.scanEnded) events_.scanEnded();
  refreshTimer_.Start();
  timer1_.Start();
}

// A safety net only: the countdown is never restarted while it runs, so traffic cannot put the
// next scan off.
void RefreshScan::Timer1Timer() {
  if (!refreshTimer_.Started()) refreshTimer_.Start();
}

void RefreshScan::RefreshData() {
  refreshTimer_.Stop();
  curScanCount_ = 0;
  refreshTimer_.SetInterval(kRefreshDataDelay);
  refreshTimer_.Start();
}

}  // namespace kv
