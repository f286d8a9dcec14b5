#include "net/TcpConnection.h"

#include <asio/write.hpp>

#include <exception>
#include <utility>

#include "core/TextCodec.h"
#include "model/ClientRegistry.h"
#include "net/TcpCommands.h"

namespace kv {

TcpConnection::TcpConnection(asio::ip::tcp::socket socket, PeerId peer, ServerContext& ctx)
    : socket_(std::move(socket)),
      idleTimer_(socket_.get_executor()),
      lastActivity_(std::chrono::steady_clock::now()),
      peer_(std::move(peer)),
      ctx_(ctx),
      readBuffer_(kReadBufferBytes) {}

void TcpConnection::Start() {
  std::error_code ignored;
  // Texts are small and answered one by one; sending each at once keeps two texts of the
  // server from arriving as one read at the workstation.
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  WatchIdle(kIdleTimeout);
  Read();
}

void TcpConnection::Read() {
  socket_.async_read_some(asio::buffer(readBuffer_),
                          [self = shared_from_this()](const std::error_code& ec,
                                                      std::size_t length) {
                            self->OnRead(ec, length);
                          });
}

void TcpConnection::OnRead(const std::error_code& ec, std::size_t length) {
  if (ec) return Lost();
  lastActivity_ = std::chrono::steady_clock::now();
  Dispatch(std::string_view(readBuffer_.data(), length));
  if (!closed_) Read();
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
  if (closed_) return;
  std::string bytes = GbkToTcpBytes(gbkText);
  if (bytes.empty()) return;
  if (pendingBytes_ + bytes.size() > kMaxPendingWriteBytes) return Close();
  pendingBytes_ += bytes.size();
  writeQueue_.push_back(std::move(bytes));
  if (writeQueue_.size() == 1) WriteFront();
}

void TcpConnection::WriteFront() {
  asio::async_write(socket_, asio::buffer(writeQueue_.front()),
                    [self = shared_from_this()](const std::error_code& ec, std::size_t) {
                      self->OnWritten(ec);
                    });
}

void TcpConnection::OnWritten(const std::error_code& ec) {
  if (ec) {
    writeQueue_.clear();
    pendingBytes_ = 0;
    return Close();
  }
  lastActivity_ = std::chrono::steady_clock::now();
  pendingBytes_ -= writeQueue_.front().size();
  writeQueue_.pop_front();
  if (!writeQueue_.empty() && !closed_) WriteFront();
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
  if (closed_) return;
  const auto idle = std::chrono::steady_clock::now() - lastActivity_;
  if (idle >= kIdleTimeout) return Close();
  WatchIdle(kIdleTimeout - idle);
}

void TcpConnection::Close() {
  if (closed_) return;
  closed_ = true;
  std::error_code ignored;
  idleTimer_.cancel();
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
}

void TcpConnection::Lost() {
  if (lost_) return;
  lost_ = true;
  Close();
  ctx_.registry.LockedDisConnection(peer_);
}

}  // namespace kv

