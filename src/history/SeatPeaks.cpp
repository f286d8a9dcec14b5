#include "history/SeatPeaks.h"

namespace kv {

SeatPeaks::SeatPeaks(const std::vector<SystemTime>& starts, SystemTime since, SystemTime until)
    : starts_(starts), since_(since), until_(until), peaks_(starts.size()) {}

SystemTime SeatPeaks::BucketStart(std::size_t bucket) const {
  return bucket == 0 ? since_ : starts_[bucket];
}

void SeatPeaks::EnterBuckets(SystemTime time, bool atToo) {
  while (entered_ < starts_.size() &&
         (BucketStart(entered_) < time || (atToo && BucketStart(entered_) == time))) {
    peaks_[entered_] = {inUse_, BucketStart(entered_)};
    ++entered_;
  }
}

void SeatPeaks::EndSeatsUpTo(SystemTime time) {
  while (!ends_.empty() && ends_.top() <= time) {
    // The buckets begun before the end count the seat; one beginning at that instant does not.
    EnterBuckets(ends_.top(), false);
    ends_.pop();
    --inUse_;
  }
}

void SeatPeaks::Add(SystemTime start, std::optional<SystemTime> end) {
  EndSeatsUpTo(start);
  EnterBuckets(start, true);
  // A seat given back at the instant it was granted is never counted in use.
  if (end && *end <= start) return;
  ++inUse_;
  if (end && *end < until_) ends_.push(*end);  // else held to the end of the span
  if (entered_ > 0 && inUse_ > peaks_[entered_ - 1].seats) {
    peaks_[entered_ - 1] = {inUse_, start};
  }
}

std::vector<SeatPeaks::Peak> SeatPeaks::Finish() {
  while (!ends_.empty()) {
    EnterBuckets(ends_.top(), false);
    ends_.pop();
    --inUse_;
  }
  EnterBuckets(until_, true);
  return std::move(peaks_);
}

}  // namespace kv
