#include "model/ClientRegistry.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "core/ConfigSnapshot.h"
#include "core/Fields.h"
#include "core/TextUtil.h"
#include "model/HashMap.h"
#include "model/PoolInventory.h"

namespace kv {

namespace {

// A pending request older than this many whole seconds is dropped at the next refresh scan.
constexpr long long kRequestMaxAgeSeconds = 20;

// A call's table, taken from those kept for the next call: empty, with the memory of the last
// one. A call that a signal of the registry started meanwhile finds none kept, and makes its own.
template <typename Table>
Table TakeKept(Table& kept) {
  Table table = std::move(kept);
  table.clear();
  return table;
}

// Keeps a call's table for the next call; one that a large message grew gives its memory back.
template <typename Table>
void KeepForNextCall(Table& kept, Table&& table) {
  constexpr std::size_t kKeptEntries = 64;
  if (table.size() <= kKeptEntries) kept = std::move(table);
}

// Calls `visit` for every product of every pool, skipping empty slots.
template <typename Visit>
void ForEachProduct(const PoolInventory& pools, Visit&& visit) {
  for (const auto& pool : pools.PoolList) {
    if (!pool.object) continue;
    for (const auto& product : pool.object->ProductList) {
      if (product.object) visit(*product.object);
    }
  }
}

// Calls `visit` for the product `code` of every pool whose trimmed id equals `poolId`. A message
// names a pool by its id without blanks, while the stored id may carry some.
template <typename Visit>
void ForEachNamedProduct(const PoolInventory& pools, std::string_view poolId, std::string_view code,
                         Visit&& visit) {
  for (PoolRecord* pool : pools.PoolsWithTrimmedId(poolId)) {
    if (ProductRecord* product = pool->ProductList.Find(code)) visit(*product);
  }
}

// Removes the first entry under `key`, if any.
template <typename T>
void EraseKey(KeyedList<T>& list, std::string_view key) {
  const int i = list.IndexOf(key);
  if (i >= 0) list.Erase(i);
}

// Removes and frees, from last to first, every entry whose object satisfies `drop`.
template <typename Drop>
bool EraseEntriesIf(KeyedList<WorkstationEntry>& list, Drop&& drop) {
  return list.EraseWhere([&](int i) {
    const WorkstationEntry* entry = list.ObjectAt(i);
    return entry != nullptr && drop(*entry);
  }) > 0;
}

std::unique_ptr<WorkstationEntry> MakeHostEntry(const std::string& hostName, const std::string& ip,
                                                std::string_view mac, int port, TimePoint time) {
  auto entry = std::make_unique<WorkstationEntry>();
  entry->HostName = hostName;
  entry->MAC = mac;
  entry->IP = ip;
  entry->UDPPort = port;
  entry->OnlineTime = time;
  entry->Since = time;
  return entry;
}

std::unique_ptr<PoolHold> MakeHolder(std::string_view poolId, std::string_view code) {
  auto holder = std::make_unique<PoolHold>();
  holder->PoolId = poolId;
  holder->ProductList.AppendKey(std::string(code));
  return holder;
}

bool HeldBy(const ConnectionContext& context, std::string_view poolId, std::string_view code) {
  const PoolHold* holder = context.Holds.Find(poolId);
  return holder && holder->ProductList.Contains(code);
}

// How many connections of the record hold (poolId, code).
int HoldCount(const WorkstationRecord& record, std::string_view poolId, std::string_view code) {
  int holds = 0;
  for (const auto& context : record.ContextList) {
    if (context.object && HeldBy(*context.object, poolId, code)) ++holds;
  }
  return holds;
}

std::string PairKey(std::string_view poolId, std::string_view code) {
  std::string key;
  key.reserve(poolId.size() + 1 + code.size());
  key.append(poolId).append(1, kFieldSeparator).append(code);
  return key;
}

// Whether the host at `ip` waits for `code` of the pool stored under exactly `poolId`.
bool IsPending(const PoolInventory& pools, std::string_view poolId, std::string_view code,
               std::string_view ip) {
  const PoolRecord* pool = pools.FindPool(poolId);
  const ProductRecord* product = pool ? pool->ProductList.Find(code) : nullptr;
  return product && product->PendingList.Contains(ip);
}

}  // namespace

ClientRegistry::ClientRegistry(PoolInventory& pools, const Clock& clock)
    : pools_(pools), clock_(clock) {}

ClientRegistry::~ClientRegistry() = default;

void ClientRegistry::SetChangeSignal(std::function<void()> signal) { signal_ = std::move(signal); }

void ClientRegistry::Changed() {
  if (signal_) signal_();
}

void ClientRegistry::AddRequests(const ConfigSnapshot& config, const std::string& cliComputerName,
                                 const std::string& ip, std::string_view mac,
                                 std::span<const std::string_view> productCodes, int remotePort,
                                 const std::string& poolId) {
  // A host new to the registry gets a record only if this call makes a request.
  std::unique_ptr<WorkstationRecord> fresh;
  WorkstationRecord* record = FindRecord(ip);
  if (!record) {
    fresh = std::make_unique<WorkstationRecord>();
    fresh->HostName = cliComputerName;
    fresh->MAC = mac;
    fresh->IP = ip;
    fresh->UDPPort = remotePort;
    fresh->Since = clock_.Now();
    fresh->LastHeard = fresh->Since;
    record = fresh.get();
  }
  bool newRequest = false;
  const TimePoint now = clock_.Now();
  // A code may be listed many times: each product's lists are searched once per call, and each
  // pool's allow-list read once.
  auto seen = TakeKept(keptSeen_);
  auto admits = TakeKept(keptAdmits_);
  admits.resize(static_cast<std::size_t>(pools_.Count()), -1);
  for (const std::string_view code : productCodes) {
    for (const auto& slot : pools_.ProductsWithCode(code)) {
      const PoolRecord* pool = slot.pool;
      signed char& admitted = admits[static_cast<std::size_t>(slot.poolIndex)];
      if (admitted < 0) admitted = config.IsMacAllowed(pool->PoolId, mac) ? 1 : 0;
      if (admitted == 0) continue;
      if (!poolId.empty() && pools_.PoolList.KeyAt(slot.poolIndex) != poolId) continue;
      ProductRecord* product = slot.product;
      const auto [found, first] = seen.try_emplace(product);
      SeenProduct& state = found->second;
      if (first) {
        state.pending = product->PendingList.Contains(ip);
        state.linked = product->SeatList.Contains(ip);
      }
      // A pending request is not repeated, and no further claim is made for it.
      if (state.pending) continue;
      if (!state.linked) {
        product->PendingList.Append(ip, MakeHostEntry(cliComputerName, ip, mac, remotePort, now));
        state.pending = true;
        newRequest = true;
      }
      if (ClaimCount(*record, pool->PoolId, code) < kMaxEqualClaims) {
        AppendClaim(*record, pool->PoolId, code, product->ProductName);
      }
    }
  }
  KeepForNextCall(keptSeen_, std::move(seen));
  keptAdmits_ = std::move(admits);
  if (fresh && newRequest) AppendRecord(ip, std::move(fresh));
}

void ClientRegistry::ConfirmSeat(const std::shared_ptr<Connection>& cliCon, const std::string& ip,
                                 std::string_view productId, std::string_view poolId) {
  WorkstationRecord* record = FindRecord(ip);
  if (!record || !cliCon) return;
  const PeerKeyText peerKey(cliCon->Peer());
  if (ConnectionContext* context = record->ContextList.Find(peerKey.View())) {
    if (PoolHold* holder = context->Holds.Find(poolId)) {
      if (!holder->ProductList.Contains(productId)) {
        holder->ProductList.AppendKey(std::string(productId));
      }
    } else {
      context->Holds.Append(std::string(poolId), MakeHolder(poolId, productId));
    }
  } else {
    auto created = std::make_unique<ConnectionContext>();
    created->Link = cliCon;
    created->Peer = cliCon->Peer();
    created->ClientInfo = peerKey.View();
    created->IsOnline = true;
    created->Serial = nextSerial_++;
    created->Holds.Append(std::string(poolId), MakeHolder(poolId, productId));
    record->ContextList.Append(std::string(peerKey.View()), std::move(created));
  }
  // The entry object moves, so a linked entry keeps the renewal time of its request; its Since
  // becomes the time of the grant.
  for (PoolRecord* pool : pools_.PoolsWithTrimmedId(poolId)) {
    ProductRecord* product = pool->ProductList.Find(productId);
    if (!product) continue;
    const int i = product->PendingList.IndexOf(ip);
    if (i >= 0) {
      std::unique_ptr<WorkstationEntry> entry = product->PendingList.Take(i);
      entry->Since = clock_.Now();
      const WorkstationEntry& granted = *entry;
      product->SeatList.Append(ip, std::move(entry));
      TellSeat(SeatCause::kGrant, pool->PoolId, *product, granted);
    }
    // A seat held over a connection always has a claim, so that the record lives as long as
    // the connection does.
    if (product->SeatList.Contains(ip) && ClaimCount(*record, pool->PoolId, productId) == 0) {
      AppendClaim(*record, pool->PoolId, productId, product->ProductName);
    }
  }
}

void ClientRegistry::ReleaseClaims(const std::string& ip, std::span<const ClaimGroup> claims,
                                   int ptype, const Connection* cliCon) {
  if (WorkstationRecord* record = FindRecord(ip)) {
    // The whole context goes, whatever the groups below name.
    if (cliCon) EraseKey(record->ContextList, PeerKeyText(cliCon->Peer()).View());
    // Claims are counted here and removed in one pass at the end; each distinct pair's product
    // lists are touched at most once per outcome, so that the work is linear in the claims.
    auto pairs = TakeKept(keptPairs_);
    // Each group's key is written into one buffer; only a new pair's key is copied.
    std::string key;
    int claimsLeft = record->ClaimList.Count();
    bool recordGone = false;
    for (const ClaimGroup& claim : claims) {
      const std::string_view code = claim.code;
      const std::string_view poolId = claim.poolId;
      key.assign(poolId).append(1, kFieldSeparator).append(code);
      const auto [found, first] = pairs.try_emplace(key);
      PairState& pair = found->second;
      if (first) {
        pair.claims = ClaimCount(*record, poolId, code);
        // A connection names its pool by the id the workstation sent, without blanks.
        pair.holds = HoldCount(*record, Trim(poolId), code);
      }
      // Once the record is gone, every remaining pair counts as the last claim of its kind.
      bool last = true;
      if (!recordGone) {
        // A claim backing a seat held over a live connection stays.
        if (pair.claims > pair.holds) {
          --pair.claims;
          ++pair.removals;
          --claimsLeft;
        }
        recordGone = claimsLeft == 0;
        last = recordGone || pair.claims == 0;
      }
      const bool freeSeat = last && (recordGone || pair.holds == 0) && !pair.seatDone;
      const bool dropRequest = ptype == 0 && !pair.requestsDone;
      if (!freeSeat && !dropRequest) continue;
      pair.seatDone = pair.seatDone || freeSeat;
      pair.requestsDone = pair.requestsDone || dropRequest;
      ForEachNamedProduct(pools_, poolId, code, [&, &poolId = poolId](ProductRecord& product) {
        if (dropRequest) EraseKey(product.PendingList, ip);
        if (freeSeat && (ptype == 0 || ptype == 1)) {
          EndSeat(ptype == 1 ? SeatCause::kRelease : SeatCause::kExit, poolId, product, ip);
        }
      });
    }
    if (recordGone) {
      EraseRecord(RecordIndex(record));
    } else {
      RemoveClaims(*record, record->ClaimList.Count() - claimsLeft,
                   [&pairs](std::string_view pairKey) -> int* {
                     const auto found = pairs.find(pairKey);
                     return found == pairs.end() ? nullptr : &found->second.removals;
                   });
    }
    KeepForNextCall(keptPairs_, std::move(pairs));
  }
  Changed();
}

void ClientRegistry::ConnectionLost(const PeerId& peer) {
  WorkstationRecord* found = FindRecord(peer.addr);
  if (!found) return;
  WorkstationRecord& record = *found;
  std::unique_ptr<ConnectionContext> leaving;
  const int contextIndex = record.ContextList.IndexOf(PeerKeyText(peer).View());
  if (contextIndex >= 0) leaving = record.ContextList.Take(contextIndex);
  // When no connection of the host holds anything any more, its seats have no one left to
  // release them: they go now rather than at the next refresh scan.
  SettleSeats(record, leaving.get(), record.ContextList.Empty());
  if (record.ClaimList.Empty()) EraseRecord(RecordIndex(&record));
  Changed();
}

void ClientRegistry::SettleSeats(WorkstationRecord& record, const ConnectionContext* leaving,
                                 bool everySeat) {
  if (!leaving && !everySeat) return;
  // Each pair of the record's claims, settled once: how many of its claims go.
  auto removals = TakeKept(keptRemovals_);
  int removed = 0;
  std::vector<std::pair<std::string, std::string>> freed;  // (pool id, code)
  for (const auto& claim : record.ClaimList) {
    if (!claim.object) continue;
    const std::string& poolId = claim.key;
    const std::string& code = claim.object->ProductCode;
    const auto [pair, first] = removals.try_emplace(PairKey(poolId, code), 0);
    if (!first) continue;
    // A claim names its pool by the stored id, a connection by the id the workstation sent.
    const std::string_view named = Trim(poolId);
    const bool held = leaving && HeldBy(*leaving, named, code);
    if (!held && !(everySeat && !IsPending(pools_, poolId, code, record.IP))) continue;
    const int count = ClaimCount(record, poolId, code);
    const int keep = std::min(count, HoldCount(record, named, code));
    pair->second = count - keep;
    removed += count - keep;
    if (keep == 0) freed.emplace_back(std::string(named), code);
  }
  RemoveClaims(record, removed, [&removals](std::string_view pairKey) -> int* {
    const auto found = removals.find(pairKey);
    return found == removals.end() ? nullptr : &found->second;
  });
  KeepForNextCall(keptRemovals_, std::move(removals));
  for (const auto& [poolId, code] : freed) {
    ForEachNamedProduct(pools_, poolId, code, [&, &poolId = poolId](ProductRecord& product) {
      EndSeat(disconnectCause_, poolId, product, record.IP);
    });
  }
}

void ClientRegistry::MarkOnline(const PeerId& peer) {
  // A context is always filed under the record of its own peer address (the connect command
  // passes the peer address as the IP), so only that record can hold the peer key.
  WorkstationRecord* record = FindRecord(peer.addr);
  if (!record) return;
  record->LastHeard = clock_.Now();
  if (ConnectionContext* context = record->ContextList.Find(PeerKeyText(peer).View())) {
    context->IsOnline = true;
  }
}

void ClientRegistry::Heard(std::string_view ip) {
  if (WorkstationRecord* record = FindRecord(ip)) record->LastHeard = clock_.Now();
}

void ClientRegistry::RefreshRequestTime(const std::string& ip) {
  const TimePoint now = clock_.Now();
  Heard(ip);
  ForEachProduct(pools_, [&](ProductRecord& product) {
    if (WorkstationEntry* entry = product.PendingList.Find(ip)) entry->OnlineTime = now;
  });
}

bool ClientRegistry::HasClaim(const WorkstationRecord& record, std::string_view poolId,
                              std::string_view productCode) {
  return ClaimCount(record, poolId, productCode) > 0;
}

int ClientRegistry::ClaimCount(const WorkstationRecord& record, std::string_view poolId,
                               std::string_view productCode) {
  return record.ClaimCounts.Count(PairKey(poolId, productCode));
}

void ClientRegistry::AppendClaim(WorkstationRecord& record, const std::string& poolId,
                                 std::string_view code, const std::string& name) {
  auto claim = std::make_unique<ProductLabel>();
  claim->ProductCode = code;
  claim->ProductName = name;
  record.ClaimList.Append(poolId, std::move(claim));
  record.ClaimCounts.Add(PairKey(poolId, code), 1);
}

template <typename Removals>
void ClientRegistry::RemoveClaims(WorkstationRecord& record, int count, Removals&& removals) {
  if (count <= 0) return;
  // The last equal claims go first: mark them walking back, then remove them in one pass.
  std::vector<bool> drop(static_cast<std::size_t>(record.ClaimList.Count()), false);
  for (int i = record.ClaimList.Count() - 1; i >= 0 && count > 0; --i) {
    const ProductLabel* claim = record.ClaimList.ObjectAt(i);
    if (!claim) continue;
    const std::string key = PairKey(record.ClaimList.KeyAt(i), claim->ProductCode);
    int* left = removals(key);
    if (left == nullptr || *left <= 0) continue;
    --*left;
    drop[static_cast<std::size_t>(i)] = true;
    --count;
    record.ClaimCounts.Add(key, -1);
  }
  record.ClaimList.EraseWhere([&drop](int i) { return drop[static_cast<std::size_t>(i)]; });
}

void ClientRegistry::BeginRefreshScan(RefreshList& refreshList) {
  refreshList.clear();
  const TimePoint now = clock_.Now();
  bool expired = false;
  ForEachProduct(pools_, [&](ProductRecord& product) {
    // Whole seconds only: 20.9 s is still 20.
    expired |= EraseEntriesIf(product.PendingList, [now](const WorkstationEntry& entry) {
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry.OnlineTime);
      return age.count() > kRequestMaxAgeSeconds;
    });
  });
  for (int r = WorkstationList.Count() - 1; r >= 0; --r) {
    WorkstationRecord* record = WorkstationList.ObjectAt(r);
    if (!record) continue;
    for (const auto& entry : record->ContextList) {
      if (!entry.object) continue;
      entry.object->IsOnline = false;
      refreshList.push_back({entry.key, entry.object->Peer, entry.object->Serial});
    }
    // A host without any confirmed connection is forgotten, pending requests and all.
    if (record->ContextList.Empty()) EraseRecord(r);
  }
  if (expired) Changed();
  DropOrphanEntries();
}

