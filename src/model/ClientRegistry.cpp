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
#include "model/LockInventory.h"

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
void ForEachProduct(const LockInventory& pools, Visit&& visit) {
  for (const auto& pool : pools.LockInfoList) {
    if (!pool.object) continue;
    for (const auto& product : pool.object->ProductList) {
      if (product.object) visit(*product.object);
    }
  }
}

// Calls `visit` for the product `code` of every pool whose trimmed id equals `lockId`. A message
// names a pool by its id without blanks, while the stored id may carry some.
template <typename Visit>
void ForEachNamedProduct(const LockInventory& pools, std::string_view lockId, std::string_view code,
                         Visit&& visit) {
  for (TLockInfo* pool : pools.PoolsWithTrimmedId(lockId)) {
    if (TProduce* product = pool->ProductList.Find(code)) visit(*product);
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
bool EraseEntriesIf(KeyedList<TClientBaseInfo>& list, Drop&& drop) {
  return list.EraseWhere([&](int i) {
    const TClientBaseInfo* entry = list.ObjectAt(i);
    return entry != nullptr && drop(*entry);
  }) > 0;
}

std::unique_ptr<TClientBaseInfo> MakeHostEntry(const std::string& hostName, const std::string& ip,
                                               std::string_view mac, int port, TimePoint time) {
  auto entry = std::make_unique<TClientBaseInfo>();
  entry->HostName = hostName;
  entry->MAC = mac;
  entry->IP = ip;
  entry->UDPPort = port;
  entry->OnlineTime = time;
  entry->Since = time;
  return entry;
}

std::unique_ptr<TLockBaseInfo> MakeHolder(std::string_view lockId, std::string_view code) {
  auto holder = std::make_unique<TLockBaseInfo>();
  holder->LockId = lockId;
  holder->ProductList.AppendKey(std::string(code));
  return holder;
}

bool HeldBy(const TIndyContext& context, std::string_view lockId, std::string_view code) {
  const TLockBaseInfo* holder = context.LockBaseInfo.Find(lockId);
  return holder && holder->ProductList.Contains(code);
}

// How many connections of the record hold (lockId, code).
int HoldCount(const TClientInfo& record, std::string_view lockId, std::string_view code) {
  int holds = 0;
  for (const auto& context : record.SocketList) {
    if (context.object && HeldBy(*context.object, lockId, code)) ++holds;
  }
  return holds;
}

std::string PairKey(std::string_view lockId, std::string_view code) {
  std::string key;
  key.reserve(lockId.size() + 1 + code.size());
  key.append(lockId).append(1, kFieldSeparator).append(code);
  return key;
}

// Whether the host at `ip` waits for `code` of the pool stored under exactly `lockId`.
bool IsPending(const LockInventory& pools, std::string_view lockId, std::string_view code,
               std::string_view ip) {
  const TLockInfo* pool = pools.FindPool(lockId);
  const TProduce* product = pool ? pool->ProductList.Find(code) : nullptr;
  return product && product->RequestList.Contains(ip);
}

}  // namespace

ClientRegistry::ClientRegistry(LockInventory& pools, const Clock& clock)
    : pools_(pools), clock_(clock) {}

ClientRegistry::~ClientRegistry() = default;

void ClientRegistry::SetChangeSignal(std::function<void()> signal) { signal_ = std::move(signal); }

void ClientRegistry::Changed() {
  if (signal_) signal_();
}

void ClientRegistry::AddClientInfo(const ConfigSnapshot& config, const std::string& cliComputerName,
                                   const std::string& ip, std::string_view mac,
                                   std::span<const std::string_view> productCodes, int remotePort,
                                   const std::string& lockId) {
  // A host new to the registry gets a record only if this call makes a request.
  std::unique_ptr<TClientInfo> fresh;
  TClientInfo* record = FindRecord(ip);
  if (!record) {
    fresh = std::make_unique<TClientInfo>();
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
      const TLockInfo* pool = slot.pool;
      signed char& admitted = admits[static_cast<std::size_t>(slot.poolIndex)];
      if (admitted < 0) admitted = config.IsMacAllowed(pool->LockId, mac) ? 1 : 0;
      if (admitted == 0) continue;
      if (!lockId.empty() && pools_.LockInfoList.KeyAt(slot.poolIndex) != lockId) continue;
      TProduce* product = slot.product;
      const auto [found, first] = seen.try_emplace(product);
      SeenProduct& state = found->second;
      if (first) {
        state.pending = product->RequestList.Contains(ip);
        state.linked = product->LinkedList.Contains(ip);
      }
      // A pending request is not repeated, and no further claim is made for it.
      if (state.pending) continue;
      if (!state.linked) {
        product->RequestList.Append(ip, MakeHostEntry(cliComputerName, ip, mac, remotePort, now));
        state.pending = true;
        newRequest = true;
      }
      if (ClaimCount(*record, pool->LockId, code) < kMaxEqualClaims) {
        AppendClaim(*record, pool->LockId, code, product->ProceduceName);
      }
    }
  }
  KeepForNextCall(keptSeen_, std::move(seen));
  keptAdmits_ = std::move(admits);
  if (fresh && newRequest) AppendRecord(ip, std::move(fresh));
}

