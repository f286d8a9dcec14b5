// The UDP discovery and notification protocol, and the server hint. HandleUdpDatagram parses a
// datagram once (MessageParser.h) and hands it to its handler (Handlers.h). No socket I/O here:
// the listener converts a datagram from UTF-8 to GBK and sends back what is returned; hints go
// out through ServiceHooks::SendDatagram and the registry's connections.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/ServerContext.h"

namespace kv {

// `text` is the GBK form of one datagram from senderIp:senderPort. Returns the GBK reply to the
// sender, if any.
std::optional<std::string> HandleUdpDatagram(ServerContext& ctx, std::string_view text,
                                             const std::string& senderIp, int senderPort);

// The server hint as a request text "{" hint text \001 pool id "}" (GBK), parsed by
// ParseHintRequest, for callers that hold such a text.
void HandleHintRequest(ServerContext& ctx, std::string_view request);

}  // namespace kv
