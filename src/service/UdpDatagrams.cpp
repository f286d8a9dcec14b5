#include "service/UdpDatagrams.h"

#include <exception>
#include <string>

#include "core/ConfigSnapshot.h"
#include "core/ConfigStore.h"
#include "core/WireWords.h"
#include "model/ClientRegistry.h"
#include "service/Handlers.h"
#include "service/MessageParser.h"
#include "service/OfferList.h"
#include "service/ServerHint.h"
#include "service/ServiceHooks.h"
#include "service/TcpCommands.h"
#include "service/TurnedAway.h"

namespace kv {

namespace {

std::optional<std::string> Dispatch(ServerContext& ctx, std::string_view text,
                                    const std::string& senderIp) {
  switch (ClassifyDatagram(text)) {
    case DatagramKind::kDiscovery: {
      // Beyond its source's budget a discovery is dropped unread.
      if (!ctx.budgets.discovery.Admit(senderIp, ctx.budgets.Now())) return std::nullopt;
      OfferRequest request = ParseOfferRequest(text);
      ctx.datagramNames.Remember(senderIp, request.computerName);
      return HandleDiscovery(ctx, ctx.config.Snapshot(), request, senderIp, text.size());
    }
    case DatagramKind::kExit:
      HandleExit(ctx, senderIp, ParseExitDatagram(text));
      return std::nullopt;
    case DatagramKind::kKeepAlive:
      HandleKeepAlive(ctx, senderIp);
      return std::nullopt;
    case DatagramKind::kNone:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// A reply only when some pool offers a requested product, so that a workstation
// hears only from the servers that can serve it. The reply is built in one
// string: the header, then the entries.
std::optional<std::string> HandleDiscovery(ServerContext& ctx, const ConfigSnapshot& config,
                                           OfferRequest& request, const std::string& senderIp,
                                           std::size_t requestBytes) {
  std::string reply;
  reply.reserve(kOfferReplyReserve);
  AppendOfferReplyHeader(ctx, reply);
  std::vector<FullProduct> full;
  const std::size_t offered = AppendOffer(ctx, config, request, reply, &full);
  ctx.budgets.discovery.Charge(senderIp, DiscoveryCost(requestBytes, offered), ctx.budgets.Now());
  if (offered == 0) return std::nullopt;
  NoteTurnedAway(ctx, request, senderIp, full);
  ctx.hooks.ReloadPage();
  return reply;
}

void HandleExit(ServerContext& ctx, const std::string& senderIp, const ExitMessage& message) {
  ctx.registry.ReleaseClaims(senderIp, message.claims, 0, nullptr);
  ctx.hooks.ReloadPage();
}

void HandleKeepAlive(ServerContext& ctx, const std::string& senderIp) {
  ctx.registry.RefreshRequestTime(senderIp);
}

std::optional<std::string> HandleUdpDatagram(ServerContext& ctx, std::string_view text,
                                             const std::string& senderIp, int /*senderPort*/) {
  if (text.empty()) return std::nullopt;
  try {
    return Dispatch(ctx, text, senderIp);
  } catch (const std::exception&) {
    // A datagram whose handling fails is dropped; what the registry did stays.
    return std::nullopt;
  }
}

void HandleHintRequest(ServerContext& ctx, std::string_view request) {
  const HintRequest hint = ParseHintRequest(request);
  SendServerHint(ctx, hint.poolId, hint.text);
}

}  // namespace kv
