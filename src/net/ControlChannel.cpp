#include "net/ControlChannel.h"

#include <sys/socket.h>

#include <asio/post.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "core/ProgramFolder.h"
#include "net/ControlProtocol.h"

namespace kv {

namespace {

using asio::local::stream_protocol;
namespace fs = std::filesystem;

// A client that connects and never finishes its request is dropped after this long.
constexpr std::chrono::seconds kRequestDeadline{10};

// One connection: read one line, answer it, close. Keeps itself alive through its pending
// operations; holds the handler weakly so a closed channel answers nothing more.
class ControlSession : public std::enable_shared_from_this<ControlSession> {
 public:
  ControlSession(stream_protocol::socket socket,
                 std::weak_ptr<ControlChannel::DeferredHandler> handler)
      : socket_(std::move(socket)),
        deadline_(socket_.get_executor()),
        handler_(std::move(handler)) {}

  void Start() {
    deadline_.expires_after(kRequestDeadline);
    deadline_.async_wait([self = shared_from_this()](const std::error_code& ec) {
      if (!ec) self->CloseSocket();
    });
    asio::async_read_until(
        socket_, asio::dynamic_buffer(request_, ControlChannel::kMaxRequestBytes), '\n',
        [self = shared_from_this()](const std::error_code& ec, std::size_t length) {
          self->OnRead(ec, length);
        });
  }

 private:
  void OnRead(const std::error_code& ec, std::size_t length) {
    if (ec == asio::error::not_found) {
      Reply(ControlErrorReply("request too long"));
      return;
    }
    if (ec && ec != asio::error::eof) return CloseSocket();
    // At the end of the stream the request is whatever arrived, without a newline.
    std::string line = ec ? request_ : request_.substr(0, length - 1);
    if (ec && line.empty()) return CloseSocket();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto handler = handler_.lock();
    if (!handler) return CloseSocket();
    // The reply may come later (from another thread): the deadline now waits for it.
    deadline_.expires_after(ControlChannel::kAnswerDeadline);
    deadline_.async_wait([self = shared_from_this()](const std::error_code& ec) {
      if (!ec) self->CloseSocket();
    });
    Answer(*handler, line, Peer());
  }

  ControlPeer Peer() {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(socket_.native_handle(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials) {
      return {};
    }
    return {.uid = credentials.uid};
  }

  // A failing handler costs the client its answer, never the service its thread.
  void Answer(const ControlChannel::DeferredHandler& handler, const std::string& line,
              const ControlPeer& peer) {
    auto respond = [self = shared_from_this()](std::string reply) {
      asio::post(self->socket_.get_executor(),
                 [self, reply = std::move(reply)]() mutable { self->Reply(std::move(reply)); });
    };
    try {
      handler(line, peer, std::move(respond));
    } catch (const std::exception& error) {
      Reply(ControlErrorReply(std::string("the request failed: ") + error.what()));
    }
  }

  void Reply(std::string reply) {
    reply_ = std::move(reply) + "\n";
    asio::async_write(
        socket_, asio::buffer(reply_),
        [self = shared_from_this()](const std::error_code&, std::size_t) { self->CloseSocket(); });
  }

  void CloseSocket() {
    std::error_code ignored;
    deadline_.cancel();
    socket_.shutdown(stream_protocol::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  stream_protocol::socket socket_;
  asio::steady_timer deadline_;
  std::weak_ptr<ControlChannel::DeferredHandler> handler_;
  std::string request_;
  std::string reply_;
};

// Whether a server answers on the socket file at `path`.
bool SomeoneAnswers(asio::io_context& io, const fs::path& path) {
  stream_protocol::socket probe(io);
  std::error_code ec;
  probe.connect(stream_protocol::endpoint(path.string()), ec);
  return !ec;
}

}  // namespace

ControlChannel::ControlChannel(asio::io_context& io, std::filesystem::path socketPath,
                               Handler handler)
    : ControlChannel(
          io, std::move(socketPath),
          DeferredHandler([handler = std::move(handler)](
                              const std::string& request, const ControlPeer& peer,
                              const Respond& respond) { respond(handler(request, peer)); })) {}

ControlChannel::ControlChannel(asio::io_context& io, std::filesystem::path socketPath,
                               DeferredHandler handler)
    : io_(io),
      socketPath_(std::move(socketPath)),
      handler_(std::make_shared<DeferredHandler>(std::move(handler))) {}

ControlChannel::~ControlChannel() { Close(); }

Status ControlChannel::Open() {
  const fs::path home = socketPath_.parent_path().parent_path();
  std::error_code ec;
  ec = CreateStateFolders(socketPath_.parent_path());
  auto state = fs::symlink_status(socketPath_, ec);
  if (fs::exists(state)) {
    if (!fs::is_socket(state))
      return Status::Error(ErrorCode::kControlSocket,
                           socketPath_.string() + " exists and is not a socket");
    if (SomeoneAnswers(io_, socketPath_))
      return Status::Error(ErrorCode::kAnotherServer,
                           "another server is running at " + home.string());
    // A socket file that nobody answers on is left over from a crashed run.
    fs::remove(socketPath_, ec);
  }

  auto acceptor = std::make_unique<stream_protocol::acceptor>(io_);
  const stream_protocol::endpoint endpoint(socketPath_.string());
  acceptor->open(endpoint.protocol(), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (ec)
    return Status::Error(ErrorCode::kControlSocket, "cannot open the control socket " +
                                                        socketPath_.string() + ": " + ec.message());
  bound_ = true;
  // Only the server's own user and its group (the administrators of an installed service) may
  // connect; nobody can connect before listen, so the mode is set between the two.
  fs::permissions(socketPath_,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                      fs::perms::group_write,
                  fs::perm_options::replace, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    Close();
    return Status::Error(ErrorCode::kControlSocket, "cannot listen on the control socket " +
                                                        socketPath_.string() + ": " + ec.message());
  }
  acceptor_ = std::move(acceptor);
  Accept();
  return {};
}

void ControlChannel::Close() {
  std::error_code ignored;
  if (acceptor_) acceptor_->close(ignored);
  acceptor_.reset();
  // Only a socket file of our own is removed: a failed Open must not take another server's.
  if (bound_) fs::remove(socketPath_, ignored);
  bound_ = false;
}

void ControlChannel::Accept() {
  std::weak_ptr<DeferredHandler> alive = handler_;
  acceptor_->async_accept([this, alive, acceptor = acceptor_.get()](
                              const std::error_code& ec, stream_protocol::socket socket) {
    if (ec == asio::error::operation_aborted || alive.expired()) return;
    if (acceptor != acceptor_.get()) return;
    if (!ec) {
      std::make_shared<ControlSession>(std::move(socket), std::weak_ptr<DeferredHandler>(handler_))
          ->Start();
    }
    Accept();
  });
}

}  // namespace kv