void ClientRegistry::UpDateClientInfo(const std::shared_ptr<Connection>& cliCon,
                                      const std::string& ip, std::string_view productId,
                                      std::string_view lockId) {
  TClientInfo* record = FindRecord(ip);
  if (!record || !cliCon) return;
  const PeerKeyText peerKey(cliCon->Peer());
  if (TIndyContext* context = record->SocketList.Find(peerKey.View())) {
    if (TLockBaseInfo* holder = context->LockBaseInfo.Find(lockId)) {
      if (!holder->ProductList.Contains(productId)) {
        holder->ProductList.AppendKey(std::string(productId));
      }
    } else {
      context->LockBaseInfo.Append(std::string(lockId), MakeHolder(lockId, productId));
    }
  } else {
    auto created = std::make_unique<TIndyContext>();
    created->RtcCon = cliCon;
    created->Peer = cliCon->Peer();
    created->ClientInfo = peerKey.View();
    created->IsOnLine = true;
    created->Serial = nextSerial_++;
    created->LockBaseInfo.Append(std::string(lockId), MakeHolder(lockId, productId));
    record->SocketList.Append(std::string(peerKey.View()), std::move(created));
  }
  // The entry object moves, so a linked entry keeps the renewal time of its request; its Since
  // becomes the time of the grant.
  for (TLockInfo* pool : pools_.PoolsWithTrimmedId(lockId)) {
    TProduce* product = pool->ProductList.Find(productId);
    if (!product) continue;
    const int i = product->RequestList.IndexOf(ip);
    if (i >= 0) {
      std::unique_ptr<TClientBaseInfo> entry = product->RequestList.Take(i);
      entry->Since = clock_.Now();
      const TClientBaseInfo& granted = *entry;
      product->LinkedList.Append(ip, std::move(entry));
      TellSeat(SeatCause::kGrant, pool->LockId, *product, granted);
    }
    // A seat held over a connection always has a claim, so that the record lives as long as
    // the connection does.
    if (product->LinkedList.Contains(ip) && ClaimCount(*record, pool->LockId, productId) == 0) {
      AppendClaim(*record, pool->LockId, productId, product->ProceduceName);
    }
  }
}

void ClientRegistry::DelClientInfo(const std::string& ip, std::span<const ClaimGroup> claims,
                                   int ptype, const Connection* cliCon) {
  if (TClientInfo* record = FindRecord(ip)) {
    // The whole context goes, whatever the groups below name.
    if (cliCon) EraseKey(record->SocketList, PeerKeyText(cliCon->Peer()).View());
    // Claims are counted here and removed in one pass at the end; each distinct pair's product
    // lists are touched at most once per outcome, so that the work is linear in the claims.
    auto pairs = TakeKept(keptPairs_);
    // Each group's key is written into one buffer; only a new pair's key is copied.
    std::string key;
    int claimsLeft = record->ServerList.Count();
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
      ForEachNamedProduct(pools_, poolId, code, [&, &poolId = poolId](TProduce& product) {
        if (dropRequest) EraseKey(product.RequestList, ip);
        if (freeSeat && (ptype == 0 || ptype == 1)) {
          EndSeat(ptype == 1 ? SeatCause::kRelease : SeatCause::kExit, poolId, product, ip);
        }
      });
    }
    if (recordGone) {
      EraseRecord(RecordIndex(record));
    } else {
      RemoveClaims(*record, record->ServerList.Count() - claimsLeft,
                   [&pairs](std::string_view pairKey) -> int* {
                     const auto found = pairs.find(pairKey);
                     return found == pairs.end() ? nullptr : &found->second.removals;
                   });
    }
    KeepForNextCall(keptPairs_, std::move(pairs));
  }
  Changed();
}

void ClientRegistry::ClientExceptionDisConnection(const PeerId& peer) {
  TClientInfo* found = FindRecord(peer.addr);
  if (!found) return;
  TClientInfo& record = *found;
  std::unique_ptr<TIndyContext> leaving;
  const int contextIndex = record.SocketList.IndexOf(PeerKeyText(peer).View());
  if (contextIndex >= 0) leaving = record.SocketList.Take(contextIndex);
  // When no connection of the host holds anything any more, its seats have no one left to
  // release them: they go now rather than at the next refresh scan.
  SettleSeats(record, leaving.get(), record.SocketList.Empty());
  if (record.ServerList.Empty()) EraseRecord(RecordIndex(&record));
  Changed();
}

