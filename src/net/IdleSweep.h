// The open connections, checked together for silence: one timer of the listener walks them all,
// instead of a timer per connection (a timer and its pending wait cost more than a connection's
// own state). A connection joins when it starts and leaves when it ends or is freed. Shared by
// the listener and its connections (a connection may outlive the listener). Service thread only.
#pragma once

#include <chrono>
#include <cstddef>

namespace kv {

class TcpConnection;

class IdleSweep {
 public:
  struct Links {
    TcpConnection* previous = nullptr;
    TcpConnection* next = nullptr;
    bool linked = false;
  };

  IdleSweep() = default;
  IdleSweep(const IdleSweep&) = delete;
  IdleSweep& operator=(const IdleSweep&) = delete;

  void Join(TcpConnection& connection);
  void Leave(TcpConnection& connection);
  // Lets every member end itself if it has been silent too long (TcpConnection::CheckIdle).
  void Sweep(std::chrono::steady_clock::time_point now);
  std::size_t Size() const { return size_; }

 private:
  TcpConnection* first_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kv
