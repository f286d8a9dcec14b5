// The scheduler of the service: alarms are steady_timers of the service's io_context, so ticks
// run on the service thread in turn with every other event.
#pragma once

#include <asio/io_context.hpp>

#include "net/TimerScheduler.h"

namespace kv {

class AsioScheduler final : public TimerScheduler {
 public:
  explicit AsioScheduler(asio::io_context& io) : io_(io) {}
  std::unique_ptr<Alarm> NewAlarm(std::function<void()> fire) override;

 private:
  asio::io_context& io_;
};

}  // namespace kv
