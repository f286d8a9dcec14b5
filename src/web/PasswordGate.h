// Limits password checks (logins and /metrics credentials) across all addresses together:
// a bucket of checks refilled at `perSecond` (the page allows about two a second), so that
// guessing is as slow from sixty addresses as from one. Beyond it a client is refused with how
// long to wait, never more than kMostWait: nobody is locked out for longer than a minute, and a
// local user sharing 127.0.0.1 with the administrator cannot shut the administrator out.
//
// Fair by address: an address that was refused keeps its place for kHold, and the next check
// goes to the waiting address served least recently (never served first). A flood from many
// addresses thus delays another address's login by about one check per flooding address, not
// for as long as the flood lasts. Taking a check is one step under the lock: no two requests
// can both take the last one. Thread-safe; the clock comes from outside for tests.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kv {

class PasswordGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kHold{5};
  static constexpr std::chrono::seconds kMostWait{60};
  static constexpr std::size_t kMaxAddresses = 4096;

  explicit PasswordGate(double perSecond, Clock now = std::chrono::steady_clock::now);

  // Zero: `address` may check a password now, and the check is counted. Otherwise how long it
  // should wait (at least a second) before it asks again.
  std::chrono::seconds Take(const std::string& address);

 private:
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Address {
    TimePoint served{};  // the last check granted; the epoch: never
    TimePoint waitingSince{};
    TimePoint lastAsked{};
    bool waiting = false;
  };
  void Refill(TimePoint now);
  // How many waiting addresses come before `address` (served less recently, or waiting longer).
  std::size_t PlaceOf(const std::string& address, const Address& entry, TimePoint now) const;
  void Prune(TimePoint now);

  const double perSecond_;
  const double capacity_;
  Clock now_;
  std::mutex mutex_;
  double tokens_;
  TimePoint refilled_;
  std::map<std::string, Address> addresses_;
};

}  // namespace kv
