/*
 * Shares one token bucket of password checks among all addresses and queues refused addresses
 * fairly. Take refills the bucket, finds the caller's place among the waiting addresses, and
 * either spends a token or returns a wait. Every step runs under one mutex.
 */
#include "web/PasswordGate.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kv {

// The bucket holds at least one token, so a rate below one a second can still grant a check; the
// bucket starts full.
PasswordGate::PasswordGate(double perSecond, Clock now)
    : perSecond_(perSecond),
      capacity_(std::max(1.0, perSecond)),
      now_(std::move(now)),
      tokens_(capacity_),
      refilled_(now_()) {}

std::chrono::seconds PasswordGate::Take(const std::string& address) {
  const TimePoint now = now_();
  std::lock_guard lock(mutex_);
  Refill(now);
  // Pruning runs only when a new address would push the table past its limit.
  if (addresses_.size() >= kMaxAddresses && !addresses_.contains(address)) Prune(now);
  Address& entry = addresses_[address];
  if (entry.waiting && now - entry.lastAsked > kHold) entry.waiting = false;  // gave its place up
  entry.lastAsked = now;
  const std::size_t ahead = PlaceOf(address, entry, now);
  if (ahead == 0 && tokens_ >= 1.0) {
    tokens_ -= 1.0;
    entry.served = now;
    entry.waiting = false;
    return std::chrono::seconds(0);
  }
  if (!entry.waiting) {
    entry.waiting = true;
    entry.waitingSince = now;
  }
  // The checks still to come before this address's, at the bucket's rate.
  const double checks = static_cast<double>(ahead) + 1.0 - std::min(tokens_, 1.0);
  // For example, at 2 a second with 3 ahead and 0.4 tokens: 3 + 1 - 0.4 = 3.6 checks, 1.8 s,
  // rounded up to 2, then held between 1 and 60.
  const auto wait = static_cast<long>(std::ceil(checks / perSecond_));
  return std::chrono::seconds(std::clamp<long>(wait, 1, kMostWait.count()));
}

void PasswordGate::Refill(TimePoint now) {
  const double elapsed = std::chrono::duration<double>(now - refilled_).count();
  // A clock that steps backwards adds nothing rather than draining the bucket.
  tokens_ = std::min(capacity_, tokens_ + std::max(0.0, elapsed) * perSecond_);
  refilled_ = now;
}

std::size_t PasswordGate::PlaceOf(const std::string& address, const Address& entry,
                                  TimePoint now) const {
  std::size_t ahead = 0;
  for (const auto& [other, record] : addresses_) {
    // A waiting address that stopped asking gives up its place after kHold.
    if (other == address || !record.waiting || now - record.lastAsked > kHold) continue;
    // Least recently served goes first; on a tie the longer waiter wins, and a newcomer that is
    // not yet waiting yields to every waiter.
    const bool first = record.served < entry.served ||
                       (record.served == entry.served && entry.waiting &&
                        record.waitingSince < entry.waitingSince) ||
                       (record.served == entry.served && !entry.waiting);
    if (first) ++ahead;
  }
  return ahead;
}

void PasswordGate::Prune(TimePoint now) {
  // Forgets addresses that neither wait nor were served lately; failing that, the oldest.
  std::erase_if(addresses_, [&](const auto& item) {
    // Stale means not waiting and unserved for ten times kMostWait, which is ten minutes.
    return !item.second.waiting && now - item.second.served > 10 * kMostWait;
  });
  if (addresses_.size() < kMaxAddresses) return;
  const auto oldest = std::min_element(
      addresses_.begin(), addresses_.end(),
      [](const auto& a, const auto& b) { return a.second.lastAsked < b.second.lastAsked; });
  addresses_.erase(oldest);
}

}  // namespace kv
