// A clock that tests move by hand, so that ages and periods are tested without sleeping.
#pragma once

#include <chrono>

#include "core/Clock.h"

namespace kv {

class ManualClock final : public Clock {
 public:
  TimePoint Now() const override { return now_; }
  void Advance(std::chrono::milliseconds step) { now_ += step; }

 private:
  TimePoint now_{std::chrono::hours(1)};
};

}  // namespace kv
