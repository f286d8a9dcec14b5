// The handlers of the workstation messages, one per message, named for what the
// message does. Each takes the parsed message (MessageParser.h), who sent it,
// the server around it (the pools, the registry, the budgets) and the
// configuration of its moment, and returns the GBK reply, empty or none for no
// reply. No socket I/O and no wire text here: HandleTcpCommand and
// HandleUdpDatagram parse and call them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "model/Connection.h"
#include "service/Messages.h"
#include "service/ServerContext.h"

namespace kv {

class ConfigSnapshot;

// "0": the connect decision; a granted seat binds the connection.
std::string HandleConnect(ServerContext& ctx, const ConfigSnapshot& config,
                          const std::shared_ptr<Connection>& sender, const ConnectMessage& message);
// "2": gives the seat back and forgets the connection's context.
void HandleRelease(ServerContext& ctx, const std::shared_ptr<Connection>& sender,
                   const ReleaseMessage& message);
// "4": answers a link test; a probe answer marks the connection online.
std::string HandleLinkTest(ServerContext& ctx, const Connection& sender,
                           const LinkTestMessage& message);
// "5": says whether the password opens the pool.
std::string HandlePasswordCheck(ServerContext& ctx, const ConfigSnapshot& config,
                                const Connection& sender, const PasswordMessage& message);
// "R": an offer over TCP; a connection request ("ConnectS") is answered with a
// word and enters the workstation's requests. The sender's discovery budget has
// admitted it; `requestBytes` is the command's length, charged to that budget.
std::string HandleOfferRequest(ServerContext& ctx, const ConfigSnapshot& config,
                               const Connection& sender, OfferRequest& request,
                               std::size_t requestBytes);
// "V": the server's protocol version.
std::string HandleVersion();

// A discovery datagram, admitted by the sender's budget: the offer, when some
// pool offers a requested product.
std::optional<std::string> HandleDiscovery(ServerContext& ctx, const ConfigSnapshot& config,
                                           OfferRequest& request, const std::string& senderIp,
                                           std::size_t requestBytes);
// "CEXIT", by datagram or TCP: the sender gives up its pending requests for the
// claims named. Anyone can send this with any source address, so it never ends
// a seat held over a live connection (see ClientRegistry::ReleaseClaims).
void HandleExit(ServerContext& ctx, const std::string& senderIp, const ExitMessage& message);
// "CLIENTREFRESH": a waiting workstation renews its requests.
void HandleKeepAlive(ServerContext& ctx, const std::string& senderIp);

}  // namespace kv
