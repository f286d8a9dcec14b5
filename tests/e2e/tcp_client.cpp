/*
 * Implements the workstation link: the constructor binds the chosen loopback source address with a
 * port picked by the system and connects to the server, blocking until done. On any failure it
 * leaves fd_ at -1, so every later call becomes a no-op through Connected(). Send loops until
 * every byte is written or a send fails. Receive waits the caller's full wait for the first bytes,
 * then only the short quiet gap for the rest, and sets peerClosed_ on end of stream or a read
 * error. WaitForClose repeats Receive until that flag is set or its deadline passes, and Ask is
 * Send followed by Receive.
 */
#include "e2e/tcp_client.h"

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "e2e/server_process.h"
#include "support/LoopbackSockets.h"

namespace kv::e2e {

namespace {

// A reply is one write of the server; this much quiet after its first bytes means it is whole.
constexpr auto kQuietAfterReply = 60ms;

}  // namespace

TcpClient::TcpClient(const std::string& sourceIp, int serverPort, int receiveBufferBytes) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // TCP_NODELAY sends each short command at once instead of holding it back to be joined with
  // later bytes, which would merge two commands into one read on the server.
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (receiveBufferBytes > 0) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
  }
  sockaddr_in local = SocketAddress(sourceIp, 0);
  sockaddr_in server = SocketAddress(kServerAddress, serverPort);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    Close();
    return;
  }
  socklen_t length = sizeof local;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
  localPort_ = ntohs(local.sin_port);
}

TcpClient::~TcpClient() { Close(); }

void TcpClient::Send(std::string_view bytes) {
  std::size_t sent = 0;
  while (Connected() && sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed link into an error return rather than SIGPIPE; on
    // that error the rest is left unsent without notice.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string TcpClient::Receive(std::chrono::milliseconds wait) {
  std::string received;
  auto timeout = wait;
  while (Connected() && !peerClosed_) {
    pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
    // A timeout or poll error only ends the gathering; it does not set peerClosed_, so a later
    // Receive can still read.
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) break;
    char buffer[65536];
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      peerClosed_ = true;
      break;
    }
    received.append(buffer, static_cast<std::size_t>(got));
    // After the first bytes, the wait shrinks to 60 ms: a reply arriving in two pieces is joined,
    // and a silent link ends the call quickly.
    timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kQuietAfterReply);
  }
  return received;
}

bool TcpClient::WaitForClose(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (Connected() && !peerClosed_ && std::chrono::steady_clock::now() < deadline) {
    Receive(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()));
  }
  return peerClosed_;
}

std::string TcpClient::Ask(std::string_view bytes, std::chrono::milliseconds wait) {
  Send(bytes);
  return Receive(wait);
}

void TcpClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TcpClient::Reset() {
  if (fd_ < 0) return;
  const linger abortive{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  Close();
}

}  // namespace kv::e2e
