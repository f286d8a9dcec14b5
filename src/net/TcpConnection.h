// One workstation's TCP connection. Every read is one command: the bytes that one read returns
// (at most 64 KiB) are converted to GBK and handed to RtcTcpServerDataReceived, whose reply is
// written back. An idle connection holds no read buffer: it waits for readability, then reads
// into the one buffer of the service thread, whose content is handed on before the next read.
// Writes go out in order through a queue; the registry also writes on stored connections
// (probes, hints). A connection idle for 5000 s is closed, and so is one that sends nothing in
// its first minute. Every end (end of stream, read or write error, idle, overfull, a disconnect
// by the server) goes through End, which closes the socket and tells the registry exactly once
// (LockedDisConnection).
//
// Kept alive by its pending read; the registry holds it weakly. Service thread only.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Connection.h"
#include "net/ConnectionEnd.h"
#include "net/HostTally.h"
#include "net/ServerContext.h"

namespace kv {

class TcpConnection final : public Connection, public std::enable_shared_from_this<TcpConnection> {
 public:
  static constexpr std::size_t kReadBufferBytes = 64 * 1024;
  static constexpr std::chrono::seconds kIdleTimeout{5000};
  // A connection that has sent nothing this long after it was accepted holds a descriptor for
  // nobody.
  static constexpr std::chrono::seconds kFirstCommandTimeout{60};
  // A peer that leaves this much unread is not reading at all; it is disconnected rather than
  // left to grow the queue.
  static constexpr std::size_t kMaxPendingWriteBytes = 1024 * 1024;

  // `tally` (may be null) counts the connection out when it ends. `firstCommandTimeout` is
  // shortened only by tests.
  TcpConnection(asio::ip::tcp::socket socket, PeerId peer, ServerContext& ctx,
                std::shared_ptr<HostTally> tally = nullptr,
                std::chrono::milliseconds firstCommandTimeout = kFirstCommandTimeout);
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  void Start();
  const PeerId& Peer() const override { return peer_; }
  void Write(std::string_view gbkText) override;
  void Disconnect() override { End(ConnectionEnd::kDisconnected, true); }
  // The one end path: closes the socket and tells the registry once. `deferRegistry` posts the
  // registry's part, for callers that may be in the middle of a registry operation.
  void End(ConnectionEnd reason, bool deferRegistry = false);
  bool Ended() const { return ended_; }
  ConnectionEnd EndReason() const { return endReason_; }

 private:
  void Read();
  void OnReadable(const std::error_code& ec);
  void Dispatch(std::string_view bytes);
  void WriteNext();
  void OnWritten(const std::error_code& ec);
  void WatchIdle(std::chrono::steady_clock::duration wait);
  void OnIdleCheck();
  void TellRegistry();

  asio::ip::tcp::socket socket_;
  asio::steady_timer idleTimer_;
  std::chrono::steady_clock::time_point lastActivity_;
  bool heardFrom_ = false;  // a command has arrived
  std::chrono::milliseconds firstCommandTimeout_;
  PeerId peer_;
  ServerContext& ctx_;
  std::shared_ptr<HostTally> tally_;
  // Link bytes: the text being written, and those waiting from waitingHead_ on, in order. Each
  // text is written on its own, never joined with the next.
  std::string writing_;
  bool writeInFlight_ = false;
  std::vector<std::string> waiting_;
  std::size_t waitingHead_ = 0;
  std::size_t pendingBytes_ = 0;
  bool ended_ = false;
  ConnectionEnd endReason_ = ConnectionEnd::kClosedByPeer;
};

}  // namespace kv
