// A scheduler for tests: time stands still until Advance moves it. Alarms that run out within
// the step fire in time order, each with the clock set to its due time, so a callback that arms
// again within the same step fires again in it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/Clock.h"
#include "net/TimerScheduler.h"
#include "support/ManualClock.h"

namespace kv {

class ManualScheduler final : public TimerScheduler {
 public:
  explicit ManualScheduler(ManualClock& clock) : clock_(clock) {}
  ManualScheduler(const ManualScheduler&) = delete;
  ManualScheduler& operator=(const ManualScheduler&) = delete;
  ~ManualScheduler() override;

  std::unique_ptr<Alarm> NewAlarm(std::function<void()> fire) override;

  // Moves the clock forward by `step`, firing every alarm that runs out on the way.
  void Advance(std::chrono::milliseconds step);
  const ManualClock& Clock() const { return clock_; }

 private:
  class ManualAlarm;
  friend class ManualAlarm;
  ManualAlarm* NextDue(TimePoint until) const;

  ManualClock& clock_;
  std::vector<ManualAlarm*> alarms_;  // not owned; each alarm removes itself when destroyed
  std::uint64_t nextSequence_ = 0;
};

}  // namespace kv
