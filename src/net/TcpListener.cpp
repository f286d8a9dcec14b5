#include "net/TcpListener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "model/Connection.h"

namespace kv {

namespace {

// Accept failures for lack of descriptors or memory pass; the listener waits this long and
// accepts again instead of giving up.
constexpr std::chrono::milliseconds kAcceptBackoff{100};

constexpr const char* kListenLostMessage = "服务器异常，需要重新启动服务程序！";

// Errors that mean the listening socket itself is broken, not just one incoming connection.
bool ListenSocketBroken(const std::error_code& ec) {
  return ec == asio::error::bad_descriptor || ec == asio::error::invalid_argument ||
         ec == asio::error::not_socket;
}

bool OutOfDescriptors(const std::error_code& ec) {
  return ec == asio::error::no_descriptors || ec.value() == ENFILE;
}

int OpenSpare() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

}  // namespace

TcpListener::TcpListener(asio::io_context& io, ServerContext& ctx, Events events)
    : io_(io),
      ctx_(ctx),
      events_(std::move(events)),
      backoff_(io),
      sweep_(std::make_shared<IdleSweep>(TcpConnection::kFirstCommandTimeout,
                                         TcpConnection::kIdleTimeout)),
      sweepTimer_(io),
      tally_(std::make_shared<HostTally>(kDefaultConnectionsPerHost)),
      spareFd_(OpenSpare()) {}

TcpListener::~TcpListener() {
  if (spareFd_ >= 0) ::close(spareFd_);
}

Status TcpListener::Listen(const std::string& address, int port) {
  if (acceptor_) return {};
  std::error_code ec;
  const asio::ip::address_v4 bindAddress = asio::ip::make_address_v4(address, ec);
  if (ec || port <= 0 || port > 0xFFFF) {
    return Status::Error("TCP " + address + ":" + std::to_string(port) + ": invalid address");
  }
  const asio::ip::tcp::endpoint local(bindAddress, static_cast<unsigned short>(port));
  auto acceptor = std::make_unique<Acceptor>(io_.get_executor());
  acceptor->open(local.protocol(), ec);
  // Connections of an earlier run that linger in TIME_WAIT must not block a restart; a port
  // that another program listens on still fails.
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(local, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    return Status::Error("TCP " + address + ":" + std::to_string(port) + ": " + ec.message());
  }
  boundPort_ = acceptor->local_endpoint(ec).port();
  acceptor_ = std::move(acceptor);
  ++generation_;
  Accept();
  ScheduleSweep();
  if (events_.listenStateChanged) events_.listenStateChanged(true);
  return {};
}

void TcpListener::StopListen() {
  if (!acceptor_) return;
  std::error_code ignored;
  backoff_.cancel();
  acceptor_->close(ignored);
  acceptor_.reset();
  ++generation_;
  boundPort_ = 0;
  if (events_.listenStateChanged) events_.listenStateChanged(false);
}

void TcpListener::Accept() {
  acceptor_->async_accept(
      acceptedPeer_,
      [this, generation = generation_](const std::error_code& ec, TcpConnection::Socket socket) {
        // A completion of an acceptor closed meanwhile belongs to an earlier listening period.
        if (ec == asio::error::operation_aborted || generation != generation_) return;
        OnAccept(ec, std::move(socket));
      });
}

void TcpListener::OnAccept(const std::error_code& ec, TcpConnection::Socket socket) {
  if (!ec) {
    StartConnection(std::move(socket));
    Accept();
    return;
  }
  if (ListenSocketBroken(ec)) return ListenLost();
  if (OutOfDescriptors(ec)) RefuseOneQueued();
  backoff_.expires_after(kAcceptBackoff);
  backoff_.async_wait([this, generation = generation_](const std::error_code& waited) {
    if (!waited && generation == generation_) Accept();
  });
}

void TcpListener::StartConnection(TcpConnection::Socket socket) {
  PeerId peer{acceptedPeer_.address().to_string(), acceptedPeer_.port()};
  // A host at its limit is refused at once: its new connection closes with this scope.
  if (!tally_->TryAdd(peer.addr)) return;
  std::make_shared<TcpConnection>(std::move(socket), std::move(peer), ctx_, tally_, sweep_)
      ->Start();
}

// The sweep runs from the first listening on, also while listening is stopped (the accepted
// connections live on); it ends with the listener.
void TcpListener::ScheduleSweep() {
  if (sweepRunning_) return;
  sweepRunning_ = true;
  const auto interval = std::clamp(sweep_->FirstCommandTimeout() / 4, std::chrono::milliseconds(10),
                                   std::chrono::milliseconds(kSweepInterval));
  sweepTimer_.expires_after(interval);
  sweepTimer_.async_wait([this](const std::error_code& ec) {
    if (ec) return;
    sweepRunning_ = false;
    sweep_->Sweep(std::chrono::steady_clock::now());
    ScheduleSweep();
  });
}

// Out of descriptors: the reserve makes room for one accept, whose connection is closed at
// once, so that the workstation hears "no" instead of waiting in the queue; then the reserve is
// taken again.
void TcpListener::RefuseOneQueued() {
  if (spareFd_ < 0 || !acceptor_) return;
  ::close(spareFd_);
  spareFd_ = -1;
  const int fd = ::accept4(acceptor_->native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) ::close(fd);
  spareFd_ = OpenSpare();
}

void TcpListener::ListenLost() {
  StopListen();
  if (events_.notify) events_.notify(kListenLostMessage);
}

}  // namespace kv
