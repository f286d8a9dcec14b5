// The time source of the registry and the timers. The service uses the steady clock; tests use
// a clock that they move by hand (tests/support), so that ages and periods are tested without
// sleeping.
#pragma once

#include <chrono>

namespace kv {

using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

class SteadyClock final : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace kv
