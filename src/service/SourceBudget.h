// Per-source budgets for the messages that cost the server real work: discovery (a datagram may
// name thousands of codes) and password checks (a slow hash each). Each source address has a
// token bucket; a message from a source whose bucket is empty is dropped, so that one source's
// excess costs the others nothing. The table of sources is bounded: buckets that have filled up
// again are forgotten (at most once a second, when a new source comes), and a new source that
// finds the table full has no room until some have.
// Service thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Clock.h"
#include "model/HashMap.h"

namespace kv {

class SourceBudget {
 public:
  struct Limits {
    double perSecond = 1;        // tokens a source regains per second
    double burst = 1;            // tokens a source can hold
    std::size_t sources = 4096;  // sources tracked at most
  };

  explicit SourceBudget(Limits limits) : limits_(limits) {}
  SourceBudget(const SourceBudget&) = delete;
  SourceBudget& operator=(const SourceBudget&) = delete;

  // Whether `source` has a token now. A source not seen before starts with a full bucket.
  bool Admit(std::string_view source, TimePoint now);
  // Takes `cost` tokens from `source` (its bucket may go below zero: a costly message is paid
  // for after the fact, and the source waits until the debt is repaid).
  void Charge(std::string_view source, double cost, TimePoint now);

  std::size_t Sources() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens = 0;
    TimePoint updated{};
  };
  Bucket* Find(std::string_view source, TimePoint now);
  void Refill(Bucket& bucket, TimePoint now) const;
  void ForgetFullBuckets(TimePoint now);

  Limits limits_;
  TextMap<Bucket> buckets_;  // by source
  TimePoint lastSweep_{};
  // The bucket found last, and its source; forgotten when the table changes.
  std::string lastSource_;
  Bucket* last_ = nullptr;
};

// The budgets of one server. The clock is the steady clock unless a test gives its own.
class SourceBudgets {
 public:
  // Discovery and connection requests: one token per message and one per KiB of request and
  // reply. A workstation asks a few times a minute; a load test's host a few hundred times a
  // second.
  static constexpr SourceBudget::Limits kDiscoveryLimits{.perSecond = 1000, .burst = 2000};
  // Wrong passwords against a stored hash (about a millisecond of work each).
  static constexpr SourceBudget::Limits kPasswordLimits{.perSecond = 5, .burst = 20};

  SourceBudgets();

  void UseClock(const Clock& clock) { clock_ = &clock; }
  TimePoint Now() const { return clock_->Now(); }

  SourceBudget discovery{kDiscoveryLimits};
  SourceBudget passwordChecks{kPasswordLimits};
  // Refused connects that are recorded in the history and the log: a workstation that keeps
  // asking in vain is counted every time, but cannot fill the history's disk.
  static constexpr SourceBudget::Limits kRefusalRecordLimits{.perSecond = 0.1, .burst = 20};
  SourceBudget refusalRecords{kRefusalRecordLimits};

 private:
  const Clock* clock_;
};

}  // namespace kv
