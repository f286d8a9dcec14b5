/*
 * Limits log lines per source to kLinesPerSpan per kSpan; lines over the limit are counted, and
 * the count rides on the source's next written line.
 */
#include "net/EventLog.h"

namespace kv {

void EventLog::Write(const std::string& source, const std::string& line) {
  const auto now = std::chrono::steady_clock::now();
  // A new source at kMaxSources evicts sources whose span has expired with nothing held back; if
  // none go, its line is dropped uncounted.
  if (budgets_.size() >= kMaxSources && !budgets_.contains(source)) {
    std::erase_if(budgets_, [now](const auto& entry) {
      return now - entry.second.spanStart >= kSpan && entry.second.heldBack == 0;
    });
    if (budgets_.size() >= kMaxSources) return;  // a flood of sources: nothing more this span
  }
  Budget& budget = budgets_[source];
  if (now - budget.spanStart >= kSpan) {
    budget.spanStart = now;
    budget.lines = 0;
  }
  if (budget.lines >= kLinesPerSpan) {
    ++budget.heldBack;
    return;
  }
  ++budget.lines;
  out_ << "kvserver: " << line;
  if (budget.heldBack > 0) {
    out_ << " (" << budget.heldBack << " more like it from " << source << " not logged)";
    budget.heldBack = 0;
  }
  out_ << std::endl;
}

}  // namespace kv
