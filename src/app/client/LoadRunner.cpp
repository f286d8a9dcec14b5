/*
 * Plays every workstation on one thread. Run builds all hosts up front, then loops on epoll_wait.
 * It hands each event to the host whose index is stored in the event data, fires due wake-ups, and
 * starts more hosts while the setup ramp allows. Wake-ups sit in a min-heap by due time; a
 * per-host generation counter turns replaced or cancelled ones stale instead of removing them.
 * now_ is refreshed once per loop and is the time hosts see through Now().
 */
#include "app/client/LoadRunner.h"

#include <sys/epoll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <iostream>

#include "app/client/DatagramWorkstation.h"
#include "app/client/LoopbackHosts.h"
#include "app/client/Sockets.h"
#include "app/client/StopSignal.h"
#include "app/client/TcpWorkstation.h"

namespace kv::client {

namespace {

// Long enough for any run; a hold without --duration ends with Ctrl-C.
constexpr auto kForever = std::chrono::hours(24 * 365);

}  // namespace

LoadRunner::LoadRunner(LoadOptions options) : options_(std::move(options)) {}

Status LoadRunner::Run() {
  epoll_ = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_.valid()) return Status::Error("cannot create an epoll set: " + ErrnoText(errno));
  hosts_.reserve(options_.hosts);
  // Generations start at 0 and WakeAfter pre-increments, so a host has no live wake until it asks
  // for one.
  wakeGeneration_.assign(options_.hosts, 0);
  for (std::size_t i = 0; i < options_.hosts; ++i) {
    const in_addr address = LoopbackHost(options_.firstHost, i);
    if (options_.mode == LoadMode::kDiscover) {
      hosts_.push_back(std::make_unique<DatagramWorkstation>(*this, i, address));
    } else {
      hosts_.push_back(std::make_unique<TcpWorkstation>(*this, i, address));
    }
  }
  // All four times start equal; rampEnd_ moves only once the ramp completes.
  now_ = begin_ = rampEnd_ = LoadClock::now();
  end_ = begin_ + (options_.duration ? LoadClock::duration(*options_.duration)
                                     : LoadClock::duration(kForever));
  std::array<epoll_event, 512> events;
  StartMoreHosts();
  while (!Over()) {
    const int ready = epoll_wait(epoll_.get(), events.data(), events.size(), WaitMilliseconds());
    // On EINTR, ready is negative, so no events are handled and the loop goes back to checking
    // Over.
    if (ready < 0 && errno != EINTR) return Status::Error("epoll_wait: " + ErrnoText(errno));
    now_ = LoadClock::now();
    for (int i = 0; i < ready; ++i) hosts_[events[i].data.u64]->OnReady(events[i].events);
    FireDueWakes();
    StartMoreHosts();
  }
  for (const auto& host : hosts_) host->Finish(stats_);
  return {};
}

bool LoadRunner::Over() const {
  if (StopRequested() || now_ >= end_) return true;
  return options_.count && stats_.operations >= *options_.count;
}

int LoadRunner::WaitMilliseconds() const {
  auto until = end_;
  if (!wakes_.empty()) until = std::min(until, wakes_.top().due);
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - LoadClock::now());
  // Capped at 200 ms so a stop request is noticed soon even with nothing due. A wake 3.2 ms away
  // gives 4, and one already past gives 0.
  return static_cast<int>(std::clamp<long long>(wait.count(), 0, 200));
}

void LoadRunner::StartMoreHosts() {
  while (started_ < hosts_.size() && settingUp_ < options_.concurrency && !Over()) {
    ++settingUp_;
    hosts_[started_++]->Start();
  }
}

void LoadRunner::FireDueWakes() {
  while (!wakes_.empty() && wakes_.top().due <= now_) {
    const Wake wake = wakes_.top();
    wakes_.pop();
    // A mismatched generation means the wake was replaced or cancelled, so it is dropped. Bumping
    // the generation before OnWake lets the host schedule a fresh wake from inside the call.
    if (wake.generation == wakeGeneration_[wake.host]) {
      ++wakeGeneration_[wake.host];  // spent
      hosts_[wake.host]->OnWake();
    }
  }
}

void LoadRunner::Watch(int fd, std::size_t host, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = host;
  // Tries MOD first and falls back to ADD for a descriptor not yet in the set; the result of the
  // ADD is not checked.
  if (epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, fd, &event) != 0) {
    epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event);
  }
}

void LoadRunner::Forget(int fd) { epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr); }

void LoadRunner::WakeAfter(std::size_t host, std::chrono::milliseconds delay) {
  wakes_.push({now_ + delay, host, ++wakeGeneration_[host]});
}

void LoadRunner::CancelWake(std::size_t host) { ++wakeGeneration_[host]; }

bool LoadRunner::TakeOperation() { return !Over(); }

void LoadRunner::SetupFinished() {
  --settingUp_;
  // The ramp ends once, when every host has been started and none is still setting up; the rate
  // window starts here.
  if (rampDone_ || started_ < hosts_.size() || settingUp_ > 0) return;
  rampDone_ = true;
  rampEnd_ = now_;
  operationsAtRampEnd_ = stats_.operations;
  if (options_.mode == LoadMode::kHold) {
    std::cerr << "kvclient: holding " << (options_.hosts - stats_.setupFailures) << " of "
              << options_.hosts << " workstations" << std::endl;
  }
}

nlohmann::json LoadRunner::Summary() const {
  const auto measuredFrom = rampDone_ ? rampEnd_ : begin_;
  const auto measuredOperations =
      rampDone_ ? stats_.operations - operationsAtRampEnd_ : stats_.operations;
  return LoadSummary(options_, stats_, now_ - begin_, now_ - measuredFrom, measuredOperations);
}

}  // namespace kv::client
