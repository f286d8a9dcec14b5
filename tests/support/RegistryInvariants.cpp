/*
 * Checks the pool inventory and the client registry against each other and returns one message per
 * broken rule, reading both without changing them. CheckRegistryInvariants first walks every
 * pool's products through CheckProducts, then each workstation record through CheckClaims and
 * CheckContexts, and CheckContexts runs CheckHolds for every connection context. The sets of seen
 * IPs and of serials live across the whole record loop, so duplicates between records are caught,
 * while each list's own seen set catches duplicates inside that list. An entry without an object
 * is reported where the checks expect one and then skipped, so the rest of the walk still runs.
 */
#include "support/RegistryInvariants.h"

#include <map>
#include <set>

#include "core/TextUtil.h"
#include "model/ClientRegistry.h"
#include "model/PoolInventory.h"

namespace kv {

namespace {

using Violations = std::vector<std::string>;

// Keys that the registry looks up ignoring letter case must be unique in that sense.
bool FirstSeen(std::set<std::string>& seen, std::string_view key) {
  // Keys are compared lowered to ASCII, so "PC-A" and "pc-a" count as the same key; returns false
  // for the second of them.
  return seen.insert(ToLowerAscii(key)).second;
}

// Checks one of a product's two host lists; `where` names pool, product and list in every message.
// An entry with no object is reported and its other checks are skipped, since all of them read the
// object.
void CheckHostList(const KeyedList<WorkstationEntry>& list, const std::string& where,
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
    // The record is looked up by the object's IP rather than the list key, so a mis-filed entry is
    // still matched to its record.
    if (orphans == Orphans::Forbidden && !registry.WorkstationList.Contains(entry.object->IP)) {
      out.push_back(at + ": host without client record");
    }
  }
}

// Pools and products without an object are passed over silently here; only host entries get the
// "entry without object" message.
void CheckProducts(const PoolInventory& pools, const ClientRegistry& registry, Orphans orphans,
                   Violations& out) {
  for (const auto& pool : pools.PoolList) {
    if (!pool.object) continue;
    for (const auto& product : pool.object->ProductList) {
      if (!product.object) continue;
      const std::string where = "pool " + pool.key + " product " + product.key;
      CheckHostList(product.object->PendingList, where + " RequestList", registry, orphans, out);
      CheckHostList(product.object->SeatList, where + " LinkedList", registry, orphans, out);
      // A pending key that also appears in the seat list of the same product is reported once per
      // such key.
      for (const auto& request : product.object->PendingList) {
        if (product.object->SeatList.Contains(request.key)) {
          out.push_back(where + ": " + request.key + " both requesting and linked");
        }
      }
    }
  }
}

// The counts kept beside the claims agree with them, and requests pile up no more than
// kMaxEqualClaims equal claims.
void CheckClaimCounts(const WorkstationRecord& record, const std::string& where, Violations& out) {
  // Rebuilds the counts from the claims, keyed by claim key and product code joined with '\001';
  // for the comparison with Sorted() to succeed, the kept counts must use the same joined keys.
  // Example: two claims P01/QD and one P01/QS give {P01\001QD: 2, P01\001QS: 1}.
  std::map<std::string, int> counted;
  for (const auto& claim : record.ClaimList) {
    // Claims without an object are left out of the count.
    if (claim.object) ++counted[claim.key + '\001' + claim.object->ProductCode];
  }
  const std::map<std::string, int> kept = record.ClaimCounts.Sorted();
  if (counted != kept) out.push_back(where + ": claim counts out of step with the claims");
  // The bound is checked on the rebuilt counts, so it is reported even when the kept counts
  // disagree with the claims.
  for (const auto& [pair, count] : counted) {
    if (count > ClientRegistry::kMaxEqualClaims) {
      out.push_back(where + ": " + std::to_string(count) + " equal claims " + pair);
    }
  }
}

// A connection holds each product once, and a seat it holds has a claim behind it, so that the
// record lasts as long as the connection.
void CheckHolds(const PoolInventory& pools, const WorkstationRecord& record,
                const ConnectionContext& context, const std::string& where, Violations& out) {
  // PoolsWithTrimmedId(holder.key) may give several pools; each of them with a seat for this
  // record's IP on a held product must carry a matching claim.
  for (const auto& holder : context.Holds) {
    if (!holder.object) continue;
    // The duplicate check is per holder: the same code under two different holders is not reported
    // here.
    std::set<std::string> codes;
    for (const auto& code : holder.object->ProductList) {
      if (!FirstSeen(codes, code.key)) out.push_back(where + ": " + code.key + " held twice");
      for (const PoolRecord* pool : pools.PoolsWithTrimmedId(holder.key)) {
        const ProductRecord* product = pool->ProductList.Find(code.key);
        if (product && product->SeatList.Contains(record.IP) &&
            !ClientRegistry::HasClaim(record, pool->PoolId, code.key)) {
          out.push_back(where + ": seat " + pool->PoolId + "/" + code.key + " held without claim");
        }
      }
    }
  }
}

void CheckClaims(const PoolInventory& pools, const WorkstationRecord& record,
                 const std::string& where, Violations& out) {
  // An empty claim list is reported, but the count and claim checks still run over it.
  if (record.ClaimList.Empty()) out.push_back(where + ": record without claims");
  CheckClaimCounts(record, where, out);
  for (const auto& claim : record.ClaimList) {
    const std::string at = where + " claim " + claim.key;
    const PoolRecord* pool = nullptr;
    // Matches the exact pool id, so a pool whose id differs only in letter case is not found; if
    // several pools match, the last one is kept.
    for (const auto& entry : pools.PoolList) {
      if (entry.object && entry.object->PoolId == claim.key) pool = entry.object.get();
    }
    // The object check comes first, so a claim without an object is never read for its product
    // code.
    if (!claim.object) {
      out.push_back(at + ": claim without object");
    } else if (!pool) {
      out.push_back(at + ": names no pool");
    } else if (!pool->ProductList.Contains(claim.object->ProductCode)) {
      out.push_back(at + " " + claim.object->ProductCode + ": names no product of the pool");
    }
  }
}

// `serials` is shared by all records, so a serial reused in another record is reported as well.
void CheckContexts(const PoolInventory& pools, const WorkstationRecord& record,
                   const std::string& where, std::set<std::uint64_t>& serials, Violations& out) {
  std::set<std::string> seen;
  for (const auto& entry : record.ContextList) {
    const std::string at = where + " context " + entry.key;
    const ConnectionContext* context = entry.object.get();
    if (!context) {
      out.push_back(at + ": entry without object");
      continue;
    }
    // Both the stored ClientInfo and the peer's Key() must equal the list key.
    if (entry.key != context->ClientInfo || entry.key != context->Peer.Key()) {
      out.push_back(at + ": filed under a key other than its peer key " + context->Peer.Key());
    }
    // Refresh entries find a context through the record of its peer address.
    if (!EqualsIgnoreCase(context->Peer.addr, record.IP)) {
      out.push_back(at + ": in the record of another address");
    }
    if (!FirstSeen(seen, entry.key)) out.push_back(at + ": peer key listed twice");
    // A zero serial is reported as not unique and, by the short circuit, never inserted into the
    // set.
    if (context->Serial == 0 || !serials.insert(context->Serial).second) {
      out.push_back(at + ": serial " + std::to_string(context->Serial) + " not unique");
    }
    // A holder must be filed under its own PoolId and hold at least one product code.
    for (const auto& holder : context->Holds) {
      if (!holder.object || holder.key != holder.object->PoolId ||
          holder.object->ProductList.Empty()) {
        out.push_back(at + " holder " + holder.key + ": not a holder of its pool's codes");
      }
    }
    CheckHolds(pools, record, *context, at, out);
  }
}

}  // namespace

// The Orphans value only changes the product-list check; records and contexts are checked the same
// either way.
std::vector<std::string> CheckRegistryInvariants(const PoolInventory& pools,
                                                 const ClientRegistry& registry, Orphans orphans) {
  Violations out;
  CheckProducts(pools, registry, orphans, out);
  std::set<std::string> ips;
  std::set<std::uint64_t> serials;
  for (const auto& entry : registry.WorkstationList) {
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
