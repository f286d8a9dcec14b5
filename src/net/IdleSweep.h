// The open connections, checked together for silence: one timer of the listener walks them all,
// instead of a timer per connection (a timer and its pending wait cost more than a connection's
// own state). A connection joins when it starts and leaves when it ends or is abandoned. The
// listener's; an open connection points to it. Service thread only.
#pragma once

#include <chrono>

namespace kv {

class TcpConnection;

class IdleSweep {
 public:
  // A member is the first, or has one before it.
  struct Links {
    TcpConnection* previous = nullptr;
    TcpConnection* next = nullptr;
  };

  // A connection that has sent nothing this long after it was accepted is ended (shortened only
  // by tests); one silent this long after its last activity too.
  IdleSweep(std::chrono::milliseconds firstCommandTimeout, std::chrono::seconds idleTimeout)
      : firstCommandTimeout_(firstCommandTimeout), idleTimeout_(idleTimeout) {}
  IdleSweep(const IdleSweep&) = delete;
  IdleSweep& operator=(const IdleSweep&) = delete;

  void Join(TcpConnection& connection);
  void Leave(TcpConnection& connection);
  // Ends every member that has been silent too long.
  void Sweep(std::chrono::steady_clock::time_point now);
  // The service is going: closes every member without a word to the registry.
  void AbandonAll();
  std::chrono::milliseconds FirstCommandTimeout() const { return firstCommandTimeout_; }
  void SetFirstCommandTimeout(std::chrono::milliseconds timeout) { firstCommandTimeout_ = timeout; }

 private:
  bool IsMember(TcpConnection& connection);

  std::chrono::milliseconds firstCommandTimeout_;
  std::chrono::seconds idleTimeout_;
  TcpConnection* first_ = nullptr;
};

}  // namespace kv