void ClientRegistry::DropOrphanEntries() {
  auto orphan = [this](const WorkstationEntry& entry) { return FindRecord(entry.IP) == nullptr; };
  for (const auto& pool : pools_.PoolList) {
    if (!pool.object) continue;
    for (const auto& slot : pool.object->ProductList) {
      if (!slot.object) continue;
      ProductRecord& product = *slot.object;
      EraseEntriesIf(product.PendingList, orphan);
      EraseEntriesIf(product.SeatList, [&](const WorkstationEntry& entry) {
        if (!orphan(entry)) return false;
        TellSeat(SeatCause::kScanRemoval, pool.object->PoolId, product, entry);
        return true;
      });
    }
  }
}

void ClientRegistry::SetSeatSignal(std::function<void(const SeatChange&)> signal) {
  seatSignal_ = std::move(signal);
}

void ClientRegistry::TellSeat(SeatCause cause, std::string_view poolId,
                              const ProductRecord& product, const WorkstationEntry& host) const {
  if (!seatSignal_) return;
  const SeatCount seats{.inUse = product.SeatList.Count(), .nodes = NodeCount(product.Nodes)};
  seatSignal_(SeatChange{cause, Trim(poolId), product.ProductCode, host, seats});
}

void ClientRegistry::EndSeat(SeatCause cause, std::string_view poolId, ProductRecord& product,
                             std::string_view ip) {
  const int i = product.SeatList.IndexOf(ip);
  if (i < 0) return;
  if (const WorkstationEntry* host = product.SeatList.ObjectAt(i)) {
    TellSeat(cause, poolId, product, *host);
  }
  product.SeatList.Erase(i);
}

