// The poller's rounds, with clients of the test's own on eventfds: a client that another ends
// in the same round stays in memory until the round is over, and a client that asks to read
// again is called once more after the round's events.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "net/TcpPoller.h"

namespace kv {
namespace {

// A readable eventfd in the poller's set; records each call, empties the eventfd (so that a
// round that handled it leaves nothing ready), and runs `onEvent` if given.
class EventClient final : public TcpPoller::Client,
                          public std::enable_shared_from_this<EventClient> {
 public:
  EventClient(TcpPoller& poller, std::vector<std::uint32_t>& calls)
      : fd_(::eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC)), poller_(poller), calls_(calls) {}
  ~EventClient() override { ::close(fd_); }

  bool Register() { return poller_.Add(fd_, EPOLLIN, *this); }
  void Unregister() { poller_.Remove(fd_); }

  void OnPollEvents(std::uint32_t events) override {
    calls_.push_back(events);
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
    if (onEvent) onEvent();
  }

  std::function<void()> onEvent;

 private:
  int fd_;
  TcpPoller& poller_;
  std::vector<std::uint32_t>& calls_;
};

class TcpPollerTest : public ::testing::Test {
 protected:
  // Runs what is ready now: the poller's wait completes and one round runs.
  void Turn() {
    io.poll();
    io.restart();
  }

  asio::io_context io;
  TcpPoller poller{io};
};

TEST_F(TcpPollerTest, AClientEndedByAnotherInTheSameRoundLivesUntilTheRoundIsOver) {
  std::vector<std::uint32_t> firstCalls;
  std::vector<std::uint32_t> secondCalls;
  auto first = std::make_shared<EventClient>(poller, firstCalls);
  auto second = std::make_shared<EventClient>(poller, secondCalls);
  ASSERT_TRUE(first->Register());
  ASSERT_TRUE(second->Register());
  const std::weak_ptr<EventClient> firstAlive = first;
  const std::weak_ptr<EventClient> secondAlive = second;
  // Whichever is called first ends the other: it leaves the set, and the test lets go of it.
  bool oneEnded = false;
  const auto endOther = [&](std::shared_ptr<EventClient>& other) {
    if (oneEnded) return;
    oneEnded = true;
    other->Unregister();
    poller.Retire(std::move(other));
    other.reset();
  };
  first->onEvent = [&] { endOther(second); };
  second->onEvent = [&] { endOther(first); };
  Turn();
  // Both were named by the round's one look at the set, so the one ended first still had its
  // event handled (on memory the sanitizer build watches); once the round is over it is gone.
  EXPECT_EQ(firstCalls.size(), 1u);
  EXPECT_EQ(secondCalls.size(), 1u);
  ASSERT_TRUE(oneEnded);
  EXPECT_NE(first == nullptr, second == nullptr);
  EXPECT_EQ(firstAlive.expired(), first == nullptr);
  EXPECT_EQ(secondAlive.expired(), second == nullptr);
  if (first) first->Unregister();
  if (second) second->Unregister();
}

TEST_F(TcpPollerTest, AClientThatAsksAgainIsCalledOnceMoreAfterTheRoundsEvents) {
  std::vector<std::uint32_t> calls;
  auto client = std::make_shared<EventClient>(poller, calls);
  ASSERT_TRUE(client->Register());
  int asked = 0;
  client->onEvent = [&] {
    if (asked++ == 0) poller.Again(client);
  };
  Turn();
  // The event, then the read asked for, with EPOLLIN alone.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[1], static_cast<std::uint32_t>(EPOLLIN));
  client->Unregister();
}

}  // namespace
}  // namespace kv
