// Addresses and ports for the tests' own sockets, all on loopback.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace kv::test {

// The IPv4 socket address of a dotted address text and a port.
inline sockaddr_in SocketAddress(const std::string& ip, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  return address;
}

// A port on 127.0.0.1 that is free for the given socket type (SOCK_STREAM or SOCK_DGRAM) at the
// time of the call; 0 when none could be had.
inline int FreePort(int socketType) {
  const int fd = ::socket(AF_INET, socketType | SOCK_CLOEXEC, 0);
  sockaddr_in address = SocketAddress("127.0.0.1", 0);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace kv::test

namespace kv::e2e {
using test::FreePort;
using test::SocketAddress;
}  // namespace kv::e2e
