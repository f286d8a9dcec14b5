// What the load runner offers the workstations it plays: readiness of their sockets, one wake-up
// timer each, the operation budget and the counters. All calls come from the runner's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "app/client/LoadOptions.h"
#include "app/client/LoadStats.h"

namespace kv::client {

class LoadContext {
 public:
  virtual ~LoadContext() = default;

  // Report readiness of `fd` (EPOLLIN/EPOLLOUT mask) to workstation `host`.
  virtual void Watch(int fd, std::size_t host, std::uint32_t events) = 0;
  virtual void Forget(int fd) = 0;
  // One wake-up per workstation: a later call replaces the earlier one.
  virtual void WakeAfter(std::size_t host, std::chrono::milliseconds delay) = 0;
  virtual void CancelWake(std::size_t host) = 0;
  // May one more operation begin? No once the count, the time or the run is over.
  virtual bool TakeOperation() = 0;
  // A workstation is set up (or gave up setting up): the next one may start.
  virtual void SetupFinished() = 0;
  virtual LoadStats& Stats() = 0;
  virtual const LoadOptions& Options() const = 0;
  virtual LoadClock::time_point Now() const = 0;
};

}  // namespace kv::client
