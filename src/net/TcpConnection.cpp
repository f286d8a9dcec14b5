#include "net/TcpConnection.h"

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <exception>
#include <span>
#include <utility>

#include "core/TextCodec.h"
#include "model/ClientRegistry.h"
#include "net/TcpCommands.h"

namespace kv {

namespace {

// The service runs on one thread, and a read is converted into a command before the next read
// begins, so all connections of that thread share one buffer.
std::span<char> ThreadReadBuffer() {
  thread_local std::vector<char> buffer(TcpConnection::kReadBufferBytes);
  return buffer;
}

// A write queue that grew beyond this is given back to the heap once it has drained.
constexpr std::size_t kKeptQueueCapacity = 8;

}  // namespace

TcpConnection::TcpConnection(asio::ip::tcp::socket socket, PeerId peer, ServerContext& ctx,
                             std::shared_ptr<HostTally> tally,
                             std::chrono::milliseconds firstCommandTimeout)
    : socket_(std::move(socket)),
      idleTimer_(socket_.get_executor()),
      lastActivity_(std::chrono::steady_clock::now()),
      firstCommandTimeout_(firstCommandTimeout),
      peer_(std::move(peer)),
      ctx_(ctx),
      tally_(std::move(tally)) {}

void TcpConnection::Start() {
  std::error_code ignored;
  // Texts are small and answered one by one; sending each at once keeps two texts of the
  // server from arriving as one read at the workstation.
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Reads happen only once the socket is readable, and must never block the service thread.
  socket_.non_blocking(true, ignored);
  WatchIdle(firstCommandTimeout_);
  Read();
}

void TcpConnection::Read() {
  socket_.async_wait(
      asio::ip::tcp::socket::wait_read,
      [self = shared_from_this()](const std::error_code& ec) { self->OnReadable(ec); });
}

void TcpConnection::OnReadable(const std::error_code& ec) {
  if (ended_) return;
  if (ec) return End(ConnectionEnd::kClosedByPeer);
  const std::span<char> buffer = ThreadReadBuffer();
  std::error_code readError;
  const std::size_t length =
      socket_.read_some(asio::buffer(buffer.data(), buffer.size()), readError);
  if (readError == asio::error::would_block || readError == asio::error::try_again) {
    return Read();  // readable no longer: wait again
  }
  if (readError) return End(ConnectionEnd::kClosedByPeer);  // end of stream included
  lastActivity_ = std::chrono::steady_clock::now();
  heardFrom_ = true;
  ctx_.registry.Heard(peer_.addr);
  Dispatch(std::string_view(buffer.data(), length));
  if (ended_) return;
  if (length < buffer.size()) return Read();
  // A full buffer may have left bytes behind that no readiness event will announce; the next
  // read comes in turn with the other events.
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->OnReadable({}); });
}

void TcpConnection::Dispatch(std::string_view bytes) {
  const std::string text = TcpBytesToGbk(bytes);
  if (text.empty()) return;
  try {
    const std::string reply = RtcTcpServerDataReceived(ctx_, shared_from_this(), text);
    if (!reply.empty()) Write(reply);
  } catch (const std::exception&) {
    // A command whose handling fails gets no reply; the connection stays.
  }
}

void TcpConnection::Write(std::string_view gbkText) {
  if (ended_) return;
  std::string bytes = GbkToTcpBytes(gbkText);
  if (bytes.empty()) return;
  // Write is called from handlers and registry walks: the registry hears of this end later.
  if (pendingBytes_ + bytes.size() > kMaxPendingWriteBytes) {
    return End(ConnectionEnd::kOverfull, true);
  }
  pendingBytes_ += bytes.size();
  if (writeInFlight_) {
    waiting_.push_back(std::move(bytes));
    return;
  }
  writing_ = std::move(bytes);
  WriteNext();
}

// Writes writing_, which stays in place until the write completes.
void TcpConnection::WriteNext() {
  writeInFlight_ = true;
  asio::async_write(
      socket_, asio::buffer(writing_),
      [self = shared_from_this()](const std::error_code& ec, std::size_t) { self->OnWritten(ec); });
}

void TcpConnection::OnWritten(const std::error_code& ec) {
  writeInFlight_ = false;
  if (ec) {
    std::string().swap(writing_);
    std::vector<std::string>().swap(waiting_);
    waitingHead_ = 0;
    pendingBytes_ = 0;
    return End(ConnectionEnd::kWriteFailed);
  }
  lastActivity_ = std::chrono::steady_clock::now();
  pendingBytes_ -= writing_.size();
  std::string().swap(writing_);
  if (waitingHead_ == waiting_.size()) return;
  writing_ = std::move(waiting_[waitingHead_++]);
  if (waitingHead_ == waiting_.size()) {
    waitingHead_ = 0;
    // A burst's queue is given back; a short one is kept for the next.
    if (waiting_.capacity() > kKeptQueueCapacity) {
      std::vector<std::string>().swap(waiting_);
    } else {
      waiting_.clear();
    }
  }
  if (!ended_) WriteNext();
}

// The idle countdown is not restarted on every read or write; each check instead waits out
// what is left since the last activity, so busy connections cost no timer operations.
void TcpConnection::WatchIdle(std::chrono::steady_clock::duration wait) {
  idleTimer_.expires_after(wait);
  idleTimer_.async_wait([weak = weak_from_this()](const std::error_code& ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->OnIdleCheck();
  });
}

void TcpConnection::OnIdleCheck() {
  if (ended_) return;
  const auto idle = std::chrono::steady_clock::now() - lastActivity_;
  if (!heardFrom_) {
    if (idle >= firstCommandTimeout_) return End(ConnectionEnd::kSilentAtStart);
    return WatchIdle(firstCommandTimeout_ - idle);
  }
  if (idle >= kIdleTimeout) return End(ConnectionEnd::kIdle);
  WatchIdle(kIdleTimeout - idle);
}

void TcpConnection::End(ConnectionEnd reason, bool deferRegistry) {
  if (ended_) return;
  ended_ = true;
  endReason_ = reason;
  std::error_code ignored;
  idleTimer_.cancel();
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  if (tally_) tally_->Remove(peer_.addr);
  if (!deferRegistry) return TellRegistry();
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->TellRegistry(); });
}

void TcpConnection::TellRegistry() { ctx_.registry.LockedDisConnection(peer_); }

}  // namespace kv
