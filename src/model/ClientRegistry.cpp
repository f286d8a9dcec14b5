#include "model/ClientRegistry.h"

#include <cassert>
#include <chrono>
#include <utility>

#include "core/ConfigSnapshot.h"
#include "core/ConfigStore.h"
#include "core/Fields.h"
#include "core/TextUtil.h"
#include "model/LockInventory.h"

namespace kv {

namespace {

// A pending request older than this many whole seconds is dropped at the next refresh scan.
constexpr long long kRequestMaxAgeSeconds = 20;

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
  for (const auto& pool : pools.LockInfoList) {
    if (!pool.object || Trim(pool.object->LockId) != lockId) continue;
    if (TProduce* product = pool.object->ProductList.Find(code)) visit(*product);
  }
}

// Removes and frees the first entry under `key`, if any.
template <typename T>
void EraseKey(KeyedList<T>& list, std::string_view key) {
  const int i = list.IndexOf(key);
  if (i >= 0) list.Erase(i);
}

// Removes and frees, from last to first, every entry whose object satisfies `drop`.
template <typename Drop>
bool EraseEntriesIf(KeyedList<TClientBaseInfo>& list, Drop&& drop) {
  bool removed = false;
  for (int i = list.Count() - 1; i >= 0; --i) {
    const TClientBaseInfo* entry = list.ObjectAt(i);
    if (entry && drop(*entry)) {
      list.Erase(i);
      removed = true;
    }
  }
  return removed;
}

std::unique_ptr<TClientBaseInfo> MakeHostEntry(const std::string& hostName, const std::string& ip,
                                               const std::string& mac, int port, TimePoint time) {
  auto entry = std::make_unique<TClientBaseInfo>();
  entry->HostName = hostName;
  entry->MAC = mac;
  entry->IP = ip;
  entry->UDPPort = port;
  entry->OnlineTime = time;
  return entry;
}

std::unique_ptr<TLockBaseInfo> MakeHolder(const std::string& lockId, const std::string& code) {
  auto holder = std::make_unique<TLockBaseInfo>();
  holder->LockId = lockId;
  holder->ProductList.AppendKey(code);
  return holder;
}

// Number of confirmations made over a connection: every code of every holder counts.
int ConfirmationCount(const TIndyContext& context) {
  int total = 0;
  for (const auto& holder : context.LockBaseInfo) {
    if (holder.object) total += holder.object->ProductList.Count();
  }
  return total;
}

bool HeldBy(const TIndyContext& context, std::string_view lockId, std::string_view code) {
  const TLockBaseInfo* holder = context.LockBaseInfo.Find(lockId);
  return holder && holder->ProductList.Contains(code);
}

struct ClaimPair {
  std::string code;
  std::string poolId;
};

// A claim group without its closing "}": "{", the product code, \001, the pool id.
ClaimPair ReadClaimGroup(std::string_view group) {
  if (!group.empty()) group.remove_prefix(1);
  int at = 1;
  ClaimPair pair;
  pair.code = NextField(group, kFieldSeparator, at);
  pair.poolId = NextField(group, kFieldSeparator, at);
  return pair;
}

// Removes and frees the last claim equal to (lockId, productCode), if any.
void ReleaseClaim(TClientInfo& record, std::string_view lockId, std::string_view productCode) {
  for (int i = record.ServerList.Count() - 1; i >= 0; --i) {
    const TProduceBaseInfo* claim = record.ServerList.ObjectAt(i);
    if (record.ServerList.KeyAt(i) == lockId && claim && claim->ProceduceId == productCode) {
      record.ServerList.Erase(i);
      return;
    }
  }
}

// Removes, from the last claim back, the claims confirmed over `context`; a product whose last
// equal claim goes loses the host's linked entry.
void ReleaseHeldClaims(const LockInventory& pools, TClientInfo& record,
                       const TIndyContext& context) {
  const int total = ConfirmationCount(context);
  int removed = 0;
  for (int i = record.ServerList.Count() - 1; i >= 0 && removed < total; --i) {
    const TProduceBaseInfo* claim = record.ServerList.ObjectAt(i);
    const std::string lockId = record.ServerList.KeyAt(i);
    if (!claim || !HeldBy(context, lockId, claim->ProceduceId)) continue;
    const std::string code = claim->ProceduceId;
    record.ServerList.Erase(i);
    ++removed;
    if (ClientRegistry::HasClaim(record, lockId, code)) continue;
    ForEachNamedProduct(pools, lockId, code,
                        [&record](TProduce& product) { EraseKey(product.LinkedList, record.IP); });
  }
}

}  // namespace

