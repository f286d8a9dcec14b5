#include "service/SourceBudget.h"

#include <algorithm>
#include <chrono>
#include <functional>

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
    const std::uint64_t hash = std::hash<std::string_view>{}(source);
    auto matches = [&](std::uint32_t at) { return entries_[at - 1].source == source; };
    std::uint32_t at = 0;
    if (const std::uint32_t* found = index_.Find(hash, matches)) {
      at = *found - 1;
    } else {
      // A bucket that has filled up again says nothing a new one would not: forgetting such
      // buckets keeps the table to the sources that are busy now, not all that ever came.
      ForgetFullBuckets(now);
      if (index_.Size() >= limits_.sources) return nullptr;
      if (free_.empty()) {
        entries_.emplace_back();
        free_.push_back(static_cast<std::uint32_t>(entries_.size() - 1));
      }
      at = free_.back();
      free_.pop_back();
      entries_[at] = {std::string(source), Bucket{limits_.burst, now}, true};
      index_.Insert(hash, at + 1);
    }
    lastSource_.assign(source);
    last_ = &entries_[at].bucket;  // an entry stays in place until the next sweep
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
  for (std::uint32_t at = 0; at < entries_.size(); ++at) {
    Entry& entry = entries_[at];
    if (!entry.used) continue;
    Refill(entry.bucket, now);
    if (entry.bucket.tokens < limits_.burst) continue;
    index_.Erase(std::hash<std::string_view>{}(entry.source),
                 [at](std::uint32_t indexed) { return indexed == at + 1; });
    entry.used = false;
    free_.push_back(at);
  }
  // After a flood of sources the table holds only the busy ones again: its memory goes too.
  if (index_.Empty()) {
    entries_ = {};
    free_ = {};
  }
}

SourceBudgets::SourceBudgets() : clock_(&DefaultClock()) {}

}  // namespace kv
