// Where timers get their ticks from. The service schedules on its io_context (AsioScheduler);
// tests use a ManualScheduler whose time they move by hand, so timer behaviour is tested
// without sleeping.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kv {

class TimerScheduler {
 public:
  // One pending callback at a time: arming again replaces the earlier countdown, and a callback
  // that was cancelled or replaced never runs. Destroying an alarm cancels it.
  class Alarm {
   public:
    virtual ~Alarm() = default;
    virtual void Arm(std::chrono::milliseconds delay) = 0;
    virtual void Cancel() = 0;
  };

  virtual ~TimerScheduler() = default;
  // `fire` runs on the scheduler's thread each time an arming runs out.
  virtual std::unique_ptr<Alarm> NewAlarm(std::function<void()> fire) = 0;
};

}  // namespace kv
