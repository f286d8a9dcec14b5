/*
 * Tests AlertSender with fake channels. CountingChannel fails a set number of deliveries and
 * counts attempts, GateChannel holds deliveries until it is opened, and Failures gathers what the
 * sender reports as failed. The tests check retries, that Send never blocks and drops alerts
 * beyond the queue limit, that a test alert visits each channel once and answers only its caller,
 * and that alerts sent with no channel are discarded. Eventually polls so the tests wait on the
 * sender's thread without fixed sleeps, except where a pause leaves room for an unwanted attempt.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alert_test_support.h"
#include "alerts/AlertSender.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// A channel that fails its first `failures` deliveries, optionally after a pause.
class CountingChannel final : public AlertChannel {
 public:
  explicit CountingChannel(int failures, std::chrono::milliseconds pause = 0ms)
      : failures_(failures), pause_(pause) {}
  ChannelAnswer Deliver(const AlertMessage&, std::chrono::milliseconds,
                        const std::atomic<bool>&) override {
    std::this_thread::sleep_for(pause_);
    // Attempt n succeeds once n exceeds failures_. With failures 2, attempts 1 and 2 answer busy 1
    // and busy 2, and attempt 3 is delivered. The counter is atomic because Deliver and Attempts
    // run on different threads.
    const int attempt = ++attempts_;
    const bool ok = attempt > failures_;
    return ChannelAnswer{.channel = "fake",
                         .delivered = ok,
                         .answer = ok ? "taken" : "busy " + std::to_string(attempt)};
  }
  int Attempts() const { return attempts_; }

 private:
  const int failures_;
  const std::chrono::milliseconds pause_;
  std::atomic<int> attempts_{0};
};

struct Failures {
  std::mutex mutex;
  std::vector<std::string> answers;
  // The callback runs on the sender's side, so answers is touched only under the mutex, and Get
  // returns a copy.
  AlertSender::Failed Callback() {
    return [this](const AlertMessage&, const ChannelAnswer& answer) {
      std::lock_guard lock(mutex);
      answers.push_back(answer.answer);
    };
  }
  std::vector<std::string> Get() {
    std::lock_guard lock(mutex);
    return answers;
  }
};

// Three attempts with 10 ms between them keep the retry tests quick.
const AlertSender::Timing kQuick{.timeout = 1s, .pause = 10ms, .attempts = 3};

bool Eventually(const std::function<bool()>& check) {
  // Polls every 10 ms up to 500 times, about five seconds, then checks once more to give the
  // result.
  for (int i = 0; i < 500 && !check(); ++i) std::this_thread::sleep_for(10ms);
  return check();
}

TEST(AlertSender, AFailedDeliveryIsTriedAgainAndReportedOnlyWhenEveryAttemptFailed) {
  struct Case {
    const char* name;
    int failures;
    int attempts;
    std::vector<std::string> reported;
  };
  // In the never case, 9 failures exceed the 3 attempts, so the last answer, busy 3, is reported
  // with the attempt count.
  const Case cases[] = {
      {.name = "at once", .failures = 0, .attempts = 1, .reported = {}},
      {.name = "at the third attempt", .failures = 2, .attempts = 3, .reported = {}},
      {.name = "never", .failures = 9, .attempts = 3, .reported = {"busy 3 (after 3 attempts)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Failures failures;
    auto channel = std::make_shared<CountingChannel>(c.failures);
    {
      AlertSender sender(failures.Callback(), kQuick);
      sender.SetChannels({channel});
      sender.Send(test::FullAlert());
      EXPECT_TRUE(Eventually([&] { return channel->Attempts() >= c.attempts; }));
      std::this_thread::sleep_for(50ms);  // room for an attempt too many
    }
    // Checked after the sender has been destroyed at the end of the inner scope.
    EXPECT_EQ(channel->Attempts(), c.attempts);
    EXPECT_EQ(failures.Get(), c.reported);
  }
}

// A channel that holds every delivery until it is opened.
class GateChannel final : public AlertChannel {
 public:
  ChannelAnswer Deliver(const AlertMessage&, std::chrono::milliseconds,
                        const std::atomic<bool>& stop) override {
    ++started_;
    std::unique_lock lock(mutex_);
    // Waits until Open is called or the stop flag passed in by the sender is set.
    opened_.wait(lock, [&] { return open_ || stop.load(); });
    ++finished_;
    return ChannelAnswer{.channel = "gate", .delivered = true, .answer = "taken"};
  }
  void Open() {
    {
      // open_ is set under the mutex before notifying, so a Deliver between its check and its wait
      // cannot miss the opening.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  int Started() const { return started_; }
  int Finished() const { return finished_; }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  std::atomic<int> started_{0};
  std::atomic<int> finished_{0};
};

// The service hands an alert over and goes on: a channel that does not answer holds up nobody,
// and alerts beyond the queue's limit are dropped and reported, not waited for.
TEST(AlertSender, SendNeverWaitsForAChannel) {
  Failures failures;
  auto gate = std::make_shared<GateChannel>();
  AlertSender sender(failures.Callback(), kQuick);
  sender.SetChannels({gate});
  sender.Send(test::FullAlert());
  ASSERT_TRUE(Eventually([&] { return gate->Started() == 1; }));
  // While one delivery is held, kQueueLimit alerts fit in the queue, and the four beyond it are
  // each dropped and reported once.
  for (std::size_t i = 0; i < AlertSender::kQueueLimit + 4; ++i) sender.Send(test::FullAlert());
  // Every Send returned while the first delivery is still held.
  EXPECT_EQ(gate->Finished(), 0);
  EXPECT_EQ(failures.Get(),
            std::vector<std::string>(4, "dropped: too many alerts waiting to be sent"));
  gate->Open();
  // After opening, the held alert and the kQueueLimit queued ones are all delivered: kQueueLimit +
  // 1 in all.
  EXPECT_TRUE(Eventually(
      [&] { return gate->Finished() == static_cast<int>(AlertSender::kQueueLimit) + 1; }));
}

TEST(AlertSender, ATestGoesOnceThroughEveryChannelAndGivesEveryAnswer) {
  Failures failures;
  auto good = std::make_shared<CountingChannel>(0);
  auto bad = std::make_shared<CountingChannel>(9);
  AlertSender sender(failures.Callback(), kQuick);
  sender.SetChannels({good, bad});
  std::promise<std::vector<ChannelAnswer>> answered;
  AlertMessage test = test::FullAlert();
  test.state = AlertState::kTest;
  // set_value may be called only once, so a second answer to the same test would throw.
  sender.Test(test, [&](std::vector<ChannelAnswer> answers) { answered.set_value(answers); });
  auto future = answered.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  const std::vector<ChannelAnswer> answers = future.get();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].delivered);
  // Answers come back in the order the channels were given to SetChannels.
  EXPECT_EQ(answers[1].answer, "busy 1");
  EXPECT_EQ(bad->Attempts(), 1) << "a test is not tried again";
  EXPECT_TRUE(failures.Get().empty()) << "the test's answers go to the one who asked";
}

TEST(AlertSender, WithoutChannelsNothingIsQueued) {
  Failures failures;
  AlertSender sender(failures.Callback(), kQuick);
  EXPECT_FALSE(sender.HasChannels());
  sender.Send(test::FullAlert());
  auto channel = std::make_shared<CountingChannel>(0);
  sender.SetChannels({channel});
  // Gives a queued alert time to reach the new channel, had it been kept.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(channel->Attempts(), 0) << "an alert sent before there was a channel is not kept";
}

}  // namespace
}  // namespace kv
