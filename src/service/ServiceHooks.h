// What the protocol handlers ask of the service around them: page reloads, datagrams, and
// refusals and turned-away requests for the history. (The refresh scan keeps its own schedule: no
// message pauses it.) The service implements it; tests record the calls.
#pragma once

#include <string>
#include <string_view>

#include "history/HistoryEvent.h"

namespace kv {

class ServiceHooks {
 public:
  virtual ~ServiceHooks() = default;
  // Reload the page of the pool being shown (after a registry change).
  virtual void ReloadPage() = 0;
  // Sends one datagram (GBK text, sent as UTF-8) from the UDP listener's socket.
  virtual void SendDatagram(const std::string& ip, int port, std::string_view gbkText) = 0;
  // A connect command was refused (for the usage history); texts GBK.
  virtual void ConnectRefused(RefusalReason /*why*/, std::string_view /*poolId*/,
                              std::string_view /*code*/, std::string_view /*ip*/,
                              std::string_view /*mac*/) {}
  // A request of a workstation for a product was turned away: every pool that would offer it
  // was full (TurnedAway.h). `poolId`: the first of those pools; texts GBK.
  virtual void RequestTurnedAway(std::string_view /*poolId*/, std::string_view /*code*/,
                                 std::string_view /*computer*/, std::string_view /*ip*/,
                                 std::string_view /*mac*/) {}
};

}  // namespace kv
