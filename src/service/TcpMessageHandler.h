// The service's side of the TCP transport: each read's text goes to HandleTcpCommand,
// a heard host and an ended connection to the registry. Service thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "net/TcpHandler.h"
#include "service/ServerContext.h"

namespace kv {

class TcpMessageHandler final : public TcpHandler {
 public:
  explicit TcpMessageHandler(ServerContext& ctx) : ctx_(ctx) {}

  void Heard(const PeerId& peer) override;
  std::string Received(const std::shared_ptr<Connection>& connection,
                       std::string_view gbkText) override;
  void Ended(const PeerId& peer) override;

 private:
  ServerContext& ctx_;
};

}  // namespace kv