ClientRegistry::ClientRegistry(LockInventory& pools, const ConfigStore& config, const Clock& clock)
    : pools_(pools), config_(config), clock_(clock) {}

ClientRegistry::~ClientRegistry() = default;

void ClientRegistry::SetChangeSignal(std::function<void()> signal) { signal_ = std::move(signal); }

void ClientRegistry::Changed() {
  if (signal_) signal_();
}

void ClientRegistry::AddClientInfo(const std::string& cliComputerName, const std::string& ip,
                                   const std::string& mac, const std::string& productInfo,
                                   int remotePort, const std::string& lockId) {
  // A host new to the registry gets a record only if this call makes a request.
  std::unique_ptr<TClientInfo> fresh;
  TClientInfo* record = FindRecord(ip);
  if (!record) {
    fresh = std::make_unique<TClientInfo>();
    fresh->HostName = cliComputerName;
    fresh->MAC = mac;
    fresh->IP = ip;
    fresh->UDPPort = remotePort;
    record = fresh.get();
  }
  bool newRequest = false;
  bool notLinked = false;
  const TimePoint now = clock_.Now();
  const ConfigSnapshot config = config_.Snapshot();
  int position = 1;
  while (position <= static_cast<int>(productInfo.size())) {
    const std::string code = NextField(productInfo, kFieldSeparator, position);
    for (const auto& entry : pools_.LockInfoList) {
      const TLockInfo* pool = entry.object.get();
      if (!pool || !IsMacAllowed(config, pool->LockId, mac)) continue;
      if (!lockId.empty() && entry.key != lockId) continue;
      TProduce* product = pool->ProductList.Find(code);
      // A pending request is not repeated, and no further claim is made for it.
      if (!product || product->RequestList.Contains(ip)) continue;
      const bool linked = product->LinkedList.Contains(ip);
      if (!linked) {
        product->RequestList.Append(ip, MakeHostEntry(cliComputerName, ip, mac, remotePort, now));
        newRequest = true;
        notLinked = true;
      }
      auto claim = std::make_unique<TProduceBaseInfo>();
      claim->ProceduceId = code;
      claim->ProceduceName = product->ProceduceName;
      record->ServerList.Append(pool->LockId, std::move(claim));
    }
  }
  if (notLinked) record->State.emplace_back("0");
  if (fresh && newRequest) AppendRecord(ip, std::move(fresh));
}

void ClientRegistry::UpDateClientInfo(const std::shared_ptr<Connection>& cliCon,
                                      const std::string& ip, const std::string& productId,
                                      const std::string& lockId) {
  TClientInfo* record = FindRecord(ip);
  if (!record) return;
  for (auto& state : record->State) {
    if (state == "0") {
      state = "1";
      break;
    }
  }
  if (!cliCon) return;  // nothing to bind; the state change stays
  const std::string peerKey = cliCon->Peer().Key();
  if (TIndyContext* context = record->SocketList.Find(peerKey)) {
    if (TLockBaseInfo* holder = context->LockBaseInfo.Find(lockId)) {
      holder->ProductList.AppendKey(productId);
    } else {
      context->LockBaseInfo.Append(lockId, MakeHolder(lockId, productId));
    }
  } else {
    auto created = std::make_unique<TIndyContext>();
    created->RtcCon = cliCon;
    created->Peer = cliCon->Peer();
    created->ClientInfo = peerKey;
    created->IsOnLine = true;
    created->Serial = nextSerial_++;
    created->LockBaseInfo.Append(lockId, MakeHolder(lockId, productId));
    record->SocketList.Append(peerKey, std::move(created));
  }
  // The entry object moves unchanged, so a linked entry keeps the time of its request.
  ForEachNamedProduct(pools_, lockId, productId, [&ip](TProduce& product) {
    const int i = product.RequestList.IndexOf(ip);
    if (i >= 0) product.LinkedList.Append(ip, product.RequestList.Take(i));
  });
}

void ClientRegistry::DelClientInfo(const std::string& ip, const std::string& productInfo, int ptype,
                                   const Connection* cliCon) {
  if (TClientInfo* record = FindRecord(ip)) {
    // The whole context goes, whatever the groups below name.
    if (cliCon) EraseKey(record->SocketList, cliCon->Peer().Key());
    int position = 1;
    while (position <= static_cast<int>(productInfo.size())) {
      const auto [code, poolId] = ReadClaimGroup(NextField(productInfo, '}', position));
      // Once the record is gone, every remaining pair counts as the last claim of its kind.
      bool last = true;
      if (record) {
        ReleaseClaim(*record, poolId, code);
        if (record->ServerList.Empty()) {
          EraseRecord(RecordIndex(record));
          record = nullptr;
        } else {
          last = !HasClaim(*record, poolId, code);
        }
      }
      ForEachNamedProduct(pools_, poolId, code, [&](TProduce& product) {
        if (ptype == 0) EraseKey(product.RequestList, ip);
        if (ptype == 1 && last) EraseKey(product.LinkedList, ip);
      });
    }
  }
  Changed();
}

