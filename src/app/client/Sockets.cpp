/*
 * Wraps the POSIX socket calls the workstation needs for IPv4: name resolution, address
 * formatting, a TCP connect with a time limit, whole sends, single timed reads and UDP sockets.
 * Failures come back as Status errors that carry strerror text and, where it helps, the address
 * and port. ConnectTcp hands out a blocking socket with Nagle off. SendAll and ReceiveChunk then
 * use that socket, and ReceiveChunk bounds each wait with poll rather than with socket timeouts.
 */
#include "app/client/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace kv::client {

std::string ErrnoText(int error) { return std::strerror(error); }

std::optional<in_addr> ResolveIPv4(const std::string& host) {
  in_addr address{};
  // A literal dotted address needs no lookup. Only names go to getaddrinfo, limited to AF_INET so
  // that the first result's address is a sockaddr_in.
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return address;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  // The address is copied out before the result list is freed.
  freeaddrinfo(found);
  return address;
}

std::string AddressText(in_addr address) {
  std::array<char, INET_ADDRSTRLEN> text{};
  inet_ntop(AF_INET, &address, text.data(), text.size());
  return text.data();
}

bool IsLoopback(in_addr address) { return (ntohl(address.s_addr) >> 24) == 127; }

sockaddr_in SocketAddress(in_addr address, int port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_addr = address;
  // htons puts the port in network order; only 0 to 65535 fit in its 16 bits.
  socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
  return socketAddress;
}

Status SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    return Status::Error("cannot make a socket non-blocking: " + ErrnoText(errno));
  }
  return {};
}

void SetNoDelay(int fd) {
  // Commands are small and each waits for its reply: do not let Nagle hold them back.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

long RaiseFdLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  // Raises only when the soft limit is below the hard one. The limit is read back afterwards, so a
  // refused setrlimit returns the old value; -1 comes only when getrlimit fails.
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    getrlimit(RLIMIT_NOFILE, &limit);
  }
  return static_cast<long>(limit.rlim_cur);
}

Status ConnectTcp(in_addr server, int port, std::chrono::milliseconds timeout, UniqueFd& out,
                  in_addr source) {
  // Opened non-blocking so that connect returns EINPROGRESS at once and poll can bound the wait by
  // timeout.
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Status::Error("cannot open a TCP socket: " + ErrnoText(errno));
  // Binds only for a chosen source; port 0 lets the system pick the local port.
  if (source.s_addr != htonl(INADDR_ANY)) {
    const sockaddr_in local = SocketAddress(source, 0);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      return Status::Error("cannot use the source address " + AddressText(source) + ": " +
                           ErrnoText(errno));
    }
  }
  const sockaddr_in target = SocketAddress(server, port);
  const std::string where = AddressText(server) + ":" + std::to_string(port);
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    if (errno != EINPROGRESS)
      return Status::Error("cannot connect to " + where + ": " + ErrnoText(errno));
    pollfd waiting{.fd = fd.get(), .events = POLLOUT, .revents = 0};
    const int ready = poll(&waiting, 1, static_cast<int>(timeout.count()));
    if (ready == 0) return Status::Error("no answer from " + where + " (connection timed out)");
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the pending connect. If poll itself failed, including EINTR
    // after a stop signal, its errno is reported instead.
    getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (ready < 0) error = errno;
    if (error != 0) return Status::Error("cannot connect to " + where + ": " + ErrnoText(error));
  }
  // Back to blocking mode, which SendAll relies on; poll still bounds each read in ReceiveChunk.
  const int flags = fcntl(fd.get(), F_GETFL, 0);
  fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  SetNoDelay(fd.get());
  out = std::move(fd);
  return {};
}

Status SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. A partial send drops the bytes
    // already sent and loops, and EINTR simply retries.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return Status::Error("cannot send to the server: " + ErrnoText(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

Status ReceiveChunk(int fd, std::chrono::milliseconds timeout, std::optional<std::string>& out) {
  // Cleared first, so every return without data leaves nullopt.
  out.reset();
  pollfd waiting{.fd = fd, .events = POLLIN, .revents = 0};
  const int ready = poll(&waiting, 1, static_cast<int>(timeout.count()));
  if (ready < 0 && errno == EINTR) return {};
  if (ready < 0) return Status::Error("cannot wait for the server: " + ErrnoText(errno));
  if (ready == 0) {
    // Success with nullopt and errno ETIMEDOUT tells a timeout apart from EINTR, which also
    // returns success with nullopt.
    errno = ETIMEDOUT;
    return {};
  }
  // One read takes up to 64 KiB; any more waiting data is left for the next call.
  std::array<char, 65536> buffer;
  const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
  if (got < 0) {
    if (errno == EINTR) return {};
    return Status::Error("connection to the server broke: " + ErrnoText(errno));
  }
  // A recv of 0 stores "", meaning the peer closed.
  out.emplace(buffer.data(), static_cast<std::size_t>(got));
  return {};
}

Status OpenUdp(in_addr address, int port, bool broadcast, UniqueFd& out) {
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Status::Error("cannot open a UDP socket: " + ErrnoText(errno));
  if (broadcast) {
    const int on = 1;
    // SO_BROADCAST must be set before a datagram may go to 255.255.255.255.
    setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  }
  const sockaddr_in local = SocketAddress(address, port);
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    return Status::Error("cannot bind UDP " + AddressText(address) + ":" + std::to_string(port) +
                         ": " + ErrnoText(errno));
  }
  out = std::move(fd);
  return {};
}

Status SendDatagram(int fd, in_addr to, int port, std::string_view bytes) {
  const sockaddr_in target = SocketAddress(to, port);
  if (sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target),
             sizeof target) < 0) {
    return Status::Error("cannot send a datagram to " + AddressText(to) + ":" +
                         std::to_string(port) + ": " + ErrnoText(errno));
  }
  return {};
}

}  // namespace kv::client
