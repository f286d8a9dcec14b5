// Which Host headers the page answers: a loopback name or address, the machine's host name or
// one of its addresses, or a name the administrator listed ([WebAdmin] HostNames). Anything else
// is a page of another site that had its name point at this machine (DNS rebinding) and is
// refused with 421, before any login or action. Thread-safe.
#pragma once

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class HostCheck {
 public:
  explicit HostCheck(std::vector<std::string> configuredNames);

  bool Allowed(std::string_view hostHeader);

 private:
  // The machine's host name and interface addresses, read again at most every kRefresh when a
  // Host header is not among them (an address may come from DHCP after start).
  static constexpr std::chrono::seconds kRefresh{10};
  bool Known(const std::string& name);

  const std::set<std::string> configured_;
  std::mutex mutex_;
  std::set<std::string> machine_;
  std::chrono::steady_clock::time_point read_{};
};

// "Host" without its port and brackets, lower case, without a final dot: "[::1]:6080" -> "::1",
// "PC-1.Example.:80" -> "pc-1.example". Empty when the header is not a host.
std::string HostOfHeader(std::string_view hostHeader);

// Whether `host` (as HostOfHeader gives it) is loopback: "localhost", a name under
// ".localhost", 127.0.0.0/8 or ::1.
bool IsLoopbackHost(std::string_view host);

}  // namespace kv