void ClientRegistry::ClientExceptionDisConnection(const PeerId& peer) {
  TClientInfo* found = FindRecord(peer.addr);
  if (!found) return;
  TClientInfo& record = *found;
  const int contextIndex = record.SocketList.IndexOf(peer.Key());
  if (contextIndex >= 0) {
    if (const TIndyContext* context = record.SocketList.ObjectAt(contextIndex)) {
      ReleaseHeldClaims(pools_, record, *context);
    }
    record.SocketList.Erase(contextIndex);
  }
  if (record.ServerList.Empty()) EraseRecord(RecordIndex(&record));
  Changed();
}

void ClientRegistry::SetClientOnLine(const PeerId& peer) {
  // A context is always filed under the record of its own peer address (the connect command
  // passes the peer address as the IP), so only that record can hold the peer key.
  TClientInfo* record = FindRecord(peer.addr);
  if (!record) return;
  if (TIndyContext* context = record->SocketList.Find(peer.Key())) context->IsOnLine = true;
}

void ClientRegistry::RefreshRequestTime(const std::string& ip) {
  const TimePoint now = clock_.Now();
  ForEachProduct(pools_, [&](TProduce& product) {
    if (TClientBaseInfo* entry = product.RequestList.Find(ip)) entry->OnlineTime = now;
  });
}

bool ClientRegistry::IsMacAllowed(std::string_view lockId, std::string_view mac) const {
  return IsMacAllowed(config_.Snapshot(), lockId, mac);
}

bool ClientRegistry::IsMacAllowed(const ConfigSnapshot& config, std::string_view lockId,
                                  std::string_view mac) {
  return config.IsMacAllowed(lockId, mac);
}

bool ClientRegistry::HasClaim(const TClientInfo& record, std::string_view lockId,
                              std::string_view productCode) {
  for (const auto& claim : record.ServerList) {
    if (claim.key == lockId && claim.object && claim.object->ProceduceId == productCode) {
      return true;
    }
  }
  return false;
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
  ForEachProduct(pools_, [&](TProduce& product) {
    EraseEntriesIf(product.RequestList, orphan);
    EraseEntriesIf(product.LinkedList, orphan);
  });
}

void ClientRegistry::ClearOffLineClients(RefreshList& refreshList) {
  while (!refreshList.empty()) {
    const RefreshEntry entry = std::move(refreshList.back());
    refreshList.pop_back();
    const TIndyContext* context = FindContext(entry);
    if (context && !context->IsOnLine) LockedDisConnection(entry.peer);
  }
}

TIndyContext* ClientRegistry::FindContext(const RefreshEntry& entry) const {
  const TClientInfo* record = FindRecord(entry.peer.addr);
  if (!record) return nullptr;
  TIndyContext* context = record->SocketList.Find(entry.peerKey);
  return context && context->Serial == entry.contextSerial ? context : nullptr;
}

TClientInfo* ClientRegistry::FindRecord(std::string_view ip) const {
  const auto found = recordsByIp_.find(ToLowerAscii(ip));
  TClientInfo* record = found == recordsByIp_.end() ? nullptr : found->second;
  assert(record == ClientInfoList.Find(ip));  // the list was changed behind the index
  return record;
}

int ClientRegistry::RecordIndex(const TClientInfo* record) const {
  for (int i = 0; i < ClientInfoList.Count(); ++i) {
    if (ClientInfoList.ObjectAt(i) == record) return i;
  }
  return -1;
}

void ClientRegistry::AppendRecord(const std::string& ip, std::unique_ptr<TClientInfo> record) {
  TClientInfo* stored = ClientInfoList.Append(ip, std::move(record));
  try {
    recordsByIp_[ToLowerAscii(ip)] = stored;
  } catch (...) {
    ClientInfoList.Erase(ClientInfoList.Count() - 1);  // neither or both
    throw;
  }
}

void ClientRegistry::EraseRecord(int index) {
  if (index < 0) return;
  recordsByIp_.erase(ToLowerAscii(ClientInfoList.KeyAt(index)));
  ClientInfoList.Erase(index);
}

}  // namespace kv
