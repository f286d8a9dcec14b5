// A workstation's UDP socket for the server under test, bound to a chosen loopback address and
// port: discovery and notices go to the server's UDP port, offer replies and server hints come
// back to it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kv::e2e {

using namespace std::chrono_literals;

class UdpPeer {
 public:
  explicit UdpPeer(const std::string& ip, int port = 0);
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  bool Bound() const { return fd_ >= 0; }
  int Port() const { return port_; }
  // One datagram to 127.0.0.1:`port`.
  void SendTo(int port, std::string_view bytes);
  // The next datagram, or nothing when none comes within `wait`.
  std::optional<std::string> Receive(std::chrono::milliseconds wait = 3s);
  // Send, then Receive.
  std::optional<std::string> Ask(int port, std::string_view bytes,
                                 std::chrono::milliseconds wait = 3s);

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace kv::e2e
