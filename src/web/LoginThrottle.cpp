#include "web/LoginThrottle.h"

#include <utility>

namespace kv {

LoginThrottle::LoginThrottle(Clock now) : now_(std::move(now)) {}

std::chrono::seconds LoginThrottle::WaitBefore(const std::string& address) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  const auto found = records_.find(address);
  if (found == records_.end()) return std::chrono::seconds(0);
  const auto windowEnd = found->second.first + kWindow;
  if (now >= windowEnd) {
    records_.erase(found);
    return std::chrono::seconds(0);
  }
  if (found->second.failures < kFreeFailures) return std::chrono::seconds(0);
  // Rounded up, so that a client waiting as told is let in.
  return std::chrono::ceil<std::chrono::seconds>(windowEnd - now);
}

void LoginThrottle::Failed(const std::string& address) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  auto found = records_.find(address);
  if (found != records_.end() && now >= found->second.first + kWindow) {
    records_.erase(found);
    found = records_.end();
  }
  if (found == records_.end()) {
    // Many addresses at once (a spoofing flood on the LAN) must not grow the table without end.
    if (records_.size() >= kMaxAddresses) Prune(now);
    if (records_.size() >= kMaxAddresses) records_.erase(records_.begin());
    found = records_.emplace(address, Record{.first = now}).first;
  }
  ++found->second.failures;
}

void LoginThrottle::Succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  records_.erase(address);
}

void LoginThrottle::Prune(std::chrono::steady_clock::time_point now) {
  std::erase_if(records_, [&](const auto& item) { return now >= item.second.first + kWindow; });
}

}  // namespace kv
