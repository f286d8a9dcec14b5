#include "service/TcpCommands.h"

#include <exception>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include "core/ConfigSnapshot.h"
#include "core/ConfigStore.h"
#include "core/PasswordHash.h"
#include "core/TextUtil.h"
#include "core/WireWords.h"
#include "model/ClientRegistry.h"
#include "model/PoolInventory.h"
#include "model/SeatCount.h"
#include "service/ComputerName.h"
#include "service/Handlers.h"
#include "service/MessageParser.h"
#include "service/OfferList.h"
#include "service/ServiceHooks.h"

namespace kv {

namespace {

// Pool ids in the inventory may carry blanks; an id taken from a message never
// does. A draining pool (gone from the pool file, seats still held) is no longer
// one a workstation can name.
bool HasPoolId(const PoolRecord& pool, std::string_view poolId) {
  return !pool.draining && Trim(pool.PoolId) == poolId;
}

// The product a connect for (code, pool) takes a seat of: the first of the
// first pool of that id that has it; draining products are none.
const ProductRecord* ConnectTarget(const ServerContext& ctx, std::string_view code,
                                   std::string_view poolId) {
  for (const auto& entry : ctx.pools.PoolList) {
    const PoolRecord* pool = entry.object.get();
    if (pool == nullptr || !HasPoolId(*pool, poolId)) continue;
    const ProductRecord* product = pool->ProductList.Find(code);
    if (product == nullptr || product->draining) continue;
    return product;
  }
  return nullptr;
}

// With [Seats] Enforce=1, a workstation not yet connected to the product is
// refused once its connected list reaches the node count. One already in it
// never is: its old link may still await the scan.
bool BeyondNodeCount(const ServerContext& ctx, const ConfigSnapshot& config, std::string_view code,
                     std::string_view poolId, std::string_view peerAddr) {
  if (!config.Seats().enforce) return false;
  const ProductRecord* product = ConnectTarget(ctx, code, poolId);
  if (product == nullptr || product->SeatList.Contains(peerAddr)) return false;
  return SeatCount{.inUse = product->SeatList.Count(), .nodes = NodeCount(product->Nodes)}.Full();
}

// Whether the password check of `source` may run: a wrong guess against a
// stored hash costs a slow hash, so each source has a budget of them; beyond it
// the command is dropped unanswered.
std::optional<bool> CheckPassword(ServerContext& ctx, const ConfigSnapshot& config,
                                  const std::string& source, std::string_view poolId,
                                  std::string_view password) {
  if (!IsPasswordHash(config.ServerPassword(poolId))) {
    return IsPasswordAccepted(config, poolId, password);
  }
  SourceBudget& budget = ctx.budgets.passwordChecks;
  const TimePoint now = ctx.budgets.Now();
  if (!budget.Admit(source, now)) return std::nullopt;
  const bool accepted = IsPasswordAccepted(config, poolId, password);
  if (!accepted) budget.Charge(source, 1, now);
  return accepted;
}

// Why the connect decision said no (it is taken again only for a refusal).
RefusalReason WhyRefused(const ServerContext& ctx, const ConfigSnapshot& config,
                         std::string_view code, std::string_view poolId, std::string_view mac) {
  bool poolFound = false;
  bool productFound = false;
  for (const auto& entry : ctx.pools.PoolList) {
    const PoolRecord* pool = entry.object.get();
    if (pool == nullptr || !HasPoolId(*pool, poolId)) continue;
    poolFound = true;
    const ProductRecord* product = pool->ProductList.Find(code);
    productFound = productFound || (product != nullptr && !product->draining);
  }
  if (!poolFound) return RefusalReason::kUnknownPool;
  if (!config.IsMacAllowed(poolId, mac)) return RefusalReason::kMacNotAllowed;
  if (!productFound) return RefusalReason::kUnknownProduct;
  return RefusalReason::kNotRequested;
}

// Hands a parsed command to its handler. Only the commands that read settings
// take a snapshot: without a watch on cfg.ini, a snapshot looks at the file.
struct TcpDispatch {
  ServerContext& ctx;
  const std::shared_ptr<Connection>& connection;
  std::size_t textBytes;

