#include "service/SeatRelease.h"

#include <memory>
#include <span>

#include "core/TextCodec.h"
#include "core/TextUtil.h"
#include "model/ClientRegistry.h"
#include "model/DataType.h"
#include "model/LockInventory.h"

namespace kv {

namespace {

std::string JoinedKeys(const auto& list, auto keyOf) {
  std::string joined;
  for (const auto& entry : list) {
    if (!entry.object) continue;
    if (!joined.empty()) joined += ", ";
    joined += GbkToUtf8(keyOf(entry));
  }
  return joined.empty() ? std::string("none") : joined;
}

Status NotFound(std::string what) { return Status::Error(ErrorCode::kNotFound, std::move(what)); }

bool Names(const TClientBaseInfo& client, const std::string& host) {
  return client.IP == host || EqualsIgnoreCase(Trim(client.HostName), host);
}

// The connections of `ip` whose contexts confirmed `code` of `lockId`.
std::vector<std::shared_ptr<Connection>> HoldingConnections(const ClientRegistry& registry,
                                                            const std::string& ip,
                                                            const std::string& lockId,
                                                            const std::string& code) {
  std::vector<std::shared_ptr<Connection>> holding;
  const TClientInfo* record = registry.FindClient(ip);
  if (!record) return holding;
  for (const auto& context : record->SocketList) {
    if (!context.object) continue;
    bool holds = false;
    for (const auto& pool : context.object->LockBaseInfo) {
      if (!pool.object || !EqualsIgnoreCase(Trim(pool.key), lockId)) continue;
      if (pool.object->ProductList.Contains(code)) holds = true;
    }
    if (!holds) continue;
    if (auto connection = context.object->RtcCon.lock()) holding.push_back(std::move(connection));
  }
  return holding;
}

ReleasedSeat SeatOf(const TLockInfo& pool, const TProduce& product, const TClientBaseInfo& client,
                    bool connected) {
  return {.lockId = pool.LockId,
          .code = product.ProceduceId,
          .hostName = client.HostName,
          .ip = client.IP,
          .mac = client.MAC,
          .wasConnected = connected};
}

}  // namespace

Status ReleaseSeat(LockInventory& pools, ClientRegistry& registry, const std::string& lockId,
                   const std::string& code, const std::string& host,
                   std::vector<ReleasedSeat>& released) {
  released.clear();
  const TLockInfo* pool = pools.LockInfoList.Find(lockId);
  if (!pool) {
    return NotFound("no pool with id \"" + GbkToUtf8(lockId) + "\"; pools: " +
                    JoinedKeys(pools.LockInfoList, [](const auto& e) { return e.object->LockId; }));
  }
  TProduce* product = pool->ProductList.Find(code);
  if (!product) {
    return NotFound("pool \"" + GbkToUtf8(pool->LockId) + "\" has no product \"" + GbkToUtf8(code) +
                    "\"; products: " + JoinedKeys(pool->ProductList, [](const auto& e) {
                      return e.object->ProceduceId;
                    }));
  }
  // Collected first: ending a connection changes the lists.
  for (const auto& entry : product->LinkedList) {
    if (entry.object && Names(*entry.object, host)) {
      released.push_back(SeatOf(*pool, *product, *entry.object, true));
    }
  }
  for (const auto& entry : product->RequestList) {
    if (entry.object && Names(*entry.object, host)) {
      released.push_back(SeatOf(*pool, *product, *entry.object, false));
    }
  }
  if (released.empty()) {
    auto describe = [](const auto& e) { return e.object->HostName + " " + e.object->IP; };
    std::string holders = JoinedKeys(product->LinkedList, describe);
    return NotFound("no workstation \"" + GbkToUtf8(host) + "\" holds or requests " +
                    GbkToUtf8(product->ProceduceId) + " of pool \"" + GbkToUtf8(pool->LockId) +
                    "\"; connected: " + holders +
                    "; requesting: " + JoinedKeys(product->RequestList, describe));
  }
  const ClaimGroup claim{.code = product->ProceduceId, .poolId = pool->LockId};
  for (ReleasedSeat& seat : released) {
    if (!seat.wasConnected) {
      // An exit for this one claim: the pending request goes, nothing else.
      registry.DelClientInfo(seat.ip, std::span(&claim, 1), 0, nullptr);
      continue;
    }
    for (const auto& connection : HoldingConnections(registry, seat.ip, pool->LockId, code)) {
      registry.ClientExceptionDisConnection(connection->Peer());
      connection->Disconnect();
      ++seat.connectionsEnded;
    }
    // A seat that no live connection holds any more (its link died unnoticed) is released.
    if (product->LinkedList.Contains(seat.ip))
      registry.DelClientInfo(seat.ip, std::span(&claim, 1), 1, nullptr);
  }
  return {};
}

}  // namespace kv
