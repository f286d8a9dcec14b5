// The service's log for the administrator: one line on standard error (journald keeps it) per
// refusal, administrator action, scan that removed seats, settings or history error; nothing per
// ordinary request. One source (a workstation's address, say) gets at most a few lines in a
// short span, so that a flood of refusals cannot flood the log; what was held back is counted
// in its next line. Service thread only.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>

namespace kv {

class EventLog {
 public:
  static constexpr int kLinesPerSpan = 5;
  static constexpr std::chrono::seconds kSpan{10};
  // Sources remembered at most; beyond it, those whose span has ended are forgotten.
  static constexpr std::size_t kMaxSources = 4096;

  using Now = std::function<std::chrono::steady_clock::time_point()>;
  explicit EventLog(std::ostream& out, Now now = std::chrono::steady_clock::now)
      : out_(out), now_(std::move(now)) {}

  void Write(const std::string& source, const std::string& line);

 private:
  struct Budget {
    std::chrono::steady_clock::time_point spanStart;
    int lines = 0;
    int heldBack = 0;
  };
  void ForgetEndedSpans(std::chrono::steady_clock::time_point now);

  std::ostream& out_;
  Now now_;
  std::unordered_map<std::string, Budget> budgets_;
  std::chrono::steady_clock::time_point lastSweep_{};
};

}  // namespace kv
