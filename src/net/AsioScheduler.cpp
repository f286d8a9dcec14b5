#include "net/AsioScheduler.h"

#include <asio/steady_timer.hpp>
#include <cstdint>
#include <utility>

namespace kv {

namespace {

class AsioAlarm final : public TimerScheduler::Alarm {
 public:
  AsioAlarm(asio::io_context& io, std::function<void()> fire)
      : timer_(io), state_(std::make_shared<State>(State{std::move(fire), 0})) {}

  void Arm(std::chrono::milliseconds delay) override {
    const std::uint64_t generation = ++state_->generation;
    timer_.expires_after(delay);
    // A wait that already completed cannot be cancelled any more; the generation tells such a
    // stale completion from the current arming, and the weak reference one of a freed alarm.
    timer_.async_wait([weak = std::weak_ptr<State>(state_), generation](std::error_code ec) {
      if (ec) return;
      auto state = weak.lock();
      if (!state || state->generation != generation) return;
      state->fire();
    });
  }

  void Cancel() override {
    ++state_->generation;
    timer_.cancel();
  }

 private:
  struct State {
    std::function<void()> fire;
    std::uint64_t generation;
  };
  asio::steady_timer timer_;
  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<TimerScheduler::Alarm> AsioScheduler::NewAlarm(std::function<void()> fire) {
  return std::make_unique<AsioAlarm>(io_, std::move(fire));
}

}  // namespace kv
