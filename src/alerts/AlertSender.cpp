/*
 * Runs two worker threads over one mutex and condition variable. One drains queue_ of ordinary
 * alerts with retries; the other drains tests_, once per channel. Each worker copies the channel
 * list under the lock and delivers without holding it, so SetChannels and Send never wait on a
 * delivery.
 */
#include "alerts/AlertSender.h"

#include <optional>
#include <string>
#include <utility>

namespace kv {

AlertSender::AlertSender(Failed failed, Timing timing)
    : failed_(std::move(failed)),
      timing_(timing),
      thread_([this] { Run(queue_); }),
      testThread_([this] { Run(tests_); }) {}

AlertSender::~AlertSender() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // cancel_ is read by channels without the mutex, so setting it makes a delivery under way give
  // up; stopping_ only wakes waiting threads.
  cancel_ = true;
  wake_.notify_all();
  thread_.join();
  testThread_.join();
}

void AlertSender::SetChannels(Channels channels) {
  std::lock_guard lock(mutex_);
  channels_ = std::move(channels);
}

bool AlertSender::HasChannels() const {
  std::lock_guard lock(mutex_);
  return !channels_.empty();
}

void AlertSender::Send(const AlertMessage& alert) {
  std::optional<AlertMessage> dropped;
  {
    std::lock_guard lock(mutex_);
    if (channels_.empty()) return;
    if (queue_.size() >= kQueueLimit) {
      dropped = std::move(queue_.front().alert);
      queue_.pop_front();
    }
    queue_.push_back(Job{alert, nullptr});
  }
  wake_.notify_all();
  if (dropped) {
    // failed_ runs after the lock is released, so it never runs while the mutex is held.
    failed_(*dropped, ChannelAnswer{.channel = "queue",
                                    .delivered = false,
                                    .answer = "dropped: too many alerts waiting to be sent"});
  }
}

void AlertSender::Test(const AlertMessage& alert, Done done) {
  {
    std::lock_guard lock(mutex_);
    tests_.push_back(Job{alert, std::move(done)});
  }
  wake_.notify_all();
}

void AlertSender::Run(std::deque<Job>& queue) {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this, &queue] { return stopping_ || !queue.empty(); });
    if (stopping_) return;
    Job job = std::move(queue.front());
    queue.pop_front();
    const Channels channels = channels_;
    lock.unlock();
    Deliver(job, channels);
    lock.lock();
  }
}

void AlertSender::Deliver(const Job& job, const Channels& channels) {
  if (job.done) {
    std::vector<ChannelAnswer> answers;
    for (const auto& channel : channels) {
      answers.push_back(channel->Deliver(job.alert, timing_.timeout, cancel_));
    }
    job.done(std::move(answers));
    return;
  }
  for (const auto& channel : channels) {
    std::chrono::milliseconds pause = timing_.pause;
    for (int attempt = 1;; ++attempt) {
      ChannelAnswer answer = channel->Deliver(job.alert, timing_.timeout, cancel_);
      // On cancel the alert is given up without a report.
      if (answer.delivered || cancel_) break;
      if (attempt >= timing_.attempts) {
        answer.answer += " (after " + std::to_string(attempt) + " attempts)";
        failed_(job.alert, answer);
        break;
      }
      if (!PauseUnlessStopped(pause)) return;
      // With the default Timing, the pauses are 5 s and then 10 s between the three attempts, and
      // the failure report follows the third attempt.
      pause *= 2;
    }
  }
}

bool AlertSender::PauseUnlessStopped(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, pause, [this] { return stopping_; });
}

}  // namespace kv
