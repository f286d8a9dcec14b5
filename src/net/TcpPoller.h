// The readiness of the TCP listener and of every workstation connection, from one epoll set of
// their own that the service loop watches as one descriptor. Connections are registered once,
// edge-triggered, and read and written with plain calls when their events come: no descriptor
// is re-armed per command, none is made non-blocking after its accept, none is taken out of
// the set before its close, and a burst of events is handled in one round instead of one
// completion each. A round handles what one look at the set returns (at most kRoundEvents
// events), then the clients that asked to read once more, then waits again on the service loop,
// so timers, datagrams and the control channel take their turns between rounds.
//
// A client that ends keeps its object alive through Retire until the round is over: an event
// of the same round may still name it. Service thread only.
#pragma once

#include <sys/epoll.h>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv {

class TcpPoller {
 public:
  class Client {
   public:
    virtual ~Client() = default;
    // `events` are epoll's bits; a client asked to read again is called with EPOLLIN.
    virtual void OnPollEvents(std::uint32_t events) = 0;
  };

  static constexpr int kRoundEvents = 32;

  explicit TcpPoller(asio::io_context& io);
  ~TcpPoller();
  TcpPoller(const TcpPoller&) = delete;
  TcpPoller& operator=(const TcpPoller&) = delete;

  // False (errno set) when the set refuses the descriptor.
  bool Add(int fd, std::uint32_t events, Client& client);
  bool Modify(int fd, std::uint32_t events, Client& client);
  void Remove(int fd);
  // Calls the client once more with EPOLLIN after this round's events: it read a full buffer,
  // or the peer's end came with the bytes it read.
  void Again(std::shared_ptr<Client> client);
  asio::io_context& Io() { return io_; }
  // The time, as the start of the round while one runs: a round takes milliseconds at most, and
  // its clients stamp their activity with it instead of each reading the clock.
  std::chrono::steady_clock::time_point Now() const {
    return inRound_ ? roundStart_ : std::chrono::steady_clock::now();
  }
  // Keeps an ended client until no event of this round can name it any more.
  void Retire(std::shared_ptr<Client> client);

 private:
  void Wait();
  void Round();
  void Continue();

  asio::io_context& io_;
  asio::posix::stream_descriptor set_;
  std::vector<std::shared_ptr<Client>> again_;
  std::vector<std::shared_ptr<Client>> running_;  // the again list being called
  std::vector<std::shared_ptr<Client>> retired_;
  bool started_ = false;  // rounds run from the first Add on, each arming the next
  bool inRound_ = false;
  std::chrono::steady_clock::time_point roundStart_;
  bool releasePosted_ = false;
  // Handlers still queued on the loop when the poller goes find this expired.
  std::shared_ptr<TcpPoller*> alive_;
};

}  // namespace kv
