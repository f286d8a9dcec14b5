/*
 * Frees the seats that one host holds or requests on one product of one pool. The pool and the
 * product are resolved first, and each failure is kNotFound with a list of what exists. Matching
 * SeatList and PendingList entries are collected into `released` before anything changes. A
 * pending entry is dropped through one ReleaseClaims call. For a connected entry, every live
 * connection holding the product is reported lost and then closed. A seat still listed after that
 * is released directly.
 */
#include "service/SeatRelease.h"

#include <memory>
#include <span>

#include "core/TextCodec.h"
#include "core/TextUtil.h"
#include "model/ClientRegistry.h"
#include "model/PoolInventory.h"
#include "model/Records.h"

namespace kv {

namespace {

// keyOf is called only for non-null entries; the result is "none" when there are none.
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

bool Names(const WorkstationEntry& client, const std::string& host) {
  // A host matches by exact IP, or by computer name after trimming with letter case ignored.
  return client.IP == host || EqualsIgnoreCase(Trim(client.HostName), host);
}

// The connections of `ip` whose contexts confirmed `code` of `poolId`.
std::vector<std::shared_ptr<Connection>> HoldingConnections(const ClientRegistry& registry,
                                                            const std::string& ip,
                                                            const std::string& poolId,
                                                            const std::string& code) {
  std::vector<std::shared_ptr<Connection>> holding;
  const WorkstationRecord* record = registry.FindClient(ip);
  if (!record) return holding;
  for (const auto& context : record->ContextList) {
    if (!context.object) continue;
    bool holds = false;
    for (const auto& pool : context.object->Holds) {
      // A context holds the product when any of its pools, with the key trimmed and letter case
      // ignored, matches poolId and lists the code. Contexts whose link has expired are skipped
      // below.
      if (!pool.object || !EqualsIgnoreCase(Trim(pool.key), poolId)) continue;
      if (pool.object->ProductList.Contains(code)) holds = true;
    }
    if (!holds) continue;
    if (auto connection = context.object->Link.lock()) holding.push_back(std::move(connection));
  }
  return holding;
}

ReleasedSeat SeatOf(const PoolRecord& pool, const ProductRecord& product,
                    const WorkstationEntry& client, bool connected) {
  // wasConnected is true for a SeatList entry and false for a PendingList one; connectionsEnded
  // starts at its default and is counted up later.
  return {.poolId = pool.PoolId,
          .code = product.ProductCode,
          .hostName = client.HostName,
          .ip = client.IP,
          .mac = client.MAC,
          .wasConnected = connected};
}

}  // namespace

Status ReleaseSeat(PoolInventory& pools, ClientRegistry& registry, const std::string& poolId,
                   const std::string& code, const std::string& host,
                   std::vector<ReleasedSeat>& released) {
  // Cleared first, so that on any error `released` is empty.
  released.clear();
  const PoolRecord* pool = pools.PoolList.Find(poolId);
  if (!pool) {
    return NotFound("no pool with id \"" + GbkToUtf8(poolId) + "\"; pools: " +
                    JoinedKeys(pools.PoolList, [](const auto& e) { return e.object->PoolId; }));
  }
  ProductRecord* product = pool->ProductList.Find(code);
  if (!product) {
    return NotFound("pool \"" + GbkToUtf8(pool->PoolId) + "\" has no product \"" + GbkToUtf8(code) +
                    "\"; products: " + JoinedKeys(pool->ProductList, [](const auto& e) {
                      return e.object->ProductCode;
                    }));
  }
  // Collected first: ending a connection changes the lists.
  for (const auto& entry : product->SeatList) {
    // A host found in both lists gets two entries: one connected, one requesting.
    if (entry.object && Names(*entry.object, host)) {
      released.push_back(SeatOf(*pool, *product, *entry.object, true));
    }
  }
  for (const auto& entry : product->PendingList) {
    if (entry.object && Names(*entry.object, host)) {
      released.push_back(SeatOf(*pool, *product, *entry.object, false));
    }
  }
  if (released.empty()) {
    // The error lists both the connected and the requesting hosts as "name IP", so the caller can
    // see valid choices.
    auto describe = [](const auto& e) { return e.object->HostName + " " + e.object->IP; };
    std::string holders = JoinedKeys(product->SeatList, describe);
    return NotFound("no workstation \"" + GbkToUtf8(host) + "\" holds or requests " +
                    GbkToUtf8(product->ProductCode) + " of pool \"" + GbkToUtf8(pool->PoolId) +
                    "\"; connected: " + holders +
                    "; requesting: " + JoinedKeys(product->PendingList, describe));
  }
  // One claim is shared by every ReleaseClaims call below and passed as a one-element span.
  const ClaimGroup claim{.code = product->ProductCode, .poolId = pool->PoolId};
  for (ReleasedSeat& seat : released) {
    if (!seat.wasConnected) {
      // An exit for this one claim: the pending request goes, nothing else.
      registry.ReleaseClaims(seat.ip, std::span(&claim, 1), 0, nullptr);
      continue;
    }
    for (const auto& connection : HoldingConnections(registry, seat.ip, pool->PoolId, code)) {
      // The registry is told first, so it frees the seat at once instead of when the closed link
      // is noticed.
      registry.ConnectionLost(connection->Peer());
      connection->Disconnect();
      ++seat.connectionsEnded;
    }
    // A seat that no live connection holds any more (its link died unnoticed) is released.
    if (product->SeatList.Contains(seat.ip))
      registry.ReleaseClaims(seat.ip, std::span(&claim, 1), 1, nullptr);
  }
  // Success; each connected entry in `released` records how many connections were ended.
  return {};
}

}  // namespace kv
