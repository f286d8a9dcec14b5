#include "net/TcpConnection.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <exception>
#include <utility>

#include "core/TextCodec.h"

namespace kv {

namespace {

// Readable, and the peer's end of sending: edge-triggered, so each is told once.
constexpr std::uint32_t kReadEvents = EPOLLIN | EPOLLRDHUP | EPOLLET;

}  // namespace

TcpConnection::TcpConnection(int fd, PeerId peer, Shared& shared, std::uint32_t host)
    : lastActivity_(shared.poller.Now()),
      peer_(std::move(peer)),
      shared_(shared),
      fd_(fd),
      host_(host) {}

// An open connection keeps itself alive, so one that goes has ended or been abandoned: it has
// left the sweep already.
TcpConnection::~TcpConnection() { CloseSocket(); }

// Sent texts leave at once: the socket was accepted from a listener set so (TcpListener).
void TcpConnection::Start() {
  self_ = shared_from_this();
  if (shared_.sweep) shared_.sweep->Join(*this);
  if (!shared_.poller.Add(fd_, kReadEvents, *this)) End(ConnectionEnd::kClosedByPeer);
}

void TcpConnection::OnPollEvents(std::uint32_t events) {
  if (ended_) return;
  if ((events & EPOLLOUT) != 0 && queue_) Flush();
  if (ended_) return;
  constexpr std::uint32_t kEnding = EPOLLRDHUP | EPOLLHUP | EPOLLERR;
  if ((events & (EPOLLIN | kEnding)) != 0) ReadOnce((events & kEnding) != 0);
}

// `peerEnding`: the peer's end or an error came with this event, after the bytes before it.
void TcpConnection::ReadOnce(bool peerEnding) {
  std::vector<char>& buffer = shared_.readBuffer;
  const ssize_t length = ::recv(fd_, buffer.data(), buffer.size(), 0);
  if (length == 0) return End(ConnectionEnd::kClosedByPeer);
  if (length < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (errno == EINTR) return shared_.poller.Again(shared_from_this());
    return End(ConnectionEnd::kClosedByPeer);
  }
  const auto read = static_cast<std::size_t>(length);
  lastActivity_ = shared_.poller.Now();
  heardFrom_ = true;
  shared_.handler.Heard(peer_);
  Dispatch(std::string_view(buffer.data(), read));
  if (ended_) return;
  // A full buffer may have left more in the socket.
  if (read == buffer.size()) return shared_.poller.Again(shared_from_this());
  // The peer's end came after every byte it sent, and this read took them all: a further read
  // would only find the end.
  if (peerEnding) End(ConnectionEnd::kClosedByPeer);
}

void TcpConnection::Dispatch(std::string_view bytes) {
  // Commands are ASCII as a rule, and ASCII is its own GBK form.
  std::string converted;
  const std::string_view text = IsAscii(bytes) ? bytes : (converted = TcpBytesToGbk(bytes));
  if (text.empty()) return;
  try {
    const std::string reply = shared_.handler.Received(shared_from_this(), text);
    if (!reply.empty()) Write(reply);
  } catch (const std::exception&) {
    // A command whose handling fails gets no reply; the connection stays.
  }
}

void TcpConnection::Write(std::string_view gbkText) {
  if (ended_) return;
  // ASCII is its own link form, and is sent as it is. The bytes are used before the next
  // conversion: they are sent or queued as a copy.
  const std::string_view bytes = shared_.encoder.Encode(gbkText);
  if (bytes.empty()) return;
  // Write is called from handlers and registry walks: the registry hears of this end later.
  if ((queue_ ? queue_->bytes : 0) + bytes.size() > kMaxPendingWriteBytes) {
    return End(ConnectionEnd::kOverfull, true);
  }
  if (queue_) {
    queue_->bytes += bytes.size();
    queue_->waiting.emplace_back(bytes);
    return;
  }
  std::size_t sent = 0;
  if (!SendSome(bytes, sent)) return End(ConnectionEnd::kWriteFailed, true);
  if (sent == bytes.size()) {
    lastActivity_ = shared_.poller.Now();
    return;
  }
  queue_ = std::make_unique<WriteQueue>();
  queue_->writing = bytes.substr(sent);
  queue_->bytes = queue_->writing.size();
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

// The socket takes bytes again: the queue goes out in order until it is empty, and is given
// back, or the socket is full once more.
void TcpConnection::Flush() {
  while (queue_) {
    WriteQueue& queue = *queue_;
    std::size_t sent = 0;
    if (!SendSome(queue.writing, sent)) {
      queue_.reset();
      return End(ConnectionEnd::kWriteFailed);
    }
    queue.bytes -= sent;
    if (sent < queue.writing.size()) {
      queue.writing.erase(0, sent);
      return;
    }
    lastActivity_ = shared_.poller.Now();
    if (queue.waiting.empty()) {
      queue_.reset();
      return;
    }
    queue.writing = std::move(queue.waiting.front());
    queue.waiting.pop_front();
  }
}

// Writability is watched from the first write the socket could not take on; until then an
// event would only say what is always true.
void TcpConnection::WatchWritable() {
  if (watchingWritable_) return;
  watchingWritable_ = true;
  if (!shared_.poller.Modify(fd_, kReadEvents | EPOLLOUT, *this))
    End(ConnectionEnd::kWriteFailed, true);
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
  if (!Close(reason)) return;
  std::shared_ptr<TcpConnection> self = std::move(self_);
  // An event of this round may still name the connection.
  shared_.poller.Retire(self);
  if (!deferRegistry) return TellRegistry();
  asio::post(shared_.poller.Io(), [self = std::move(self)] { self->TellRegistry(); });
}

void TcpConnection::Abandon() {
  if (!Close(ConnectionEnd::kServiceStopped)) return;
  const std::shared_ptr<TcpConnection> last = std::move(self_);
}

// What every end does: the sweep and the tally let the connection go and the socket closes.
// False when it had ended already.
bool TcpConnection::Close(ConnectionEnd reason) {
  if (ended_) return false;
  ended_ = true;
  endReason_ = reason;
  if (shared_.sweep) shared_.sweep->Leave(*this);
  CloseSocket();
  if (shared_.tally) shared_.tally->Remove(host_);
  return true;
}

// Closing also takes the socket out of the poller's set, since no other descriptor shares it:
// sockets are close-on-exec, and no program of ours starts another. (A copy held elsewhere would
// keep the registration, and its events would name a freed connection.)
void TcpConnection::CloseSocket() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

void TcpConnection::TellRegistry() { shared_.handler.Ended(peer_); }

}  // namespace kv
