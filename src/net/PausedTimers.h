// Stops the refresh timer, and Timer1 when asked, while a datagram or an exit command is handled,
// and starts them again when the handling ends, failures included: afterwards they run whatever
// state they were in before, their countdowns begun anew.
#pragma once

#include "net/ServiceHooks.h"

namespace kv {

class PausedTimers {
 public:
  PausedTimers(ServiceHooks& hooks, bool withTimer1) : hooks_(hooks), withTimer1_(withTimer1) {
    hooks_.StopRefreshTimer();
    if (withTimer1_) hooks_.StopTimer1();
  }
  ~PausedTimers() {
    hooks_.StartRefreshTimer();
    if (withTimer1_) hooks_.StartTimer1();
  }
  PausedTimers(const PausedTimers&) = delete;
  PausedTimers& operator=(const PausedTimers&) = delete;

 private:
  ServiceHooks& hooks_;
  bool withTimer1_;
};

}  // namespace kv
