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
#include "model/LockInventory.h"
#include "service/ComputerName.h"
#include "service/Handlers.h"
#include "service/MessageParser.h"
#include "service/OfferList.h"
#include "service/ServiceHooks.h"

namespace kv {

namespace {

// Pool ids in the inventory may carry blanks; an id taken from a message never
// does.
bool HasPoolId(const TLockInfo& pool, std::string_view lockId) {
  return Trim(pool.LockId) == lockId;
}

// Whether the password check of `source` may run: a wrong guess against a
// stored hash costs a slow hash, so each source has a budget of them; beyond it
// the command is dropped unanswered.
std::optional<bool> CheckPassword(ServerContext& ctx, const ConfigSnapshot& config,
                                  const std::string& source, std::string_view lockId,
                                  std::string_view password) {
  if (!IsPasswordHash(config.ServerPassword(lockId))) {
    return IsPasswordAccepted(config, lockId, password);
  }
  SourceBudget& budget = ctx.budgets.passwordChecks;
  const TimePoint now = ctx.budgets.Now();
  if (!budget.Admit(source, now)) return std::nullopt;
  const bool accepted = IsPasswordAccepted(config, lockId, password);
  if (!accepted) budget.Charge(source, 1, now);
  return accepted;
}

// Why the connect decision said no (it is taken again only for a refusal).
RefusalReason WhyRefused(const ServerContext& ctx, const ConfigSnapshot& config,
                         std::string_view code, std::string_view lockId, std::string_view mac) {
  bool poolFound = false;
  bool productFound = false;
  for (const auto& entry : ctx.pools.LockInfoList) {
    const TLockInfo* pool = entry.object.get();
    if (pool == nullptr || !HasPoolId(*pool, lockId)) continue;
    poolFound = true;
    productFound = productFound || pool->ProductList.Find(code) != nullptr;
  }
  if (!poolFound) return RefusalReason::kUnknownPool;
  if (!config.IsMacAllowed(lockId, mac)) return RefusalReason::kMacNotAllowed;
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
                                 message.mac) == 0) {
    WriteReplyInfo(ctx, 0, message.code, message.poolId, reply);
    ctx.registry.UpDateClientInfo(sender, peerAddr, message.code, message.poolId);
  } else {
    reply = std::string(wire::kConnectRefused);
    ctx.hooks.ConnectRefused(WhyRefused(ctx, config, message.code, message.poolId, message.mac),
                             message.poolId, message.code, peerAddr, message.mac);
  }
  ctx.hooks.LoadCurPageInfo();
  return reply;
}

void HandleRelease(ServerContext& ctx, const std::shared_ptr<Connection>& sender,
                   const ReleaseMessage& message) {
  ctx.registry.DelClientInfo(sender->Peer().addr, std::span(&message.claim, 1), 1, sender.get());
}

std::string HandleLinkTest(ServerContext& ctx, const Connection& sender,
                           const LinkTestMessage& message) {
  switch (message.kind) {
    case LinkTestMessage::Kind::kLinkTest:
      return std::string(wire::kLinkTestReply);
    case LinkTestMessage::Kind::kProbeAnswer:
      ctx.registry.SetClientOnLine(sender.Peer());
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
  const std::size_t offered =
      connectS ? OfferLength(ctx, config, request) : AppendOffer(ctx, config, request, reply);
  ctx.budgets.discovery.Charge(peerAddr, DiscoveryCost(requestBytes, offered), ctx.budgets.Now());
  if (offered == 0) return {};
  if (connectS) {
    reply = std::string(wire::kRequestAccepted);
    // Hints reach a waiting workstation as datagrams on the server's own TCP
    // port number.
    ctx.registry.AddClientInfo(config, KeptWorkstationName(request.computerName), peerAddr,
                               request.mac, request.productCodes, ctx.AppTcpPort, "");
  }
  ctx.hooks.LoadCurPageInfo();
  return reply;
}

std::string HandleVersion() { return std::string(wire::kVersionReply); }

std::string RtcTcpServerDataReceived(ServerContext& ctx,
                                     const std::shared_ptr<Connection>& connection,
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

bool IsPasswordAccepted(const ConfigSnapshot& config, std::string_view lockId,
                        std::string_view password) {
  return VerifyPassword(config.ServerPassword(lockId), password);
}

int CheckConnectRequest(const ServerContext& ctx, const ConfigSnapshot& config,
                        std::string_view productCode, std::string_view lockId,
                        std::string_view peerAddr, std::string_view mac) {
  if (!config.IsMacAllowed(lockId, mac)) return 1;
  for (const auto& entry : ctx.pools.LockInfoList) {
    const TLockInfo* pool = entry.object.get();
    if (pool == nullptr || !HasPoolId(*pool, lockId)) continue;
    const TProduce* product = pool->ProductList.Find(productCode);
    if (product == nullptr) continue;
    // Only a workstation that asked with "ConnectS" (and was not swept since)
    // may connect.
    const bool known =
        product->RequestList.Contains(peerAddr) || product->LinkedList.Contains(peerAddr);
    return known ? 0 : 1;
  }
  return 1;
}

void WriteReplyInfo(const ServerContext& ctx, int ptype, std::string_view productId,
                    std::string_view lockId, std::string& produceInfo) {
  if (ptype != 0) return;
  produceInfo.assign(1, '0');
  for (const auto& entry : ctx.pools.LockInfoList) {
    const TLockInfo* pool = entry.object.get();
    if (pool == nullptr || !HasPoolId(*pool, lockId)) continue;
    if (const TProduce* product = FindProduct(*pool, productId)) {
      produceInfo += kFieldSeparator;
      produceInfo += product->ProduceInfo;
    }
  }
}

}  // namespace kv
