// A window-style interval timer. It ticks only while it is started and its interval is not 0.
// Stopping and starting it again restarts the countdown; starting a started timer, or setting
// the interval it already has, changes nothing; setting a new interval restarts the countdown.
// A negative interval counts as 0. Not thread-safe: used on the scheduler's thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "net/TimerScheduler.h"

namespace kv {

class Timer {
 public:
  Timer(TimerScheduler& scheduler, std::function<void()> onTimer);
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void SetInterval(std::chrono::milliseconds interval);
  std::chrono::milliseconds Interval() const { return interval_; }
  void Start();
  void Stop();
  bool Started() const { return started_; }
  // Whether a tick is pending: started with a non-zero interval.
  bool Running() const { return started_ && interval_.count() > 0; }

 private:
  void Restart();
  void Fire();

  std::function<void()> onTimer_;
  std::unique_ptr<TimerScheduler::Alarm> alarm_;
  std::chrono::milliseconds interval_{0};
  bool started_ = false;
};

}  // namespace kv
