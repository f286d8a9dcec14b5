#include "net/TcpConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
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

// Readable, and the peer's end of sending: edge-triggered, so each is told once.
constexpr std::uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP | EPOLLET;

}  // namespace

TcpConnection::TcpConnection(int fd, PeerId peer, ServerContext& ctx, TcpPoller& poller,
                             std::shared_ptr<HostTally> tally, std::shared_ptr<IdleSweep> sweep)
    : lastActivity_(std::chrono::steady_clock::now()),
      peer_(std::move(peer)),
      ctx_(ctx),
      poller_(poller),
      tally_(std::move(tally)),
      sweep_(std::move(sweep)),
      fd_(fd) {}

TcpConnection::~TcpConnection() {
  CloseSocket();
  if (sweep_) sweep_->Leave(*this);
}

void TcpConnection::Start() {
  // Texts are small and answered one by one; sending each at once keeps two texts of the
  // server from arriving as one read at the workstation.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  self_ = shared_from_this();
  if (!poller_.Add(fd_, kReadEvents, *this)) return End(ConnectionEnd::kClosedByPeer);
  if (sweep_) sweep_->Join(*this);
}

void TcpConnection::OnPollEvents(std::uint32_t events) {
  if (ended_) return;
  if ((events & EPOLLOUT) != 0 && !writing_.empty()) Flush();
  if (ended_) return;
  constexpr std::uint32_t kEnding = EPOLLRDHUP | EPOLLHUP | EPOLLERR;
  if ((events & (EPOLLIN | kEnding)) != 0) ReadOnce((events & kEnding) != 0);
}

// `peerEnding`: the peer's end or an error came with this event, after the bytes before it;
// the read after those bytes meets it.
void TcpConnection::ReadOnce(bool peerEnding) {
  const ssize_t length = ::recv(fd_, ownBuffer_.data(), ownBuffer_.size(), 0);
  if (length == 0) return End(ConnectionEnd::kClosedByPeer);
  if (length < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (errno == EINTR) return poller_.Again(shared_from_this());
    return End(ConnectionEnd::kClosedByPeer);
  }
  const auto read = static_cast<std::size_t>(length);
  bool full = false;
  const std::string_view bytes =
      read < ownBuffer_.size() ? std::string_view(ownBuffer_.data(), read) : TakeRest(read, full);
  lastActivity_ = std::chrono::steady_clock::now();
  heardFrom_ = true;
  ctx_.registry.Heard(peer_.addr);
  Dispatch(bytes);
  if (!ended_ && (full || peerEnding)) poller_.Again(shared_from_this());
}

// A read that filled the connection's own buffer: what else the socket holds now joins it in
// the thread's buffer, as one larger read would have returned it. `full`: that buffer is full
// too, and more may wait. An error or the end of the stream shows at the next read.
std::string_view TcpConnection::TakeRest(std::size_t length, bool& full) {
  const std::span<char> buffer = ThreadReadBuffer();
  std::memcpy(buffer.data(), ownBuffer_.data(), length);
  const ssize_t more = ::recv(fd_, buffer.data() + length, buffer.size() - length, 0);
  const std::size_t total = length + (more > 0 ? static_cast<std::size_t>(more) : 0);
  full = total == buffer.size();
  return {buffer.data(), total};
}

void TcpConnection::Dispatch(std::string_view bytes) {
  // Commands are ASCII as a rule, and ASCII is its own GBK form.
  std::string converted;
  const std::string_view text = IsAscii(bytes) ? bytes : (converted = TcpBytesToGbk(bytes));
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
  if (!writing_.empty()) {
    pendingBytes_ += static_cast<std::uint32_t>(bytes.size());
    waiting_.push_back(std::move(bytes));
    return;
  }
  std::size_t sent = 0;
  if (!SendSome(bytes, sent)) return End(ConnectionEnd::kWriteFailed, true);
  if (sent == bytes.size()) {
    lastActivity_ = std::chrono::steady_clock::now();
    return;
  }
  bytes.erase(0, sent);
  pendingBytes_ = static_cast<std::uint32_t>(bytes.size());
  writing_ = std::move(bytes);
  WatchWritable();
}

bool TcpConnection::SendSome(std::string_view bytes, std::size_t& sent) {
  sent = 0;
  while (sent < bytes.size()) {
    const ssize_t length = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (length >= 0) {
      sent += static_cast<std::size_t>(length);
      continue;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

// The socket takes bytes again: the queue goes out in order until it is empty or the socket
// is full once more.
void TcpConnection::Flush() {
  while (!writing_.empty()) {
    std::size_t sent = 0;
    if (!SendSome(writing_, sent)) {
      std::string().swap(writing_);
      std::vector<std::string>().swap(waiting_);
      waitingHead_ = 0;
      pendingBytes_ = 0;
      return End(ConnectionEnd::kWriteFailed);
    }
    pendingBytes_ -= static_cast<std::uint32_t>(sent);
    if (sent < writing_.size()) {
      writing_.erase(0, sent);
      return;
    }
    lastActivity_ = std::chrono::steady_clock::now();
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
  }
}

// Writability is watched from the first write the socket could not take on; until then an
// event would only say what is always true.
void TcpConnection::WatchWritable() {
  if (watchingWritable_) return;
  watchingWritable_ = true;
  if (!poller_.Modify(fd_, kReadEvents | EPOLLOUT, *this)) End(ConnectionEnd::kWriteFailed, true);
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
  if (sweep_) sweep_->Leave(*this);
  CloseSocket();
  if (tally_) tally_->Remove(peer_.addr);
  // An event of this round may still name the connection.
  poller_.Retire(self_);
  std::shared_ptr<TcpConnection> self = std::move(self_);
  if (!deferRegistry) return TellRegistry();
  asio::post(poller_.Io(), [self = std::move(self)] { self->TellRegistry(); });
}

void TcpConnection::Abandon() {
  if (ended_) return;
  ended_ = true;
  endReason_ = ConnectionEnd::kServiceStopped;
  if (sweep_) sweep_->Leave(*this);
  CloseSocket();
  if (tally_) tally_->Remove(peer_.addr);
  const std::shared_ptr<TcpConnection> last = std::move(self_);
}

// Closing also takes the socket out of the poller's set: no other descriptor shares it.
void TcpConnection::CloseSocket() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

void TcpConnection::TellRegistry() { ctx_.registry.LockedDisConnection(peer_); }

}  // namespace kv
