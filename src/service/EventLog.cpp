#include "service/EventLog.h"

namespace kv {

void EventLog::Write(const std::string& source, const std::string& line) {
  const auto now = now_();
  if (budgets_.size() >= kMaxSources && !budgets_.contains(source)) {
    ForgetEndedSpans(now);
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

// Sources whose span has ended are forgotten, at most once a span (a flood of new sources costs
// one walk of the table, not one per line); what they held back is told in a last line.
void EventLog::ForgetEndedSpans(std::chrono::steady_clock::time_point now) {
  if (lastSweep_ != std::chrono::steady_clock::time_point{} && now - lastSweep_ < kSpan) return;
  lastSweep_ = now;
  std::erase_if(budgets_, [this, now](const auto& entry) {
    const auto& [source, budget] = entry;
    if (now - budget.spanStart < kSpan) return false;
    if (budget.heldBack > 0) {
      out_ << "kvserver: " << budget.heldBack << " more lines from " << source << " were not logged"
           << std::endl;
    }
    return true;
  });
}

}  // namespace kv
