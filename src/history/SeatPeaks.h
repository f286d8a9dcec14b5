// The most seats of one product in use within each of a run of time buckets, counted as the
// sessions stream past in the order they began: the seats in use at a moment are the sessions
// begun and not yet ended. It keeps the ends of the seats in use and one peak per bucket, never
// the sessions, so a year costs the memory of a day.
//
// As before the sessions were stored: the count at a bucket's start is the one after every
// change at that instant (a seat given back at 10:00 is not in use at 10:00), and a peak's time
// is when its count was first reached within the bucket.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

#include "history/HistoryEvent.h"

namespace kv {

class SeatPeaks {
 public:
  struct Peak {
    int seats = 0;
    SystemTime time{};
  };

  // Bucket i covers [starts[i], starts[i + 1]), the last one up to `until`; the first begins at
  // `since`, whatever starts[0] says. `starts` must outlive the object.
  SeatPeaks(const std::vector<SystemTime>& starts, SystemTime since, SystemTime until);

  // A session of the product, in the order of their starts; an open one has no end.
  void Add(SystemTime start, std::optional<SystemTime> end);
  // The peak of every bucket, once every session has been added.
  std::vector<Peak> Finish();

 private:
  SystemTime BucketStart(std::size_t bucket) const;
  // Begins the buckets that start before `time` (or at it, when `atToo`) with the seats in use.
  void EnterBuckets(SystemTime time, bool atToo);
  // Gives back the seats whose end is at or before `time`.
  void EndSeatsUpTo(SystemTime time);

  const std::vector<SystemTime>& starts_;
  SystemTime since_;
  SystemTime until_;
  std::priority_queue<SystemTime, std::vector<SystemTime>, std::greater<>> ends_;
  int inUse_ = 0;
  std::size_t entered_ = 0;  // buckets begun; the last of them is the current one
  std::vector<Peak> peaks_;
};

}  // namespace kv
