#include "service/SourceBudget.h"

#include <algorithm>
#include <chrono>

namespace kv {

namespace {

// The table is swept for refilled buckets at most this often, when a new source comes, so that
// a flood of new sources costs one sweep a second, not one per message.
constexpr std::chrono::seconds kSweepPeriod{1};

const Clock& DefaultClock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace

bool SourceBudget::Admit(std::string_view source, TimePoint now) {
  const Bucket* bucket = Find(source, now);
  return bucket != nullptr && bucket->tokens >= 1;
}

void SourceBudget::Charge(std::string_view source, double cost, TimePoint now) {
  if (Bucket* bucket = Find(source, now)) bucket->tokens -= cost;
}

SourceBudget::Bucket* SourceBudget::Find(std::string_view source, TimePoint now) {
  // A message is admitted, then charged: the second look finds the first one's bucket.
  if (last_ == nullptr || source != lastSource_) {
    auto found = buckets_.find(source);
    if (found == buckets_.end()) {
      // A bucket that has filled up again says nothing a new one would not: forgetting such
      // buckets keeps the table to the sources that are busy now, not all that ever came.
      ForgetFullBuckets(now);
      if (buckets_.size() >= limits_.sources) return nullptr;
      found = buckets_.emplace(std::string(source), Bucket{limits_.burst, now}).first;
    }
    lastSource_.assign(source);
    last_ = &found->second;  // until the next insertion or sweep, which both forget it
  }
  Refill(*last_, now);
  return last_;
}

void SourceBudget::Refill(Bucket& bucket, TimePoint now) const {
  if (now <= bucket.updated) return;
  const double seconds = std::chrono::duration<double>(now - bucket.updated).count();
  bucket.tokens = std::min(limits_.burst, bucket.tokens + seconds * limits_.perSecond);
  bucket.updated = now;
}

void SourceBudget::ForgetFullBuckets(TimePoint now) {
  if (lastSweep_ != TimePoint{} && now - lastSweep_ < kSweepPeriod) return;
  lastSweep_ = now;
  last_ = nullptr;
  erase_if(buckets_, [&](auto& entry) {
    Refill(entry.second, now);
    return entry.second.tokens >= limits_.burst;
  });
  // After a flood of sources the table holds only the busy ones again: its memory goes too.
  if (buckets_.empty()) buckets_ = {};
}

SourceBudgets::SourceBudgets() : clock_(&DefaultClock()) {}

}  // namespace kv
