#include "net/UdpListener.h"

#include <asio/error.hpp>
#include <asio/ip/address_v4.hpp>
#include <exception>
#include <optional>
#include <utility>

#include "core/TextCodec.h"

namespace kv {

namespace {
constexpr std::size_t kMaxDatagramBytes = 64 * 1024;
}

UdpListener::UdpListener(asio::io_context& io, Handler handler)
    : handler_(std::move(handler)), socket_(io), buffer_(kMaxDatagramBytes) {}

Status UdpListener::Open(int port) {
  std::error_code ec;
  const asio::ip::udp::endpoint local(asio::ip::address_v4::any(),
                                      static_cast<unsigned short>(port));
  socket_.open(local.protocol(), ec);
  // Sends never wait: a datagram that finds the send buffer full is simply lost.
  if (!ec) socket_.non_blocking(true, ec);
  if (!ec) socket_.bind(local, ec);
  if (ec) {
    std::error_code ignored;
    socket_.close(ignored);
    return Status::Error(
        ec == asio::error::access_denied ? ErrorCode::kPortDenied : ErrorCode::kUnknown,
        "UDP port " + std::to_string(port) + ": " + ec.message());
  }
  boundPort_ = socket_.local_endpoint(ec).port();
  Receive();
  return {};
}

void UdpListener::Receive() {
  socket_.async_receive_from(
      asio::buffer(buffer_), sender_,
      [this](const std::error_code& ec, std::size_t length) { OnReceive(ec, length); });
}

void UdpListener::OnReceive(const std::error_code& ec, std::size_t length) {
  if (ec == asio::error::operation_aborted) return;
  if (!ec) Handle(length);
  // The socket does not block: a receive without a waiting datagram fails at once, and so does
  // one that reports an error of an earlier send; the event loop takes over from there.
  for (int i = 1; i < kMaxDatagramsPerWakeup && socket_.is_open(); ++i) {
    std::error_code next;
    const std::size_t received = socket_.receive_from(asio::buffer(buffer_), sender_, 0, next);
    if (next) break;
    Handle(received);
  }
  if (socket_.is_open()) Receive();
}

void UdpListener::Handle(std::size_t length) {
  if (length == 0) return;
  const std::string text = Utf8ToGbk(std::string_view(buffer_.data(), length));
  try {
    const std::optional<std::string> reply = handler_(text, SenderText(), sender_.port());
    if (reply) SendTo(sender_, *reply);
  } catch (const std::exception&) {
    // A datagram whose handling fails is dropped; the listener goes on.
  }
}

const std::string& UdpListener::SenderText() {
  const asio::ip::address& address = sender_.address();
  if (!address.is_v4()) {
    lastSenderText_ = address.to_string();
  } else if (lastSenderText_.empty() || address != lastSender_) {
    // Dotted decimal, as to_string writes it, without a trip through the C library's printf.
    lastSenderText_.clear();
    for (const unsigned char part : address.to_v4().to_bytes()) {
      if (!lastSenderText_.empty()) lastSenderText_ += '.';
      lastSenderText_ += std::to_string(part);
    }
  }
  lastSender_ = address;
  return lastSenderText_;
}

void UdpListener::SendDatagram(const std::string& ip, int port, std::string_view gbkText) {
  std::error_code ec;
  const asio::ip::address_v4 address = asio::ip::make_address_v4(ip, ec);
  if (ec || port <= 0 || port > 0xFFFF) return;
  SendTo(asio::ip::udp::endpoint(address, static_cast<unsigned short>(port)), gbkText);
}

void UdpListener::SendTo(const asio::ip::udp::endpoint& to, std::string_view gbkText) {
  if (!socket_.is_open()) return;
  encoder_.Convert(gbkText, sendBytes_);
  std::error_code ignored;
  socket_.send_to(asio::buffer(sendBytes_), to, 0, ignored);
}

}  // namespace kv
