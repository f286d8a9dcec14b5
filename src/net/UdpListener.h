// The UDP listener: bound to every local address at the configured port, it hands each datagram
// (UTF-8 on the wire, GBK inside) to its handler and sends the reply back to the sender.
// It also sends the datagrams of server hints. Opened once at start-up and never closed before
// the service ends. Runs on the service thread.
//
// Each wakeup handles the datagram that woke it and then those already waiting, up to a bound,
// without going back to the event loop for each one.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Status.h"
#include "net/Utf8Encoder.h"

namespace kv {

class UdpListener {
 public:
  // One datagram's GBK text and its sender; returns the GBK reply to the sender, if any. The
  // service's HandleUdpDatagram.
  using Handler = std::function<std::optional<std::string>(
      std::string_view gbkText, const std::string& senderIp, int senderPort)>;

  UdpListener(asio::io_context& io, Handler handler);
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  // Binds 0.0.0.0:`port` (0: a port of the system's choice) and starts receiving.
  Status Open(int port);
  // One datagram with `gbkText` in UTF-8. Fails silently: datagrams are never acknowledged.
  void SendDatagram(const std::string& ip, int port, std::string_view gbkText);
  // The port bound, 0 while not open. Safe from any thread.
  int BoundPort() const { return boundPort_.load(); }

 private:
  // Datagrams handled per wakeup at most, so that TCP and timers get their turn.
  static constexpr int kMaxDatagramsPerWakeup = 32;

  void Receive();
  void OnReceive(const std::error_code& ec, std::size_t length);
  void Handle(std::size_t length);
  const std::string& SenderText();
  void SendTo(const asio::ip::udp::endpoint& to, std::string_view gbkText);

  Handler handler_;
  asio::ip::udp::socket socket_;
  asio::ip::udp::endpoint sender_;
  std::vector<char> buffer_;  // one datagram, up to the largest UDP payload
  // The text of the last sender's address: a workstation's datagrams come in runs.
  asio::ip::address lastSender_;
  std::string lastSenderText_;
  Utf8Encoder encoder_;
  std::string sendBytes_;  // the datagram being sent, kept for its capacity
  std::atomic<int> boundPort_{0};
};

}  // namespace kv
