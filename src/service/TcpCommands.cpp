#include "service/TcpCommands.h"

#include <exception>
#include <optional>
#include <string>

#include "core/ConfigSnapshot.h"
#include "core/ConfigStore.h"
#include "core/Fields.h"
#include "core/PasswordHash.h"
#include "core/TextUtil.h"
#include "core/WireWords.h"
#include "model/ClientRegistry.h"
#include "model/LockInventory.h"
#include "service/OfferList.h"
#include "service/ServiceHooks.h"

namespace kv {

namespace {

// Pool ids in the inventory may carry blanks; an id taken from a message never does.
bool HasPoolId(const TLockInfo& pool, std::string_view lockId) {
  return Trim(pool.LockId) == lockId;
}

// Whether the password check of `source` may run: a wrong guess against a stored hash costs a
// slow hash, so each source has a budget of them; beyond it the command is dropped unanswered.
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
ConnectRefusal WhyRefused(const ServerContext& ctx, const ConfigSnapshot& config,
                          std::string_view code, std::string_view lockId, std::string_view mac) {
  bool poolFound = false;
  bool productFound = false;
  for (const auto& entry : ctx.pools.LockInfoList) {
    const TLockInfo* pool = entry.object.get();
    if (pool == nullptr || !HasPoolId(*pool, lockId)) continue;
    poolFound = true;
    productFound = productFound || pool->ProductList.Find(code) != nullptr;
  }
  if (!poolFound) return ConnectRefusal::kUnknownPool;
  if (!config.IsMacAllowed(lockId, mac)) return ConnectRefusal::kMacNotAllowed;
  if (!productFound) return ConnectRefusal::kUnknownProduct;
  return ConnectRefusal::kNotRequested;
}

// "0": product code \001 pool id \001 MAC \001 (unused) \001 password.
std::string ConnectCommand(ServerContext& ctx, const ConfigSnapshot& config,
                           const std::shared_ptr<Connection>& connection, std::string_view text) {
  int position = 2;
  const std::string code = NextField(text, kFieldSeparator, position);
  const std::string lockId = NextField(text, kFieldSeparator, position);
  const std::string mac = NextField(text, kFieldSeparator, position);
  NextField(text, kFieldSeparator, position);
  const std::string password = NextField(text, kFieldSeparator, position);
  const std::string& peerAddr = connection->Peer().addr;

  const std::optional<bool> accepted = CheckPassword(ctx, config, peerAddr, lockId, password);
  if (!accepted) return {};
  std::string reply;
  // The password goes first: a wrong one is reported as such even when the MAC is refused too.
  if (!*accepted) {
    reply = "50" + lockId;
    ctx.hooks.ConnectRefused(ConnectRefusal::kWrongPassword, lockId, code, peerAddr, mac);
  } else if (CheckConnectRequest(ctx, config, code, lockId, peerAddr, mac) == 0) {
    WriteReplyInfo(ctx, 0, code, lockId, reply);
    ctx.registry.UpDateClientInfo(connection, peerAddr, code, lockId);
  } else {
    reply = std::string(wire::kConnectRefused);
    ctx.hooks.ConnectRefused(WhyRefused(ctx, config, code, lockId, mac), lockId, code, peerAddr,
                             mac);
  }
  ctx.hooks.LoadCurPageInfo();
  return reply;
}

// "2": pool id \001 product code; releases the claim and forgets the connection's context.
void ReleaseCommand(ServerContext& ctx, const std::shared_ptr<Connection>& connection,
                    std::string_view text) {
  int position = 2;
  const std::string lockId = NextField(text, kFieldSeparator, position);
  const std::string code = NextField(text, kFieldSeparator, position);
  ctx.registry.DelClientInfo(connection->Peer().addr, "{" + code + "\001" + lockId + "}", 1,
                             connection.get());
}

// "4": the workstation's own link test, or its answer to the server's liveness probe.
std::string TestCommand(ServerContext& ctx, const Connection& connection, std::string_view text) {
  const std::string_view what = RestOfText(text, 2);
  if (what == wire::kTestKeyword) return std::string(wire::kLinkTestReply);
  if (what == wire::kProbeAnswer) ctx.registry.SetClientOnLine(connection.Peer());
  return {};
}

// "5": pool id \001 password.
std::string PasswordCommand(ServerContext& ctx, const ConfigSnapshot& config,
                            const Connection& connection, std::string_view text) {
  int position = 2;
  const std::string lockId = NextField(text, kFieldSeparator, position);
  const std::string password = NextField(text, kFieldSeparator, position);
  const std::optional<bool> accepted =
      CheckPassword(ctx, config, connection.Peer().addr, lockId, password);
  if (!accepted) return {};
  return (*accepted ? "51" : "50") + lockId;
}

// "C": "CEXIT" \001 claim groups; drops the workstation's pending requests for them.
void ExitCommand(ServerContext& ctx, const Connection& connection, std::string_view text) {
  int position = 2;
  if (NextField(text, kFieldSeparator, position) != wire::kExitKeyword) return;
  ctx.registry.DelClientInfo(connection.Peer().addr, std::string(RestOfText(text, position)), 0,
                             nullptr);
  ctx.hooks.LoadCurPageInfo();
}

// "R": a discovery or connection request. The workstation ends the command with one character
// of its own, which is dropped whatever it is.
std::string RequestCommand(ServerContext& ctx, const ConfigSnapshot& config,
                           const Connection& connection, std::string_view text) {
  if (text.size() <= 2) return {};
  OfferRequest request = ReadOfferRequest(text.substr(1, text.size() - 2));
  const bool connectS = request.keyword == wire::kConnectKeyword;
  if (!connectS && request.keyword != wire::kDiscoveryKeyword &&
      request.keyword != wire::kTestKeyword) {
    return {};
  }
  const std::string& peerAddr = connection.Peer().addr;
  SourceBudget& budget = ctx.budgets.discovery;
  const TimePoint now = ctx.budgets.Now();
  if (!budget.Admit(peerAddr, now)) return {};
  std::string reply;
  // A connection request is answered with a word: its offer list is only weighed, never
  // written.
  if (!connectS) {
    reply.reserve(kOfferReplyReserve);
    reply += 'R';
    AppendOfferReplyHeader(ctx, reply);
  }
  const std::size_t offered =
      connectS ? OfferLength(ctx, config, request) : AppendOffer(ctx, config, request, reply);
  budget.Charge(peerAddr, DiscoveryCost(text.size(), offered), now);
  if (offered == 0) return {};
  if (connectS) {
    reply = std::string(wire::kRequestAccepted);
    // Hints reach a waiting workstation as datagrams on the server's own TCP port number.
    ctx.registry.AddClientInfo(config, request.computerName, peerAddr, request.mac,
                               request.productCodes, ctx.AppTcpPort, "");
  }
  ctx.hooks.LoadCurPageInfo();
  return reply;
}

std::string Dispatch(ServerContext& ctx, const std::shared_ptr<Connection>& connection,
                     std::string_view text) {
  switch (text.front()) {
    case '0':
      return ConnectCommand(ctx, ctx.config.Snapshot(), connection, text);
    case '2':
      ReleaseCommand(ctx, connection, text);
      return {};
    case '4':
      return TestCommand(ctx, *connection, text);
    case '5':
      return PasswordCommand(ctx, ctx.config.Snapshot(), *connection, text);
    case 'C':
      ExitCommand(ctx, *connection, text);
      return {};
    case 'R':
      return RequestCommand(ctx, ctx.config.Snapshot(), *connection, text);
    case 'V':
      return std::string(wire::kVersionReply);
    default:
      return {};
  }
}

}  // namespace

std::string RtcTcpServerDataReceived(ServerContext& ctx,
                                     const std::shared_ptr<Connection>& connection,
                                     std::string_view text) {
  if (text.empty() || !connection) return {};
  try {
    return Dispatch(ctx, connection, text);
  } catch (const std::exception&) {
    // A command that fails ends silently: what the registry did stays, nothing is written.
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
    // Only a workstation that asked with "ConnectS" (and was not swept since) may connect.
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
