// The TCP listener: accepts workstation connections at the bind address and port and starts a
// TcpConnection for each. Listening starts and stops at the administrator's request; its events
// (listen-start, listen-stop, listen-lost) reach the front end as the listening state and
// messages. Connections already accepted live on when listening stops. Service thread only.
//
// The listening socket and the connections share one TcpPoller. The listening socket is in it
// level-triggered: each round accepts up to kAcceptsPerRound, and what still waits is seen
// again in the next round.
//
// Descriptors are guarded: one host may hold at most a set number of connections (a terminal
// server or NAT gateway carries many users behind one address, so the default is generous), and
// one descriptor is kept in reserve, so that when the process runs out the listener can still
// accept a connection and close it at once instead of leaving it queued.
#pragma once

#include <netinet/in.h>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Status.h"
#include "net/HostTally.h"
#include "net/IdleSweep.h"
#include "net/TcpConnection.h"
#include "net/TcpHandler.h"
#include "net/TcpPoller.h"

namespace kv {

class TcpListener final : public TcpPoller::Client {
 public:
  struct Events {
    std::function<void(bool listening)> listenStateChanged;
    std::function<void(const std::string& messageUtf8)> notify;
  };

  static constexpr int kDefaultConnectionsPerHost = 256;
  static constexpr int kAcceptsPerRound = 16;

  TcpListener(asio::io_context& io, TcpHandler& handler, Events events);
  // The connections still open are closed without a word to the registry, which goes with the
  // service.
  ~TcpListener() override;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Binds `address`:`port` and listens; raises listen-start. Listening already: nothing.
  Status Listen(const std::string& address, int port);
  // Stops accepting; raises listen-stop when it was listening.
  void StopListen();
  bool Listening() const { return listenFd_ >= 0; }
  // The port listened on, 0 while not listening. Safe from any thread.
  int BoundPort() const { return boundPort_.load(); }
  void SetConnectionsPerHost(int limit) { tally_.SetLimit(limit); }
  // Default TcpConnection::kFirstCommandTimeout; set before listening (tests shorten it).
  void SetFirstCommandTimeout(std::chrono::milliseconds timeout) {
    sweep_.SetFirstCommandTimeout(timeout);
  }

 private:
  void OnPollEvents(std::uint32_t events) override;
  void AcceptSome();
  void BackOff();
  void StartConnection(int fd, const sockaddr_in& peer);
  void ListenLost();
  void RefuseOneQueued();
  void ScheduleSweep();

  TcpHandler& handler_;
  Events events_;
  TcpPoller poller_;
  int listenFd_ = -1;
  asio::steady_timer backoff_;
  // Silent connections are looked for this often (finer for a first-command timeout shortened
  // below four times this).
  static constexpr std::chrono::milliseconds kSweepInterval{1000};
  IdleSweep sweep_;
  asio::steady_timer sweepTimer_;
  bool sweepRunning_ = false;
  std::uint64_t generation_ = 0;  // one per listening period
  std::atomic<int> boundPort_{0};
  HostTally tally_;
  // The poller, tally and sweep, as the connections see them.
  TcpConnection::Shared shared_{handler_, poller_, &tally_, &sweep_};
  int spareFd_ = -1;  // the descriptor in reserve
};

}  // namespace kv