void ClientRegistry::EndRefreshScan(RefreshList& refreshList) {
  const SeatCause before = disconnectCause_;
  disconnectCause_ = SeatCause::kScanRemoval;
  while (!refreshList.empty()) {
    const RefreshEntry entry = std::move(refreshList.back());
    refreshList.pop_back();
    const ConnectionContext* context = FindContext(entry);
    if (context && !context->IsOnline) ConnectionLost(entry.peer);
  }
  disconnectCause_ = before;
}

ConnectionContext* ClientRegistry::FindContext(const RefreshEntry& entry) const {
  const WorkstationRecord* record = FindRecord(entry.peer.addr);
  if (!record) return nullptr;
  ConnectionContext* context = record->ContextList.Find(entry.peerKey);
  return context && context->Serial == entry.contextSerial ? context : nullptr;
}

WorkstationRecord* ClientRegistry::FindRecord(std::string_view ip) const {
  // A command's read and its handlers ask for the same host in turn.
  if (lastFound_ != nullptr && ip == lastFoundIp_) return lastFound_;
  const auto found = recordsByIp_.find(ip);
  if (found == recordsByIp_.end()) return nullptr;
  lastFoundIp_.assign(ip);
  lastFound_ = found->second;
  // The list was changed behind the index. O(1), so that lookups stay O(1) in debug builds.
  assert(recordsByIp_.size() == static_cast<std::size_t>(WorkstationList.Count()));
  return lastFound_;
}

// From the end: the record that goes is most often that of a workstation that came and left
// just now, among thousands that stay.
int ClientRegistry::RecordIndex(const WorkstationRecord* record) const {
  for (int i = WorkstationList.Count() - 1; i >= 0; --i) {
    if (WorkstationList.ObjectAt(i) == record) return i;
  }
  return -1;
}

void ClientRegistry::AppendRecord(const std::string& ip,
                                  std::unique_ptr<WorkstationRecord> record) {
  // Indexed first: if that fails, the record is in neither.
  const auto [indexed, added] = recordsByIp_.emplace(ip, record.get());
  assert(added);
  try {
    WorkstationList.Append(ip, std::move(record));
  } catch (...) {
    recordsByIp_.erase(indexed);
    throw;
  }
}

void ClientRegistry::EraseRecord(int index) {
  if (index < 0) return;
  lastFound_ = nullptr;
  recordsByIp_.erase(WorkstationList.KeyAt(index));
  WorkstationList.Erase(index);
}

}  // namespace kv