void ClientRegistry::SettleSeats(TClientInfo& record, const TIndyContext* leaving, bool everySeat) {
  if (!leaving && !everySeat) return;
  // Each pair of the record's claims, settled once: how many of its claims go.
  auto removals = TakeKept(keptRemovals_);
  int removed = 0;
  std::vector<std::pair<std::string, std::string>> freed;  // (pool id, code)
  for (const auto& claim : record.ServerList) {
    if (!claim.object) continue;
    const std::string& lockId = claim.key;
    const std::string& code = claim.object->ProceduceId;
    const auto [pair, first] = removals.try_emplace(PairKey(lockId, code), 0);
    if (!first) continue;
    // A claim names its pool by the stored id, a connection by the id the workstation sent.
    const std::string_view named = Trim(lockId);
    const bool held = leaving && HeldBy(*leaving, named, code);
    if (!held && !(everySeat && !IsPending(pools_, lockId, code, record.IP))) continue;
    const int count = ClaimCount(record, lockId, code);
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
  for (const auto& [lockId, code] : freed) {
    ForEachNamedProduct(pools_, lockId, code, [&, &lockId = lockId](TProduce& product) {
      EndSeat(disconnectCause_, lockId, product, record.IP);
    });
  }
}

void ClientRegistry::SetClientOnLine(const PeerId& peer) {
  // A context is always filed under the record of its own peer address (the connect command
  // passes the peer address as the IP), so only that record can hold the peer key.
  TClientInfo* record = FindRecord(peer.addr);
  if (!record) return;
  record->LastHeard = clock_.Now();
  if (TIndyContext* context = record->SocketList.Find(PeerKeyText(peer).View())) {
    context->IsOnLine = true;
  }
}

void ClientRegistry::Heard(std::string_view ip) {
  if (TClientInfo* record = FindRecord(ip)) record->LastHeard = clock_.Now();
}

void ClientRegistry::RefreshRequestTime(const std::string& ip) {
  const TimePoint now = clock_.Now();
  Heard(ip);
  ForEachProduct(pools_, [&](TProduce& product) {
    if (TClientBaseInfo* entry = product.RequestList.Find(ip)) entry->OnlineTime = now;
  });
}

bool ClientRegistry::HasClaim(const TClientInfo& record, std::string_view lockId,
                              std::string_view productCode) {
  return ClaimCount(record, lockId, productCode) > 0;
}

int ClientRegistry::ClaimCount(const TClientInfo& record, std::string_view lockId,
                               std::string_view productCode) {
  return record.ClaimCounts.Count(PairKey(lockId, productCode));
}

void ClientRegistry::AppendClaim(TClientInfo& record, const std::string& lockId,
                                 std::string_view code, const std::string& name) {
  auto claim = std::make_unique<TProduceBaseInfo>();
  claim->ProceduceId = code;
  claim->ProceduceName = name;
  record.ServerList.Append(lockId, std::move(claim));
  record.ClaimCounts.Add(PairKey(lockId, code), 1);
}

template <typename Removals>
void ClientRegistry::RemoveClaims(TClientInfo& record, int count, Removals&& removals) {
  if (count <= 0) return;
  // The last equal claims go first: mark them walking back, then remove them in one pass.
  std::vector<bool> drop(static_cast<std::size_t>(record.ServerList.Count()), false);
  for (int i = record.ServerList.Count() - 1; i >= 0 && count > 0; --i) {
    const TProduceBaseInfo* claim = record.ServerList.ObjectAt(i);
    if (!claim) continue;
    const std::string key = PairKey(record.ServerList.KeyAt(i), claim->ProceduceId);
    int* left = removals(key);
    if (left == nullptr || *left <= 0) continue;
    --*left;
    drop[static_cast<std::size_t>(i)] = true;
    --count;
    record.ClaimCounts.Add(key, -1);
  }
  record.ServerList.EraseWhere([&drop](int i) { return drop[static_cast<std::size_t>(i)]; });
}

void ClientRegistry::ScanClientInfo(RefreshList& refreshList) {
  refreshList.clear();
  const TimePoint now = clock_.Now();
  bool expired = false;
  ForEachProduct(pools_, [&](TProduce& product) {
    // Whole seconds only: 20.9 s is still 20.
    expired |= EraseEntriesIf(product.RequestList, [now](const TClientBaseInfo& entry) {
      const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry.OnlineTime);
      return age.count() > kRequestMaxAgeSeconds;
    });
  });
  for (int r = ClientInfoList.Count() - 1; r >= 0; --r) {
    TClientInfo* record = ClientInfoList.ObjectAt(r);
    if (!record) continue;
    for (const auto& entry : record->SocketList) {
      if (!entry.object) continue;
      entry.object->IsOnLine = false;
      refreshList.push_back({entry.key, entry.object->Peer, entry.object->Serial});
    }
    // A host without any confirmed connection is forgotten, pending requests and all.
    if (record->SocketList.Empty()) EraseRecord(r);
  }
  if (expired) Changed();
  ClearOrphanClientInfo();
}

