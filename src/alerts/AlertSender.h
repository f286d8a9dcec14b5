// The threads that deliver alerts through the configured channels, so that no mail program and
// no webhook ever holds up the service. Send queues an alert and returns at once; a thread
// tries each channel up to Timing::attempts times (each attempt bounded by Timing::timeout,
// with a growing pause between them) and reports every failure through the `failed` callback,
// on its own thread. Alerts beyond kQueueLimit wait for none: the oldest are dropped and
// reported. A test alert goes once through every channel on a thread of its own (an
// administrator waits for it, not behind the retries of a channel that is down), and `done`
// gets every answer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "alerts/AlertChannel.h"

namespace kv {

class AlertSender {
 public:
  struct Timing {
    std::chrono::milliseconds timeout{10000};  // one attempt of one channel
    std::chrono::milliseconds pause{5000};     // before the next attempt, doubled each time
    int attempts = 3;
  };
  static constexpr std::size_t kQueueLimit = 100;

  using Channels = std::vector<std::shared_ptr<AlertChannel>>;
  using Failed = std::function<void(const AlertMessage&, const ChannelAnswer&)>;
  using Done = std::function<void(std::vector<ChannelAnswer>)>;

  explicit AlertSender(Failed failed) : AlertSender(std::move(failed), Timing{}) {}
  AlertSender(Failed failed, Timing timing);
  // Stops soon: an attempt under way is given up (within about a second), queued alerts are
  // dropped.
  ~AlertSender();
  AlertSender(const AlertSender&) = delete;
  AlertSender& operator=(const AlertSender&) = delete;

  // The channels for the alerts sent from now on. Any thread.
  void SetChannels(Channels channels);
  bool HasChannels() const;
  // Any thread; never waits for a channel.
  void Send(const AlertMessage& alert);
  void Test(const AlertMessage& alert, Done done);

 private:
  struct Job {
    AlertMessage alert;
    Done done;  // set for a test
  };
  // Takes jobs from `queue` until stopped.
  void Run(std::deque<Job>& queue);
  void Deliver(const Job& job, const Channels& channels);
  // Sleeps `pause` unless stopped first; returns whether to go on.
  bool PauseUnlessStopped(std::chrono::milliseconds pause);

  const Failed failed_;
  const Timing timing_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  std::deque<Job> tests_;
  Channels channels_;
  bool stopping_ = false;
  std::atomic<bool> cancel_{false};  // stopping_, for a delivery under way
  std::thread thread_;
  std::thread testThread_;
};

}  // namespace kv
