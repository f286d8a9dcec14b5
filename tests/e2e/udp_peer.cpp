/*
 * Gives a test one datagram socket bound to a chosen local address. The constructor binds it and
 * reads back the port actually bound, so a port of 0 yields the kernel's pick. SendTo always aims
 * at kServerAddress, and Receive polls for up to the wait and then reads one datagram. A failed
 * socket or bind leaves fd_ at -1, after which Receive returns nothing at once.
 */
#include "e2e/udp_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "e2e/server_process.h"
#include "support/LoopbackSockets.h"

namespace kv::e2e {

UdpPeer::UdpPeer(const std::string& ip, int port) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local = SocketAddress(ip, port);
  socklen_t length = sizeof local;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(local.sin_port);
}

UdpPeer::~UdpPeer() {
  if (fd_ >= 0) ::close(fd_);
}

void UdpPeer::SendTo(int port, std::string_view bytes) {
  const sockaddr_in server = SocketAddress(kServerAddress, port);
  ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&server),
           sizeof server);
}

std::optional<std::string> UdpPeer::Receive(std::chrono::milliseconds wait) {
  pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
  if (fd_ < 0 || ::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
  // 65536 bytes holds any UDP payload, so no datagram is cut short; the string then shrinks to the
  // bytes read.
  std::string datagram(65536, '\0');
  const ssize_t got = ::recv(fd_, datagram.data(), datagram.size(), 0);
  if (got < 0) return std::nullopt;
  datagram.resize(static_cast<std::size_t>(got));
  return datagram;
}

std::optional<std::string> UdpPeer::Ask(int port, std::string_view bytes,
                                        std::chrono::milliseconds wait) {
  SendTo(port, bytes);
  return Receive(wait);
}

}  // namespace kv::e2e
