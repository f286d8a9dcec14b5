#include "web/PlainHttpGuard.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace kv {
namespace {

constexpr unsigned char kTlsHandshakeRecord = 0x16;

// What the client sent after the first bytes, read so that closing does not reset the
// connection before the client has read the reply.
void DrainWaiting(int fd) {
  std::array<char, 4096> scratch{};
  for (int i = 0; i < 4 && recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT) > 0; ++i) {
  }
}

void AnswerPlainHttp(int fd) {
  DrainWaiting(fd);
  const std::string reply = PlainHttpOnHttpsReply();
  [[maybe_unused]] const ssize_t sent =
      send(fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
}

ssize_t GuardedPull(gnutls_transport_ptr_t pointer, void* data, size_t size) {
  auto& guard = *static_cast<PlainHttpGuard*>(pointer);
  const ssize_t got = recv(guard.fd, data, size, 0);
  if (got <= 0 || guard.decided) return got;
  guard.decided = true;
  if (static_cast<const unsigned char*>(data)[0] == kTlsHandshakeRecord) return got;
  AnswerPlainHttp(guard.fd);
  errno = ECONNRESET;
  return -1;
}

// GnuTLS's own would take the pointer for a descriptor.
int GuardedPullTimeout(gnutls_transport_ptr_t pointer, unsigned int milliseconds) {
  pollfd wanted{.fd = static_cast<PlainHttpGuard*>(pointer)->fd, .events = POLLIN, .revents = 0};
  return poll(&wanted, 1, static_cast<int>(milliseconds));
}

}  // namespace

void InstallPlainHttpGuard(gnutls_session_t session, PlainHttpGuard& guard) {
  // Only the receiving side changes: sending still goes to the descriptor as before.
  gnutls_transport_set_ptr2(
      session, &guard,
      reinterpret_cast<gnutls_transport_ptr_t>(static_cast<std::intptr_t>(guard.fd)));
  gnutls_transport_set_pull_function(session, GuardedPull);
  gnutls_transport_set_pull_timeout_function(session, GuardedPullTimeout);
}

std::string PlainHttpOnHttpsReply() {
  const std::string body = "此端口只接受 HTTPS：请在网址前写 https:// 再打开。\n";
  return "HTTP/1.1 400 Bad Request\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Connection: close\r\n"
         "\r\n" +
         body;
}

}  // namespace kv
