// One workstation's TCP connection. Every read is one command: the bytes that one read returns
// (at most 64 KiB) are converted to GBK and handed to RtcTcpServerDataReceived, whose reply is
// written back. A read goes into a small buffer of the connection, large enough for the
// commands of the protocol; one that fills it takes what else the socket holds into the one
// large buffer of the service thread, whose content is handed on before the next read. (A
// pending read costs no system call to arm, where a readiness wait costs one for every
// command.) Writes go out in order through a queue; the registry also writes on stored
// connections (probes, hints). A connection idle for 5000 s is closed, and so is one that sends
// nothing in its first minute; the listener's IdleSweep checks them all. Every end (end of
// stream, read or write error, idle, overfull, a disconnect by the server) goes through End,
// which closes the socket and tells the registry exactly once (LockedDisConnection).
//
// Kept alive by its pending read; the registry holds it weakly. Service thread only.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Connection.h"
#include "net/ConnectionEnd.h"
#include "net/HostTally.h"
#include "net/IdleSweep.h"
#include "net/ServerContext.h"

namespace kv {

class TcpConnection final : public Connection, public std::enable_shared_from_this<TcpConnection> {
 public:
  using Socket = asio::basic_stream_socket<asio::ip::tcp, asio::io_context::executor_type>;
  static constexpr std::size_t kReadBufferBytes = 64 * 1024;
  // Longer than any command a workstation sends in the normal course.
  static constexpr std::size_t kOwnReadBytes = 96;
  static constexpr std::chrono::seconds kIdleTimeout{5000};
  // A connection that has sent nothing this long after it was accepted holds a descriptor for
  // nobody.
  static constexpr std::chrono::seconds kFirstCommandTimeout{60};
  // A peer that leaves this much unread is not reading at all; it is disconnected rather than
  // left to grow the queue.
  static constexpr std::size_t kMaxPendingWriteBytes = 1024 * 1024;

  // `tally` (may be null) counts the connection out when it ends; `sweep` (may be null) ends it
  // when it is silent too long.
  TcpConnection(Socket socket, PeerId peer, ServerContext& ctx,
                std::shared_ptr<HostTally> tally = nullptr,
                std::shared_ptr<IdleSweep> sweep = nullptr);
  ~TcpConnection() override;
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

  // For IdleSweep: ends the connection when it has been silent too long.
  void CheckIdle(std::chrono::steady_clock::time_point now,
                 std::chrono::milliseconds firstCommandTimeout, std::chrono::seconds idleTimeout);
  IdleSweep::Links& SweepLinks() { return sweepLinks_; }

 private:
  void Read();
  void OnRead(const std::error_code& ec, std::size_t length);
  std::string_view TakeRest(std::size_t length);
  void Dispatch(std::string_view bytes);
  void WriteNext();
  void OnWritten(const std::error_code& ec);
  void TellRegistry();

  Socket socket_;
  std::chrono::steady_clock::time_point lastActivity_;
  PeerId peer_;
  ServerContext& ctx_;
  std::shared_ptr<HostTally> tally_;
  std::shared_ptr<IdleSweep> sweep_;
  IdleSweep::Links sweepLinks_;
  std::array<char, kOwnReadBytes> ownBuffer_;
  // Link bytes: the text being written, and those waiting from waitingHead_ on, in order. Each
  // text is written on its own, never joined with the next.
  std::string writing_;
  std::vector<std::string> waiting_;
  // The small fields last and together: ten thousand connections are held at once.
  std::uint32_t waitingHead_ = 0;
  std::uint32_t pendingBytes_ = 0;  // at most kMaxPendingWriteBytes
  ConnectionEnd endReason_ = ConnectionEnd::kClosedByPeer;
  bool heardFrom_ = false;  // a command has arrived
  bool writeInFlight_ = false;
  bool ended_ = false;
};

}  // namespace kv
