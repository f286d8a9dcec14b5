// One workstation's TCP connection. Every read is one command: the bytes that one read returns
// (at most 64 KiB) are converted to GBK and handed to the TcpHandler, whose reply is
// written back. Reads go into the one buffer of the listener, whose content is handed on before
// the next read: a connection holds no buffer of its own while it waits. The socket is
// in the listener's TcpPoller, edge-triggered: a read that returned less than it
// could take emptied the socket, and the next bytes bring a new event, so nothing is read in
// vain; a full read, or bytes that came with the peer's end, is followed by one more read in
// the same round. Writes go out at once; what the socket cannot take waits in order in a queue,
// made only then, until it can (the registry also writes on stored connections: probes, hints). A
// connection idle for 5000 s is closed, and so is one that sends nothing in its first minute; the
// listener's IdleSweep checks them all. Every end (end of stream, read or write error, idle,
// overfull, a disconnect by the server) goes through End, which closes the socket and tells
// the handler exactly once (TcpHandler::Ended).
//
// Keeps itself alive while open; the registry holds it weakly. Service thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/TextCodec.h"
#include "model/Connection.h"
#include "net/ConnectionEnd.h"
#include "net/HostTally.h"
#include "net/IdleSweep.h"
#include "net/TcpHandler.h"
#include "net/TcpPoller.h"

namespace kv {

class TcpConnection final : public Connection,
                            public TcpPoller::Client,
                            public std::enable_shared_from_this<TcpConnection> {
 public:
  static constexpr std::size_t kReadBufferBytes = 64 * 1024;
  static constexpr std::chrono::seconds kIdleTimeout{5000};
  // A connection that has sent nothing this long after it was accepted holds a descriptor for
  // nobody.
  static constexpr std::chrono::seconds kFirstCommandTimeout{60};
  // A peer that leaves this much unread is not reading at all; it is disconnected rather than
  // left to grow the queue.
  static constexpr std::size_t kMaxPendingWriteBytes = 1024 * 1024;

  // What the connections of one listener share; the listener's, and it outlives every open
  // connection (the listener abandons those still open when it goes).
  struct Shared {
    TcpHandler& handler;
    TcpPoller& poller;
    HostTally* tally = nullptr;  // counts the connection out when it ends
    IdleSweep* sweep = nullptr;  // ends it when it is silent too long
    // Every read goes here and is handed on before the next read begins.
    std::vector<char> readBuffer = std::vector<char>(kReadBufferBytes);
    // Sent texts into link bytes; what it returns is sent or copied before its next call.
    TcpTextEncoder encoder{};
  };

  // `fd` is a connected, non-blocking stream socket, owned from here on; `host` is the peer's
  // address as the tally counts it.
  TcpConnection(int fd, PeerId peer, Shared& shared, std::uint32_t host = 0);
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
  // The service is going: closes the socket and lets go of the connection without a word to
  // the registry, which goes with the service.
  void Abandon();

  // For IdleSweep: ends the connection when it has been silent too long.
  void CheckIdle(std::chrono::steady_clock::time_point now,
                 std::chrono::milliseconds firstCommandTimeout, std::chrono::seconds idleTimeout);
  IdleSweep::Links& SweepLinks() { return sweepLinks_; }

 private:
  void OnPollEvents(std::uint32_t events) override;
  void ReadOnce(bool peerEnding);
  void Dispatch(std::string_view bytes);
  // Sends from `bytes` what the socket takes now; false when the link failed.
  bool SendSome(std::string_view bytes, std::size_t& sent);
  void Flush();
  void WatchWritable();
  bool Close(ConnectionEnd reason);
  void CloseSocket();
  void TellRegistry();

  // Link bytes the socket has not taken yet: the rest of the text being written, then the
  // texts waiting, in order. Each text is written on its own, never joined with the next.
  struct WriteQueue {
    std::string writing;
    std::deque<std::string> waiting;
    std::size_t bytes = 0;  // in all of them; at most kMaxPendingWriteBytes
  };

  std::shared_ptr<TcpConnection> self_;  // while open
  std::chrono::steady_clock::time_point lastActivity_;
  PeerId peer_;
  Shared& shared_;
  IdleSweep::Links sweepLinks_;
  std::unique_ptr<WriteQueue> queue_;  // only while the socket cannot take everything
  // The small fields last and together: ten thousand connections are held at once.
  int fd_;
  std::uint32_t host_;
  ConnectionEnd endReason_ = ConnectionEnd::kClosedByPeer;
  bool heardFrom_ = false;  // a command has arrived
  bool watchingWritable_ = false;
  bool ended_ = false;
};

}  // namespace kv