void ClientRegistry::ClearOrphanClientInfo() {
  auto orphan = [this](const TClientBaseInfo& entry) { return FindRecord(entry.IP) == nullptr; };
  for (const auto& pool : pools_.LockInfoList) {
    if (!pool.object) continue;
    for (const auto& slot : pool.object->ProductList) {
      if (!slot.object) continue;
      TProduce& product = *slot.object;
      EraseEntriesIf(product.RequestList, orphan);
      EraseEntriesIf(product.LinkedList, [&](const TClientBaseInfo& entry) {
        if (!orphan(entry)) return false;
        TellSeat(SeatCause::kScanRemoval, pool.object->LockId, product, entry);
        return true;
      });
    }
  }
}

void ClientRegistry::SetSeatSignal(std::function<void(const SeatChange&)> signal) {
  seatSignal_ = std::move(signal);
}

void ClientRegistry::TellSeat(SeatCause cause, std::string_view lockId, const TProduce& product,
                              const TClientBaseInfo& host) const {
  if (!seatSignal_) return;
  const SeatCount seats{.inUse = product.LinkedList.Count(), .nodes = NodeCount(product.NetNodes)};
  seatSignal_(SeatChange{cause, Trim(lockId), product.ProceduceId, host, seats});
}

void ClientRegistry::EndSeat(SeatCause cause, std::string_view lockId, TProduce& product,
                             std::string_view ip) {
  const int i = product.LinkedList.IndexOf(ip);
  if (i < 0) return;
  if (const TClientBaseInfo* host = product.LinkedList.ObjectAt(i)) {
    TellSeat(cause, lockId, product, *host);
  }
  product.LinkedList.Erase(i);
}

void ClientRegistry::ClearOffLineClients(RefreshList& refreshList) {
  const SeatCause before = disconnectCause_;
  disconnectCause_ = SeatCause::kScanRemoval;
  while (!refreshList.empty()) {
    const RefreshEntry entry = std::move(refreshList.back());
    refreshList.pop_back();
    const TIndyContext* context = FindContext(entry);
    if (context && !context->IsOnLine) ClientExceptionDisConnection(entry.peer);
  }
  disconnectCause_ = before;
}

TIndyContext* ClientRegistry::FindContext(const RefreshEntry& entry) const {
  const TClientInfo* record = FindRecord(entry.peer.addr);
  if (!record) return nullptr;
  TIndyContext* context = record->SocketList.Find(entry.peerKey);
  return context && context->Serial == entry.contextSerial ? context : nullptr;
}

TClientInfo* ClientRegistry::FindRecord(std::string_view ip) const {
  // A command's read and its handlers ask for the same host in turn.
  if (lastFound_ != nullptr && ip == lastFoundIp_) return lastFound_;
  const auto found = recordsByIp_.find(ip);
  if (found == recordsByIp_.end()) return nullptr;
  lastFoundIp_.assign(ip);
  lastFound_ = found->second;
  // The list was changed behind the index. O(1), so that lookups stay O(1) in debug builds.
  assert(recordsByIp_.size() == static_cast<std::size_t>(ClientInfoList.Count()));
  return lastFound_;
}

// From the end: the record that goes is most often that of a workstation that came and left
// just now, among thousands that stay.
int ClientRegistry::RecordIndex(const TClientInfo* record) const {
  for (int i = ClientInfoList.Count() - 1; i >= 0; --i) {
    if (ClientInfoList.ObjectAt(i) == record) return i;
  }
  return -1;
}

void ClientRegistry::AppendRecord(const std::string& ip, std::unique_ptr<TClientInfo> record) {
  // Indexed first: if that fails, the record is in neither.
  const auto [indexed, added] = recordsByIp_.emplace(ip, record.get());
  assert(added);
  try {
    ClientInfoList.Append(ip, std::move(record));
  } catch (...) {
    recordsByIp_.erase(indexed);
    throw;
  }
}

void ClientRegistry::EraseRecord(int index) {
  if (index < 0) return;
  lastFound_ = nullptr;
  recordsByIp_.erase(ClientInfoList.KeyAt(index));
  ClientInfoList.Erase(index);
}

}  // namespace kv
