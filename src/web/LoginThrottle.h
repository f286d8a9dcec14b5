// Limits password guesses per source address: after kFreeFailures wrong passwords within
// kWindow, that address is refused without a check until kWindow has passed since its first
// failure of the window. A right password clears the address's count. Serves the login form and
// the Basic credentials of /metrics alike. Thread-safe; the clock comes from outside for tests.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kv {

class LoginThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr int kFreeFailures = 5;
  static constexpr std::chrono::minutes kWindow{5};
  static constexpr std::size_t kMaxAddresses = 4096;

  explicit LoginThrottle(Clock now = std::chrono::steady_clock::now);

  // Zero when `address` may try a password now; otherwise how long it must wait.
  std::chrono::seconds WaitBefore(const std::string& address);
  void Failed(const std::string& address);
  void Succeeded(const std::string& address);

 private:
  struct Record {
    std::chrono::steady_clock::time_point first{};
    int failures = 0;
  };
  void Prune(std::chrono::steady_clock::time_point now);

  Clock now_;
  std::mutex mutex_;
  std::map<std::string, Record> records_;
};

}  // namespace kv
