// What the protocol handlers ask of the service around them: page reloads, the refresh timers,
// and datagrams. The service implements it; tests record the calls.
#pragma once

#include <string>
#include <string_view>

namespace kv {

enum class ConnectRefusal {
  kWrongPassword,
  kMacNotAllowed,
  kUnknownPool,
  kUnknownProduct,
  kNotRequested
};

class ServiceHooks {
 public:
  virtual ~ServiceHooks() = default;
  // Reload the page of the pool being shown (after a registry change).
  virtual void LoadCurPageInfo() = 0;
  virtual void StopRefreshTimer() = 0;
  virtual void StartRefreshTimer() = 0;
  virtual void StopTimer1() = 0;
  virtual void StartTimer1() = 0;
  // Sends one datagram (GBK text, sent as UTF-8) from the UDP listener's socket.
  virtual void SendDatagram(const std::string& ip, int port, std::string_view gbkText) = 0;
  // A connect command was refused (for the usage history); texts GBK.
  virtual void ConnectRefused(ConnectRefusal /*why*/, std::string_view /*lockId*/,
                              std::string_view /*code*/, std::string_view /*ip*/,
                              std::string_view /*mac*/) {}
};

}  // namespace kv
