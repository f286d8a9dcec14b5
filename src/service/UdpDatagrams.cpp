#include "service/UdpDatagrams.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ConfigSnapshot.h"
#include "core/ConfigStore.h"
#include "core/Fields.h"
#include "core/WireWords.h"
#include "model/ClientRegistry.h"
#include "model/LockInventory.h"
#include "service/OfferList.h"
#include "service/ServerHint.h"
#include "service/ServiceHooks.h"
#include "service/TcpCommands.h"

namespace kv {

namespace {

// Discovery: a reply only when some pool offers a requested product, so that a workstation
// hears only from the servers that can serve it.
// Beyond its source's budget a discovery is dropped unread.
std::optional<std::string> Discovery(ServerContext& ctx, std::string_view text,
                                     const std::string& senderIp) {
  SourceBudget& budget = ctx.budgets.discovery;
  const TimePoint now = ctx.budgets.Now();
  if (!budget.Admit(senderIp, now)) return std::nullopt;
  OfferRequest request = ReadOfferRequest(text);
  // The reply is built in one string: the header, then the entries.
  std::string reply;
  reply.reserve(kOfferReplyReserve);
  AppendOfferReplyHeader(ctx, reply);
  const std::size_t offered = AppendOffer(ctx, ctx.config.Snapshot(), request, reply);
  budget.Charge(senderIp, DiscoveryCost(text.size(), offered), now);
  if (offered == 0) return std::nullopt;
  ctx.hooks.LoadCurPageInfo();
  return reply;
}

// "CEXIT" \001 claim groups: the sender gives up its pending requests. Anyone can send this with
// any source address, so it never ends a seat held over a live connection (see DelClientInfo).
void Exit(ServerContext& ctx, std::string_view claimGroups, const std::string& senderIp) {
  ctx.registry.DelClientInfo(senderIp, std::string(claimGroups), 0, nullptr);
  ctx.hooks.LoadCurPageInfo();
}

std::optional<std::string> Dispatch(ServerContext& ctx, std::string_view text,
                                    const std::string& senderIp) {
  int position = 1;
  const std::string keyword = NextField(text, kFieldSeparator, position);
  if (keyword == wire::kDiscoveryKeyword || keyword == wire::kTestKeyword ||
      keyword == wire::kCheckKeyword) {
    return Discovery(ctx, text, senderIp);
  }
  if (keyword == wire::kExitKeyword) {
    Exit(ctx, RestOfText(text, position), senderIp);
  } else if (keyword == wire::kRefreshDatagram) {
    ctx.registry.RefreshRequestTime(senderIp);
  }
  // Connection requests ("ConnectS") come over TCP only.
  return std::nullopt;
}

}  // namespace

std::optional<std::string> UDPServerUDPRead(ServerContext& ctx, std::string_view text,
                                            const std::string& senderIp, int /*senderPort*/) {
  if (text.empty()) return std::nullopt;
  try {
    return Dispatch(ctx, text, senderIp);
  } catch (const std::exception&) {
    // A datagram whose handling fails is dropped; what the registry did stays.
    return std::nullopt;
  }
}

void WMSERVERHINT(ServerContext& ctx, std::string_view request) {
  int position = 2;
  const std::string hint = NextField(request, kFieldSeparator, position);
  const std::string lockId = NextField(request, '}', position);
  SendServerHint(ctx, lockId, hint);
}

}  // namespace kv
