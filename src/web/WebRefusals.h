// What the page refused because of its limits, for the status: counts since start and whether
// each kind happened lately (then `kvserverctl status` says the page is refusing clients).
// Lock-free; any thread counts.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kv {

enum class WebRefusal {
  kConnectionLimit,  // all web connections in use
  kAddressLimit,     // all connections one address may hold in use
  kDeadline,         // a request not read within its deadline: closed
  kTooLarge,         // a body over the limit
  kPasswordRate,     // a password check beyond the rate of all addresses (429)
};
inline constexpr std::size_t kWebRefusalKinds = 5;

// "connection-limit", "address-limit", "deadline", "too-large", "password-rate".
std::string_view WebRefusalName(WebRefusal refusal);

class WebRefusals {
 public:
  static constexpr std::chrono::seconds kRecent{30};

  void Count(WebRefusal refusal);
  std::uint64_t Total(WebRefusal refusal) const;
  // The kinds counted within the last kRecent.
  std::vector<WebRefusal> Recent() const;

 private:
  struct Tally {
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::chrono::steady_clock::rep> last{0};
  };
  std::array<Tally, kWebRefusalKinds> tallies_;
};

}  // namespace kv