  std::string operator()(std::monostate) const { return {}; }
  std::string operator()(const ConnectMessage& message) const {
    return HandleConnect(ctx, ctx.config.Snapshot(), connection, message);
  }
  std::string operator()(const ReleaseMessage& message) const {
    HandleRelease(ctx, connection, message);
    return {};
  }
  std::string operator()(const LinkTestMessage& message) const {
    return HandleLinkTest(ctx, *connection, message);
  }
  std::string operator()(const PasswordMessage& message) const {
    return HandlePasswordCheck(ctx, ctx.config.Snapshot(), *connection, message);
  }
  std::string operator()(const ExitMessage& message) const {
    HandleExit(ctx, connection->Peer().addr, message);
    return {};
  }
  std::string operator()(OfferRequest& request) const {
    // Beyond its source's budget a request is dropped.
    if (!ctx.budgets.discovery.Admit(connection->Peer().addr, ctx.budgets.Now())) return {};
    return HandleOfferRequest(ctx, ctx.config.Snapshot(), *connection, request, textBytes);
  }
  std::string operator()(const VersionMessage&) const { return HandleVersion(); }
};

}  // namespace

// The password goes first: a wrong one is reported as such even when the MAC is
// refused too.
std::string HandleConnect(ServerContext& ctx, const ConfigSnapshot& config,
                          const std::shared_ptr<Connection>& sender,
                          const ConnectMessage& message) {
  const std::string& peerAddr = sender->Peer().addr;
  const std::optional<bool> accepted =
      CheckPassword(ctx, config, peerAddr, message.poolId, message.password);
  if (!accepted) return {};
  std::string reply;
  if (!*accepted) {
    reply.assign("50").append(message.poolId);
    ctx.hooks.ConnectRefused(RefusalReason::kWrongPassword, message.poolId, message.code, peerAddr,
                             message.mac);
  } else if (CheckConnectRequest(ctx, config, message.code, message.poolId, peerAddr,
                                 message.mac) != 0) {
    reply = std::string(wire::kConnectRefused);
    ctx.hooks.ConnectRefused(WhyRefused(ctx, config, message.code, message.poolId, message.mac),
                             message.poolId, message.code, peerAddr, message.mac);
  } else if (BeyondNodeCount(ctx, config, message.code, message.poolId, peerAddr)) {
    reply = std::string(wire::kConnectRefused);
    ctx.hooks.ConnectRefused(RefusalReason::kNoFreeSeat, message.poolId, message.code, peerAddr,
                             message.mac);
  } else {
    WriteReplyInfo(ctx, 0, message.code, message.poolId, reply);
    ctx.registry.ConfirmSeat(sender, peerAddr, message.code, message.poolId);
  }
  ctx.hooks.ReloadPage();
  return reply;
}

void HandleRelease(ServerContext& ctx, const std::shared_ptr<Connection>& sender,
                   const ReleaseMessage& message) {
  ctx.registry.ReleaseClaims(sender->Peer().addr, std::span(&message.claim, 1), 1, sender.get());
}

std::string HandleLinkTest(ServerContext& ctx, const Connection& sender,
                           const LinkTestMessage& message) {
  switch (message.kind) {
    case LinkTestMessage::Kind::kLinkTest:
      return std::string(wire::kLinkTestReply);
    case LinkTestMessage::Kind::kProbeAnswer:
      ctx.registry.MarkOnline(sender.Peer());
      return {};
    case LinkTestMessage::Kind::kOther:
      return {};
  }
  return {};
}

std::string HandlePasswordCheck(ServerContext& ctx, const ConfigSnapshot& config,
                                const Connection& sender, const PasswordMessage& message) {
  const std::optional<bool> accepted =
      CheckPassword(ctx, config, sender.Peer().addr, message.poolId, message.password);
  if (!accepted) return {};
  return std::string(*accepted ? "51" : "50").append(message.poolId);
}

std::string HandleOfferRequest(ServerContext& ctx, const ConfigSnapshot& config,
                               const Connection& sender, OfferRequest& request,
                               std::size_t requestBytes) {
  const bool connectS = request.keyword == wire::kConnectKeyword;
  const std::string& peerAddr = sender.Peer().addr;
  std::string reply;
  // A connection request is answered with a word: its offer list is only
  // weighed, never written.
  if (!connectS) {
    reply.reserve(kOfferReplyReserve);
    reply += 'R';
    AppendOfferReplyHeader(ctx, reply);
  }
  std::vector<FullProduct> full;
  const std::size_t offered = connectS ? OfferLength(ctx, config, request, &full)
                                       : AppendOffer(ctx, config, request, reply, &full);
  ctx.budgets.discovery.Charge(peerAddr, DiscoveryCost(requestBytes, offered), ctx.budgets.Now());
  if (offered == 0) return {};
  NoteTurnedAway(ctx, request, peerAddr, full);
  if (connectS) {
    reply = std::string(wire::kRequestAccepted);
    // Hints reach a waiting workstation as datagrams on the server's own TCP
    // port number.
    // The name is shown as the workstation's discovery datagram carried it, where the link
    // lost characters of it; the reply does not depend on it.
    ctx.registry.AddRequests(
        config, ctx.datagramNames.NameFor(peerAddr, KeptWorkstationName(request.computerName)),
        peerAddr, request.mac, request.productCodes, ctx.AppTcpPort, "");
  }
  ctx.hooks.ReloadPage();
  return reply;
}

std::string HandleVersion() { return std::string(wire::kVersionReply); }

std::string HandleTcpCommand(ServerContext& ctx, const std::shared_ptr<Connection>& connection,
                             std::string_view text) {
  if (text.empty() || !connection) return {};
  try {
    TcpMessage message = ParseTcpMessage(text);
    return std::visit(TcpDispatch{ctx, connection, text.size()}, message);
  } catch (const std::exception&) {
    // A command that fails ends silently: what the registry did stays, nothing
    // is written.
    return {};
  }
}

bool IsPasswordAccepted(const ConfigSnapshot& config, std::string_view poolId,
                        std::string_view password) {
  return VerifyPassword(config.ServerPassword(poolId), password);
}

int CheckConnectRequest(const ServerContext& ctx, const ConfigSnapshot& config,
                        std::string_view productCode, std::string_view poolId,
                        std::string_view peerAddr, std::string_view mac) {
  if (!config.IsMacAllowed(poolId, mac)) return 1;
  const ProductRecord* product = ConnectTarget(ctx, productCode, poolId);
  if (product == nullptr) return 1;
  // Only a workstation that asked with "ConnectS" (and was not swept since) may
  // connect.
  const bool known =
      product->PendingList.Contains(peerAddr) || product->SeatList.Contains(peerAddr);
  return known ? 0 : 1;
}

void WriteReplyInfo(const ServerContext& ctx, int ptype, std::string_view productId,
                    std::string_view poolId, std::string& produceInfo) {
  if (ptype != 0) return;
  produceInfo.assign(1, '0');
  for (const auto& entry : ctx.pools.PoolList) {
    const PoolRecord* pool = entry.object.get();
    if (pool == nullptr || !HasPoolId(*pool, poolId)) continue;
    if (const ProductRecord* product = FindProduct(*pool, productId)) {
      produceInfo += kFieldSeparator;
      produceInfo += product->InfoText;
    }
  }
}

}  // namespace kv
