#include "net/Timer.h"

#include <utility>

namespace kv {

Timer::Timer(TimerScheduler& scheduler, std::function<void()> onTimer)
    : onTimer_(std::move(onTimer)), alarm_(scheduler.NewAlarm([this] { Fire(); })) {}

void Timer::SetInterval(std::chrono::milliseconds interval) {
  if (interval.count() < 0) interval = std::chrono::milliseconds(0);
  if (interval == interval_) return;
  interval_ = interval;
  if (started_) Restart();
}

void Timer::Start() {
  if (started_) return;
  started_ = true;
  Restart();
}

void Timer::Stop() {
  if (!started_) return;
  started_ = false;
  alarm_->Cancel();
}

void Timer::Restart() {
  if (Running()) {
    alarm_->Arm(interval_);
  } else {
    alarm_->Cancel();
  }
}

void Timer::Fire() {
  if (!Running()) return;
  // The next countdown begins before the handler runs, so a handler that stops the timer or
  // changes its interval has the last word.
  alarm_->Arm(interval_);
  onTimer_();
}

}  // namespace kv
