/*
 * A hand-driven timer for tests. Each alarm registers a raw pointer with its scheduler when it is
 * made and removes it when destroyed. Advance repeatedly picks the earliest armed alarm due within
 * the step, moves the clock to its due time and fires it, then moves the clock to the step's end.
 * If the scheduler goes first, its destructor cuts each alarm's link back to it.
 */
#include "support/ManualScheduler.h"

#include <algorithm>
#include <utility>

namespace kv {

class ManualScheduler::ManualAlarm final : public TimerScheduler::Alarm {
 public:
  ManualAlarm(ManualScheduler& owner, std::function<void()> fire)
      : owner_(&owner), fire_(std::move(fire)) {
    // The scheduler keeps this pointer but does not own it. The destructor below takes it out
    // again.
    owner_->alarms_.push_back(this);
  }
  ~ManualAlarm() override {
    // owner_ is null once the scheduler is gone, and then there is no list to leave.
    if (!owner_) return;
    auto& alarms = owner_->alarms_;
    alarms.erase(std::remove(alarms.begin(), alarms.end(), this), alarms.end());
  }

  void Arm(std::chrono::milliseconds delay) override {
    armed_ = true;
    due_ = owner_->clock_.Now() + delay;
    // The sequence grows on every Arm. Re-arming an alarm therefore puts it behind others that are
    // due at the same moment.
    sequence_ = owner_->nextSequence_++;
  }
  void Cancel() override { armed_ = false; }

  bool armed_ = false;
  TimePoint due_{};
  std::uint64_t sequence_ = 0;  // orders alarms that run out at the same moment
  ManualScheduler* owner_;
  std::function<void()> fire_;
};

ManualScheduler::~ManualScheduler() {
  // Alarms that outlive the scheduler must not reach into its destroyed list.
  for (ManualAlarm* alarm : alarms_) alarm->owner_ = nullptr;
}

std::unique_ptr<TimerScheduler::Alarm> ManualScheduler::NewAlarm(std::function<void()> fire) {
  return std::make_unique<ManualAlarm>(*this, std::move(fire));
}

ManualScheduler::ManualAlarm* ManualScheduler::NextDue(TimePoint until) const {
  ManualAlarm* next = nullptr;
  for (ManualAlarm* alarm : alarms_) {
    // Alarms that are disarmed, or due after the step's end, are skipped. An alarm due exactly at
    // `until` still fires.
    if (!alarm->armed_ || alarm->due_ > until) continue;
    if (!next || alarm->due_ < next->due_ ||
        (alarm->due_ == next->due_ && alarm->sequence_ < next->sequence_)) {
      next = alarm;
    }
  }
  return next;
}

void ManualScheduler::Advance(std::chrono::milliseconds step) {
  const TimePoint until = clock_.Now() + step;
  while (ManualAlarm* alarm = NextDue(until)) {
    // The clock jumps to the alarm's due time first, so the callback reads that time as now.
    clock_.Advance(
        std::chrono::duration_cast<std::chrono::milliseconds>(alarm->due_ - clock_.Now()));
    // It is disarmed before the call, so a callback that calls Arm again is kept and may fire
    // again in this step.
    alarm->armed_ = false;
    alarm->fire_();
  }
  // The rest of the step is applied even when no alarm fired, so the clock always ends at the
  // start plus `step`.
  clock_.Advance(std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_.Now()));
}

}  // namespace kv
