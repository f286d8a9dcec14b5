// A way out for alerts (mail, a webhook): it delivers one alert and says what the other end
// answered. Called on the alert sender's threads; a delivery never takes longer than its
// timeout, and gives up soon (within about a second) once `stop` is set.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "alerts/Alert.h"

namespace kv {

struct ChannelAnswer {
  std::string channel;  // "mail" or "webhook"
  bool delivered = false;
  std::string answer;  // what the other end said, or why it could not be reached (English)
};

class AlertChannel {
 public:
  virtual ~AlertChannel() = default;
  virtual ChannelAnswer Deliver(const AlertMessage& alert, std::chrono::milliseconds timeout,
                                const std::atomic<bool>& stop) = 0;
};

}  // namespace kv
