// The invariants of the client registry, checked from outside: by the unit tests after every
// step and by the fuzzer after every random operation. The checker only reads.
#pragma once

#include <string>
#include <vector>

namespace kv {

class ClientRegistry;
class PoolInventory;

// Whether product-list entries may name a host without a client record. They may between the
// end of a record and the next orphan sweep; right after DropOrphanEntries they may not.
enum class Orphans { Allowed, Forbidden };

// One line per broken invariant; empty when the registry is sound:
// - product lists: every entry holds an object filed under its IP, a host is at most once per
//   list and never in both lists of one product (with Orphans::Forbidden: and has a record);
// - client records: one per IP, filed under it, each with at least one claim, every claim
//   naming a pool of the inventory by its exact key and a product of that pool;
// - connection contexts: filed under their peer key, in the record of their peer address, one
//   per peer key, with a serial unique in the registry and holders filed under their pool id;
// - bounds: the claim counts agree with the claims, no more than kMaxEqualClaims equal claims,
//   a connection holds each product once, and every seat it holds has a claim.
std::vector<std::string> CheckRegistryInvariants(const PoolInventory& pools,
                                                 const ClientRegistry& registry, Orphans orphans);

}  // namespace kv
