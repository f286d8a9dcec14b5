#include "net/TcpPoller.h"

#include <asio/post.hpp>
#include <cerrno>
#include <system_error>
#include <utility>

namespace kv {

namespace {

int NewSet() {
  const int fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::system_category(), "epoll_create1");
  return fd;
}

}  // namespace

TcpPoller::TcpPoller(asio::io_context& io)
    : io_(io), set_(io, NewSet()), alive_(std::make_shared<TcpPoller*>(this)) {}

TcpPoller::~TcpPoller() = default;

bool TcpPoller::Add(int fd, std::uint32_t events, Client& client) {
  epoll_event event{.events = events, .data = {.ptr = &client}};
  if (::epoll_ctl(set_.native_handle(), EPOLL_CTL_ADD, fd, &event) != 0) return false;
  if (!started_) {
    started_ = true;
    Wait();
  }
  return true;
}

bool TcpPoller::Modify(int fd, std::uint32_t events, Client& client) {
  epoll_event event{.events = events, .data = {.ptr = &client}};
  return ::epoll_ctl(set_.native_handle(), EPOLL_CTL_MOD, fd, &event) == 0;
}

void TcpPoller::Remove(int fd) { ::epoll_ctl(set_.native_handle(), EPOLL_CTL_DEL, fd, nullptr); }

void TcpPoller::Again(std::shared_ptr<Client> client) { again_.push_back(std::move(client)); }

void TcpPoller::Retire(std::shared_ptr<Client> client) {
  if (!client) return;
  retired_.push_back(std::move(client));
  // Outside a round (a timer, a posted request) nothing ends the round that would let it go.
  if (inRound_ || releasePosted_) return;
  releasePosted_ = true;
  asio::post(io_, [alive = std::weak_ptr<TcpPoller*>(alive_)] {
    if (const auto poller = alive.lock()) {
      (*poller)->releasePosted_ = false;
      (*poller)->retired_.clear();
    }
  });
}

void TcpPoller::Wait() {
  set_.async_wait(asio::posix::stream_descriptor::wait_read,
                  [alive = std::weak_ptr<TcpPoller*>(alive_)](const std::error_code& ec) {
                    if (ec) return;
                    if (const auto poller = alive.lock()) (*poller)->Round();
                  });
}

void TcpPoller::Round() {
  inRound_ = true;
  roundStart_ = std::chrono::steady_clock::now();
  epoll_event events[kRoundEvents];
  const int count = ::epoll_wait(set_.native_handle(), events, kRoundEvents, 0);
  for (int i = 0; i < count; ++i) {
    static_cast<Client*>(events[i].data.ptr)->OnPollEvents(events[i].events);
  }
  // Those that asked are called after this round's events; any that ask once more then wait
  // for the next round.
  running_.swap(again_);
  for (const auto& client : running_) client->OnPollEvents(EPOLLIN);
  running_.clear();
  retired_.clear();
  inRound_ = false;
  if (!again_.empty() || count == kRoundEvents) return Continue();
  Wait();
}

// More may be ready at once: the next round comes after the handlers already queued.
void TcpPoller::Continue() {
  asio::post(io_, [alive = std::weak_ptr<TcpPoller*>(alive_)] {
    if (const auto poller = alive.lock()) (*poller)->Round();
  });
}

}  // namespace kv
