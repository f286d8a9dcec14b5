/*
 * Forwards the TCP transport's three events: a heard peer refreshes the registry by its address,
 * each read goes to HandleTcpCommand, and an ended connection goes to the registry.
 */
#include "service/TcpMessageHandler.h"

#include "model/ClientRegistry.h"
#include "service/TcpCommands.h"

namespace kv {

void TcpMessageHandler::Heard(const PeerId& peer) { ctx_.registry.Heard(peer.addr); }

std::string TcpMessageHandler::Received(const std::shared_ptr<Connection>& connection,
                                        std::string_view gbkText) {
  return HandleTcpCommand(ctx_, connection, gbkText);
}

void TcpMessageHandler::Ended(const PeerId& peer) { ctx_.registry.ConnectionLost(peer); }

}  // namespace kv
