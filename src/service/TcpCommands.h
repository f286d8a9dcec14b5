// The TCP command protocol: one text per read, its first character selecting the command.
// HandleTcpCommand parses the text once (MessageParser.h) and hands the command to its
// handler (Handlers.h); no socket I/O here: the listener converts the link's bytes to GBK and
// writes the reply returned (nothing when it is empty).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/Connection.h"
#include "service/Messages.h"
#include "service/ServerContext.h"

namespace kv {

class ConfigSnapshot;

// `text` is the GBK form of one read of `connection`. Returns the GBK reply, empty for none.
std::string HandleTcpCommand(ServerContext& ctx, const std::shared_ptr<Connection>& connection,
                             std::string_view text);

// The password rule: the pool's stored password is empty, or `password` matches it.
bool IsPasswordAccepted(const ConfigSnapshot& config, std::string_view poolId,
                        std::string_view password);

// The connect decision: 0 granted, 1 refused.
int CheckConnectRequest(const ServerContext& ctx, const ConfigSnapshot& config,
                        std::string_view productCode, std::string_view poolId,
                        std::string_view peerAddr, std::string_view mac);

// With ptype 0 sets `produceInfo` to "0" followed by \001 and the product information text of
// every pool with that id that has the product; other ptypes leave it alone.
void WriteReplyInfo(const ServerContext& ctx, int ptype, std::string_view productId,
                    std::string_view poolId, std::string& produceInfo);

// Builds the offer list and rewrites `productCodes` to the codes offered (once per entry). A
// code repeated in the request (letter case ignored) is answered once, at its first place, so
// the reply is never longer than the reply to the distinct codes.
void BuildOfferList(const ServerContext& ctx, const ConfigSnapshot& config,
                    std::string_view peerAddr, std::string_view mac, ProductCodes& productCodes,
                    bool test, std::string_view excludedPools, std::string& offerList);

// Appends "[QXCBroadCast\001" computer name \001 TCP port \001 UDP port "]" to `out`.
void AppendOfferReplyHeader(const ServerContext& ctx, std::string& out);

}  // namespace kv
