// Plays many workstations at once on one thread: an epoll set for their sockets, a heap of
// wake-ups, and a ramp that lets at most `concurrency` workstations set up at the same time (so
// the server's accept queue is not flooded). Runs until the duration or the count is reached,
// or until Ctrl-C.
#pragma once

#include <memory>
#include <queue>
#include <vector>

#include "app/client/LoadContext.h"
#include "app/client/LoadHost.h"
#include "app/client/UniqueFd.h"
#include "core/Status.h"

namespace kv::client {

class LoadRunner final : public LoadContext {
 public:
  explicit LoadRunner(LoadOptions options);

  // Runs the whole load; afterwards Summary() describes it.
  Status Run();
  nlohmann::json Summary() const;

  void Watch(int fd, std::size_t host, std::uint32_t events) override;
  void Forget(int fd) override;
  void WakeAfter(std::size_t host, std::chrono::milliseconds delay) override;
  void CancelWake(std::size_t host) override;
  bool TakeOperation() override;
  void SetupFinished() override;
  LoadStats& Stats() override { return stats_; }
  const LoadOptions& Options() const override { return options_; }
  LoadClock::time_point Now() const override { return now_; }

 private:
  struct Wake {
    LoadClock::time_point due;
    std::size_t host;
    std::uint64_t generation;
    bool operator>(const Wake& other) const { return due > other.due; }
  };

  bool Over() const;
  void StartMoreHosts();
  void FireDueWakes();
  int WaitMilliseconds() const;

  LoadOptions options_;
  LoadStats stats_;
  UniqueFd epoll_;
  std::vector<std::unique_ptr<LoadHost>> hosts_;
  std::vector<std::uint64_t> wakeGeneration_;
  std::priority_queue<Wake, std::vector<Wake>, std::greater<>> wakes_;
  std::size_t started_ = 0;
  std::size_t settingUp_ = 0;
  LoadClock::time_point now_;
  LoadClock::time_point begin_;
  LoadClock::time_point end_;
  LoadClock::time_point rampEnd_;
  std::uint64_t operationsAtRampEnd_ = 0;
  bool rampDone_ = false;
};

}  // namespace kv::client
