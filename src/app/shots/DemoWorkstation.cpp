/*
 * Opens client TCP sockets bound to a chosen loopback source address, so that a server sees each
 * demo workstation at its own IP, and exchanges raw bytes on them. The object owns its socket from
 * the moment Connect creates it, Ask pairs one Send with one Receive, and FreeLoopbackTcpPort
 * finds a port by letting the kernel pick one.
 */
#include "shots/DemoWorkstation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv {

namespace {

// Port 0 leaves the port to the kernel; returns false when `ip` is not a dotted IPv4 address.
bool ToAddress(const std::string& ip, int port, sockaddr_in& address) {
  address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  return ::inet_pton(AF_INET, ip.c_str(), &address.sin_addr) == 1;
}

}  // namespace

std::unique_ptr<DemoWorkstation> DemoWorkstation::Connect(const std::string& localIp,
                                                          const std::string& serverIp, int port) {
  sockaddr_in local{};
  sockaddr_in server{};
  if (!ToAddress(localIp, 0, local) || !ToAddress(serverIp, port, server)) return nullptr;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // Made before bind and connect, so that every failure return below closes the socket through the
  // destructor.
  auto station = std::make_unique<DemoWorkstation>(fd);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    // Returning null here destroys `station`, which closes `fd`.
    return nullptr;
  }
  return station;
}

DemoWorkstation::~DemoWorkstation() { ::close(fd_); }

bool DemoWorkstation::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE; a short
    // send loops over the rest of the bytes.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::optional<std::string> DemoWorkstation::Receive(int timeoutMs) {
  pollfd waiting{fd_, POLLIN, 0};
  // A timeout and a poll error both give nullopt, as does a closed or failed read below.
  if (::poll(&waiting, 1, timeoutMs) <= 0) return std::nullopt;
  char buffer[4096];
  // One read of at most 4096 bytes, so a longer reply, or one that arrives split, comes back in
  // parts over several calls.
  const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
  if (got <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(got));
}

std::optional<std::string> DemoWorkstation::Ask(std::string_view command, int timeoutMs) {
  // A failed send returns without waiting for a reply.
  if (!Send(command)) return std::nullopt;
  return Receive(timeoutMs);
}

int FreeLoopbackTcpPort() {
  sockaddr_in address{};
  if (!ToAddress("127.0.0.1", 0, address)) return 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  socklen_t length = sizeof address;
  int port = 0;
  // Binding to port 0 makes the kernel choose a free port, which getsockname reads back. The
  // socket is closed at once, so another process may take the port before the caller uses it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace kv
