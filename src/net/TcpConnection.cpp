#include "net/TcpConnection.h"

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <cstring>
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

TcpConnection::TcpConnection(Socket socket, PeerId peer, ServerContext& ctx,
                             std::shared_ptr<HostTally> tally, std::shared_ptr<IdleSweep> sweep)
    : socket_(std::move(socket)),
      lastActivity_(std::chrono::steady_clock::now()),
      peer_(std::move(peer)),
      ctx_(ctx),
      tally_(std::move(tally)),
      sweep_(std::move(sweep)) {}

TcpConnection::~TcpConnection() {
  if (sweep_) sweep_->Leave(*this);
}

void TcpConnection::Start() {
  std::error_code ignored;
  // Texts are small and answered one by one; sending each at once keeps two texts of the
  // server from arriving as one read at the workstation.
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // The rest of a long command is read at once, and must never block the service thread.
  socket_.non_blocking(true, ignored);
  if (sweep_) sweep_->Join(*this);
  Read();
}

// The reactor reads as soon as the socket is readable (or at once, when the last read may have
// left bytes), and the handler follows; a full read comes in turn with the other events.
void TcpConnection::Read() {
  socket_.async_read_some(
      asio::buffer(ownBuffer_),
      [self = shared_from_this()](const std::error_code& ec, std::size_t length) {
        self->OnRead(ec, length);
      });
}

void TcpConnection::OnRead(const std::error_code& ec, std::size_t length) {
  if (ended_) return;
  if (ec) return End(ConnectionEnd::kClosedByPeer);  // end of stream included
  lastActivity_ = std::chrono::steady_clock::now();
  heardFrom_ = true;
  ctx_.registry.Heard(peer_.addr);
  Dispatch(length < ownBuffer_.size() ? std::string_view(ownBuffer_.data(), length)
                                      : TakeRest(length));
  if (!ended_) Read();
}

// A read that filled the connection's own buffer: what else the socket holds now joins it in
// the thread's buffer, as one larger read would have returned it. An error or the end of the
// stream shows at the next read.
std::string_view TcpConnection::TakeRest(std::size_t length) {
  const std::span<char> buffer = ThreadReadBuffer();
  std::memcpy(buffer.data(), ownBuffer_.data(), length);
  std::error_code ignored;
  const std::size_t more =
      socket_.read_some(asio::buffer(buffer.data() + length, buffer.size() - length), ignored);
  return {buffer.data(), length + more};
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
  pendingBytes_ += static_cast<std::uint32_t>(bytes.size());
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
  pendingBytes_ -= static_cast<std::uint32_t>(writing_.size());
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

// Busy connections cost nothing here: activity only stamps the time, which the sweep reads.
void TcpConnection::CheckIdle(std::chrono::steady_clock::time_point now,
                              std::chrono::milliseconds firstCommandTimeout,
                              std::chrono::seconds idleTimeout) {
  if (ended_) return;
  const auto idle = now - lastActivity_;
  if (!heardFrom_ && idle >= firstCommandTimeout) return End(ConnectionEnd::kSilentAtStart);
  if (heardFrom_ && idle >= idleTimeout) End(ConnectionEnd::kIdle);
}

void TcpConnection::End(ConnectionEnd reason, bool deferRegistry) {
  if (ended_) return;
  ended_ = true;
  endReason_ = reason;
  std::error_code ignored;
  if (sweep_) sweep_->Leave(*this);
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  if (tally_) tally_->Remove(peer_.addr);
  if (!deferRegistry) return TellRegistry();
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->TellRegistry(); });
}

void TcpConnection::TellRegistry() { ctx_.registry.LockedDisConnection(peer_); }

}  // namespace kv
