#include "net/TcpListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>

#include "model/Connection.h"

namespace kv {

namespace {

constexpr std::chrono::milliseconds kAcceptBackoff{100};

constexpr const char* kListenLostMessage = "服务器异常，需要重新启动服务程序！";

int OpenSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

std::string SystemMessage(int error) { return std::system_category().message(error); }

// The listening socket at `local`, non-blocking (so are the connections it accepts); -1 with
// errno set when the address cannot be listened on.
int OpenListening(const sockaddr_in& local) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Connections of an earlier run that linger in TIME_WAIT must not block a restart; a port
  // that another program listens on still fails.
  const int on = 1;
  // Texts are small and answered one by one; sending each at once keeps two texts of the
  // server from arriving as one read at the workstation. A connection takes this from the
  // listening socket when it is accepted, which spares a call per connection.
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 &&
      ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
      ::listen(fd, SOMAXCONN) == 0) {
    return fd;
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

// "a.b.c.d", as inet_ntop writes it, without its general machinery: once per connection.
std::string DottedText(const in_addr& address) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address.s_addr);
  char text[16];
  char* end = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) *end++ = '.';
    end = std::to_chars(end, text + sizeof text, bytes[i]).ptr;
  }
  return std::string(text, end);
}

int BoundPortOf(int fd) {
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return 0;
  return ntohs(bound.sin_port);
}

}  // namespace

TcpListener::TcpListener(asio::io_context& io, TcpHandler& handler, Events events)
    : handler_(handler),
      events_(std::move(events)),
      poller_(io),
      backoff_(io),
      sweep_(TcpConnection::kFirstCommandTimeout, TcpConnection::kIdleTimeout),
      sweepTimer_(io),
      tally_(kDefaultConnectionsPerHost),
      spareFd_(OpenSpare()) {}

TcpListener::~TcpListener() {
  if (listenFd_ >= 0) ::close(listenFd_);
  sweep_.AbandonAll();
  if (spareFd_ >= 0) ::close(spareFd_);
}

Status TcpListener::Listen(const std::string& address, int port) {
  if (listenFd_ >= 0) return {};
  const std::string where = "TCP " + address + ":" + std::to_string(port) + ": ";
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (port <= 0 || port > 0xFFFF || ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    return Status::Error(where + "invalid address");
  }
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  const int fd = OpenListening(local);
  if (fd < 0) {
    const int error = errno;
    return Status::Error(error == EACCES ? ErrorCode::kPortDenied : ErrorCode::kUnknown,
                         where + SystemMessage(error));
  }
  if (!poller_.Add(fd, EPOLLIN, *this)) {
    const int error = errno;
    ::close(fd);
    return Status::Error(where + SystemMessage(error));
  }
  listenFd_ = fd;
  boundPort_ = BoundPortOf(fd);
  ++generation_;
  ScheduleSweep();
  if (events_.listenStateChanged) events_.listenStateChanged(true);
  return {};
}

void TcpListener::StopListen() {
  if (listenFd_ < 0) return;
  backoff_.cancel();
  ::close(listenFd_);
  listenFd_ = -1;
  ++generation_;
  boundPort_ = 0;
  if (events_.listenStateChanged) events_.listenStateChanged(false);
}

void TcpListener::OnPollEvents(std::uint32_t /*events*/) {
  if (listenFd_ >= 0) AcceptSome();
}

void TcpListener::AcceptSome() {
  for (int accepted = 0; accepted < kAcceptsPerRound; ++accepted) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      StartConnection(fd, peer);
      continue;
    }
    switch (errno) {
      case EAGAIN:
        return;
      // That connection is gone already; the next may be waiting.
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;
      // The listening socket itself is broken, not just one incoming connection.
      case EBADF:
      case EINVAL:
      case ENOTSOCK:
        return ListenLost();
      case EMFILE:
      case ENFILE:
        RefuseOneQueued();
        return BackOff();
      default:
        return BackOff();
    }
  }
}

// Accept failures for lack of descriptors or memory pass: the listener stops watching for a
// while and accepts again instead of giving up.
void TcpListener::BackOff() {
  poller_.Remove(listenFd_);
  backoff_.expires_after(kAcceptBackoff);
  backoff_.async_wait([this, generation = generation_](const std::error_code& waited) {
    if (waited || generation != generation_) return;
    if (!poller_.Add(listenFd_, EPOLLIN, *this)) BackOff();
  });
}

void TcpListener::StartConnection(int fd, const sockaddr_in& peer) {
  PeerId id{DottedText(peer.sin_addr), ntohs(peer.sin_port)};
  // A host at its limit is refused at once.
  if (!tally_.TryAdd(peer.sin_addr.s_addr)) {
    ::close(fd);
    return;
  }
  std::make_shared<TcpConnection>(fd, std::move(id), shared_, peer.sin_addr.s_addr)->Start();
}

// The sweep runs from the first listening on, also while listening is stopped (the accepted
// connections live on); it ends with the listener.
void TcpListener::ScheduleSweep() {
  if (sweepRunning_) return;
  sweepRunning_ = true;
  const auto interval = std::clamp(sweep_.FirstCommandTimeout() / 4, std::chrono::milliseconds(10),
                                   std::chrono::milliseconds(kSweepInterval));
  sweepTimer_.expires_after(interval);
  sweepTimer_.async_wait([this](const std::error_code& ec) {
    if (ec) return;
    sweepRunning_ = false;
    sweep_.Sweep(std::chrono::steady_clock::now());
    ScheduleSweep();
  });
}

// Out of descriptors: the reserve makes room for one accept, whose connection is closed at
// once, so that the workstation hears "no" instead of waiting in the queue; then the reserve is
// taken again.
void TcpListener::RefuseOneQueued() {
  if (spareFd_ < 0 || listenFd_ < 0) return;
  ::close(spareFd_);
  spareFd_ = -1;
  const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) ::close(fd);
  spareFd_ = OpenSpare();
}

void TcpListener::ListenLost() {
  StopListen();
  if (events_.notify) events_.notify(kListenLostMessage);
}

}  // namespace kv
