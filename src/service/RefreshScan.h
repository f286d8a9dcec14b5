// The refresh scan: the periodic liveness check of the registry's TCP connections, and the two
// timers that drive it. A scan collects every connection context (BeginRefreshScan), writes the
// probe "4SERVERTEST" on each one still offline on ticks 1 to 11, ten seconds apart, and ends at
// the first tick on which no probe was due, or on tick 12 at the latest; then the contexts that
// never answered are unregistered and their links closed. A scan begins by itself
// AppRefreshTime minutes after start and after the end of the last scan, whatever traffic
// arrives; a period of 0 means scans only by hand. Timer1 only restarts a countdown that was
// stopped.
//
// Lives on the service thread with the registry; the service forwards its hooks to the timers.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "model/ClientRegistry.h"
#include "net/Timer.h"
#include "net/TimerScheduler.h"

namespace kv {

class RefreshScan {
 public:
  // What the end of a scan tells the front end.
  struct Events {
    std::function<void()> reselectCurrentPool;  // after offline clients were cleared
    std::function<void()> scanEnded;            // the refresh button may be enabled again
  };

  static constexpr std::chrono::milliseconds kScanTick{10000};
  static constexpr std::chrono::milliseconds kTimer1Interval{300000};
  static constexpr std::chrono::milliseconds kRefreshDataDelay{50};
  static constexpr int kLastTick = 12;

  // Sets the refresh timer's interval to `refreshMinutes` (stopped) and starts Timer1.
  // `scanTick` is the pause between ticks of a running scan.
  RefreshScan(ClientRegistry& registry, TimerScheduler& scheduler, int refreshMinutes,
              Events events, std::chrono::milliseconds scanTick = kScanTick);
  RefreshScan(const RefreshScan&) = delete;
  RefreshScan& operator=(const RefreshScan&) = delete;

  Timer& RefreshTimer() { return refreshTimer_; }
  Timer& Timer1() { return timer1_; }
  int CurScanCount() const { return curScanCount_; }
  bool Scanning() const { return curScanCount_ > 0; }
  int ScansEnded() const { return scansEnded_; }
  const kv::RefreshList& RefreshList() const { return refreshList_; }

  void RefreshTimerTimer();
  void Timer1Timer();
  // The refresh button: a new scan begins 50 ms later, abandoning one that runs.
  void RefreshData();

 private:
  void BeginScan();
  bool ProbeOfflineContexts();
  void EndScan();
  std::vector<std::shared_ptr<Connection>> SilentConnections() const;
  std::chrono::milliseconds IdleInterval() const;

  ClientRegistry& registry_;
  Events events_;
  int refreshMinutes_;
  std::chrono::milliseconds scanTick_;
  int curScanCount_ = 0;
  int scansEnded_ = 0;
  kv::RefreshList refreshList_;
  Timer refreshTimer_;
  Timer timer1_;
};

}  // namespace kv
