// What the TCP transport hands on: that a workstation was heard, the text of each read and the
// end of each connection. The transport knows nothing of what the texts mean; the service
// implements this (TcpMessageHandler) and answers. Service thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/Connection.h"

namespace kv {

class TcpHandler {
 public:
  virtual ~TcpHandler() = default;
  // A read from `peer` arrived; called before its text is handed on.
  virtual void Heard(const PeerId& peer) = 0;
  // One read of `connection` as GBK text. Returns the GBK reply to write, empty for none.
  virtual std::string Received(const std::shared_ptr<Connection>& connection,
                               std::string_view gbkText) = 0;
  // The connection ended; told once per connection.
  virtual void Ended(const PeerId& peer) = 0;
};

}  // namespace kv
