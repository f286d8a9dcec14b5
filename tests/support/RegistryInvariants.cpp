#include "support/RegistryInvariants.h"

#include <map>
#include <set>

#include "core/TextUtil.h"
#include "model/ClientRegistry.h"
#include "model/LockInventory.h"

namespace kv {

namespace {

using Violations = std::vector<std::string>;

// Keys that the registry looks up ignoring letter case must be unique in that sense.
bool FirstSeen(std::set<std::string>& seen, std::string_view key) {
  return seen.insert(ToLowerAscii(key)).second;
}

void CheckHostList(const KeyedList<TClientBaseInfo>& list, const std::string& where,
                   const ClientRegistry& registry, Orphans orphans, Violations& out) {
  std::set<std::string> seen;
  for (const auto& entry : list) {
    const std::string at = where + " " + entry.key;
    if (!entry.object) {
      out.push_back(at + ": entry without object");
      continue;
    }
    if (!EqualsIgnoreCase(entry.key, entry.object->IP)) {
      out.push_back(at + ": filed under a key other than its IP " + entry.object->IP);
    }
    if (!FirstSeen(seen, entry.key)) out.push_back(at + ": host listed twice");
    if (orphans == Orphans::Forbidden && !registry.ClientInfoList.Contains(entry.object->IP)) {
      out.push_back(at + ": host without client record");
    }
  }
}

void CheckProducts(const LockInventory& pools, const ClientRegistry& registry, Orphans orphans,
                   Violations& out) {
  for (const auto& pool : pools.LockInfoList) {
    if (!pool.object) continue;
    for (const auto& product : pool.object->ProductList) {
      if (!product.object) continue;
      const std::string where = "pool " + pool.key + " product " + product.key;
      CheckHostList(product.object->RequestList, where + " RequestList", registry, orphans, out);
      CheckHostList(product.object->LinkedList, where + " LinkedList", registry, orphans, out);
      for (const auto& request : product.object->RequestList) {
        if (product.object->LinkedList.Contains(request.key)) {
          out.push_back(where + ": " + request.key + " both requesting and linked");
        }
      }
    }
  }
}

// The counts kept beside the claims agree with them, and requests pile up no more than
// kMaxEqualClaims equal claims.
void CheckClaimCounts(const TClientInfo& record, const std::string& where, Violations& out) {
  std::map<std::string, int> counted;
  for (const auto& claim : record.ServerList) {
    if (claim.object) ++counted[claim.key + '\001' + claim.object->ProceduceId];
  }
  const std::map<std::string, int> kept = record.ClaimCounts.Sorted();
  if (counted != kept) out.push_back(where + ": claim counts out of step with the claims");
  for (const auto& [pair, count] : counted) {
    if (count > ClientRegistry::kMaxEqualClaims) {
      out.push_back(where + ": " + std::to_string(count) + " equal claims " + pair);
    }
  }
}

// A connection holds each product once, and a seat it holds has a claim behind it, so that the
// record lasts as long as the connection.
void CheckHolds(const LockInventory& pools, const TClientInfo& record, const TIndyContext& context,
                const std::string& where, Violations& out) {
  for (const auto& holder : context.LockBaseInfo) {
    if (!holder.object) continue;
    std::set<std::string> codes;
    for (const auto& code : holder.object->ProductList) {
      if (!FirstSeen(codes, code.key)) out.push_back(where + ": " + code.key + " held twice");
      for (const TLockInfo* pool : pools.PoolsWithTrimmedId(holder.key)) {
        const TProduce* product = pool->ProductList.Find(code.key);
        if (product && product->LinkedList.Contains(record.IP) &&
            !ClientRegistry::HasClaim(record, pool->LockId, code.key)) {
          out.push_back(where + ": seat " + pool->LockId + "/" + code.key + " held without claim");
        }
      }
    }
  }
}

void CheckClaims(const LockInventory& pools, const TClientInfo& record, const std::string& where,
                 Violations& out) {
  if (record.ServerList.Empty()) out.push_back(where + ": record without claims");
  CheckClaimCounts(record, where, out);
  for (const auto& claim : record.ServerList) {
    const std::string at = where + " claim " + claim.key;
    const TLockInfo* pool = nullptr;
    for (const auto& entry : pools.LockInfoList) {
      if (entry.object && entry.object->LockId == claim.key) pool = entry.object.get();
    }
    if (!claim.object) {
      out.push_back(at + ": claim without object");
    } else if (!pool) {
      out.push_back(at + ": names no pool");
    } else if (!pool->ProductList.Contains(claim.object->ProceduceId)) {
      out.push_back(at + " " + claim.object->ProceduceId + ": names no product of the pool");
    }
  }
}

void CheckContexts(const LockInventory& pools, const TClientInfo& record, const std::string& where,
                   std::set<std::uint64_t>& serials, Violations& out) {
  std::set<std::string> seen;
  for (const auto& entry : record.SocketList) {
    const std::string at = where + " context " + entry.key;
    const TIndyContext* context = entry.object.get();
    if (!context) {
      out.push_back(at + ": entry without object");
      continue;
    }
    if (entry.key != context->ClientInfo || entry.key != context->Peer.Key()) {
      out.push_back(at + ": filed under a key other than its peer key " + context->Peer.Key());
    }
    // Refresh entries find a context through the record of its peer address.
    if (!EqualsIgnoreCase(context->Peer.addr, record.IP)) {
      out.push_back(at + ": in the record of another address");
    }
    if (!FirstSeen(seen, entry.key)) out.push_back(at + ": peer key listed twice");
    if (context->Serial == 0 || !serials.insert(context->Serial).second) {
      out.push_back(at + ": serial " + std::to_string(context->Serial) + " not unique");
    }
    for (const auto& holder : context->LockBaseInfo) {
      if (!holder.object || holder.key != holder.object->LockId ||
          holder.object->ProductList.Empty()) {
        out.push_back(at + " holder " + holder.key + ": not a holder of its pool's codes");
      }
    }
    CheckHolds(pools, record, *context, at, out);
  }
}

}  // namespace

std::vector<std::string> CheckRegistryInvariants(const LockInventory& pools,
                                                 const ClientRegistry& registry, Orphans orphans) {
  Violations out;
  CheckProducts(pools, registry, orphans, out);
  std::set<std::string> ips;
  std::set<std::uint64_t> serials;
  for (const auto& entry : registry.ClientInfoList) {
    const std::string where = "record " + entry.key;
    if (!entry.object) {
      out.push_back(where + ": entry without object");
      continue;
    }
    if (entry.key != entry.object->IP)
      out.push_back(where + ": filed under a key other than its IP");
    if (!FirstSeen(ips, entry.key)) out.push_back(where + ": IP listed twice");
    CheckClaims(pools, *entry.object, where, out);
    CheckContexts(pools, *entry.object, where, serials, out);
  }
  return out;
}

}  // namespace kv
