// The administrator's control socket: a Unix-domain stream socket at HOME/cfg/kvserver.sock over
// which kvserverctl asks for the status, a server hint or a refresh scan. The service owns one
// and runs it on its io_context: each connection carries one request line and gets one reply
// line, produced by the handler on the service thread, then the connection is closed.
#pragma once

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/Status.h"

namespace kv {

class ControlChannel {
 public:
  // Maps one request line (without its newline) to one reply line (without its newline).
  // `peerUser` is the name of the user at the other end, from the socket's peer credentials
  // ("uid N" when the user has no name, empty when the system does not tell).
  using Handler =
      std::function<std::string(const std::string& request, const std::string& peerUser)>;
  // Gives the reply line later, from any thread (a request whose answer takes time, such as a
  // test alert); a reply not given within kAnswerDeadline closes the connection unanswered.
  using Respond = std::function<void(std::string reply)>;
  using DeferredHandler =
      std::function<void(const std::string& request, const std::string& peerUser, Respond respond)>;
  static constexpr std::chrono::seconds kAnswerDeadline{60};

  // A request longer than this gets an error reply and the connection is closed.
  static constexpr std::size_t kMaxRequestBytes = 64 * 1024;

  ControlChannel(asio::io_context& io, std::filesystem::path socketPath, Handler handler);
  ControlChannel(asio::io_context& io, std::filesystem::path socketPath, DeferredHandler handler);
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

  // Binds and listens (socket mode 0600). A stale socket file of a crashed run is replaced; a
  // socket on which another server still answers is an error. Call on the io_context's thread
  // or before it runs.
  Status Open();
  // Stops accepting and removes the socket file. Safe to call twice.
  void Close();

  const std::filesystem::path& SocketPath() const { return socketPath_; }

 private:
  void Accept();

  asio::io_context& io_;
  std::filesystem::path socketPath_;
  std::shared_ptr<DeferredHandler> handler_;  // sessions hold it weakly: none outlives the channel
  std::unique_ptr<asio::local::stream_protocol::acceptor> acceptor_;
  bool bound_ = false;  // the socket file is ours to remove
};

}  // namespace kv
