// One workstation played by the load runner. It reacts to the readiness of its socket and to
// its wake-up timer, both delivered by the runner (LoadContext).
#pragma once

#include <chrono>
#include <cstdint>

#include "app/client/LoadStats.h"

namespace kv::client {

// How long a played workstation waits before it tries again after a failure.
inline constexpr std::chrono::milliseconds kLoadRetryPause{200};

class LoadHost {
 public:
  virtual ~LoadHost() = default;
  virtual void Start() = 0;
  virtual void OnReady(std::uint32_t events) = 0;
  virtual void OnWake() = 0;
  // At the end of the run: add what only the workstation knows (held connections).
  virtual void Finish(LoadStats& stats) const = 0;
};

}  // namespace kv::client
