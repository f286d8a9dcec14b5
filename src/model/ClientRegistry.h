// The client registry: which workstation hosts asked for which product of which pool, which are
// connected, and over which TCP connections. It keeps two views in step: the RequestList and
// LinkedList of every product (pool side) and one TClientInfo per host IP (host side).
//
// Called by the TCP and UDP handlers and the refresh scan, all on the service thread only; the
// registry does no network I/O and never closes a connection. After most changes it raises the
// change signal, which the service turns into a reload of the page being shown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Clock.h"
#include "model/DataType.h"

namespace kv {

class ConfigSnapshot;
class ConfigStore;
class LockInventory;

// One connection context collected by a refresh scan. The context is named, not pointed to, so
// one freed meanwhile is recognised and never touched.
struct RefreshEntry {
  std::string peerKey;
  PeerId peer;
  std::uint64_t contextSerial = 0;
};
using RefreshList = std::vector<RefreshEntry>;

class ClientRegistry {
 public:
  ClientRegistry(LockInventory& pools, const ConfigStore& config, const Clock& clock);
  ~ClientRegistry();
  ClientRegistry(const ClientRegistry&) = delete;
  ClientRegistry& operator=(const ClientRegistry&) = delete;

  // Raised after a change that the page of the current pool must show.
  void SetChangeSignal(std::function<void()> signal);

  // Host IP -> client record, owned; one record per IP. Read it freely, but change it only
  // through the operations below: they keep an index of it by IP.
  KeyedList<TClientInfo> ClientInfoList;

  void AddClientInfo(const std::string& cliComputerName, const std::string& ip,
                     const std::string& mac, const std::string& productInfo, int remotePort,
                     const std::string& lockId);
  void UpDateClientInfo(const std::shared_ptr<Connection>& cliCon, const std::string& ip,
                        const std::string& productId, const std::string& lockId);
  // `cliCon` may be null (no connection).
  void DelClientInfo(const std::string& ip, const std::string& productInfo, int ptype,
                     const Connection* cliCon);
  void ClientExceptionDisConnection(const PeerId& peer);
  // The service is single-threaded, so the registry lock is the thread itself.
  void LockedDisConnection(const PeerId& peer) { ClientExceptionDisConnection(peer); }
  void SetClientOnLine(const PeerId& peer);
  void RefreshRequestTime(const std::string& ip);
  bool IsMacAllowed(std::string_view lockId, std::string_view mac) const;
  // The same over a configuration read once for a whole operation.
  static bool IsMacAllowed(const ConfigSnapshot& config, std::string_view lockId,
                           std::string_view mac);
  static bool HasClaim(const TClientInfo& record, std::string_view lockId,
                       std::string_view productCode);

  // Start of a refresh scan: drops request entries older than 20 s, marks every context offline
  // and collects it into `refreshList`, drops records without any context, then
  // ClearOrphanClientInfo.
  void ScanClientInfo(RefreshList& refreshList);
  // End of a refresh scan: unregisters every collected context still offline; empties the list.
  void ClearOffLineClients(RefreshList& refreshList);
  void ClearOrphanClientInfo();

  // The context a refresh entry names, if it still belongs to a client record.
  TIndyContext* FindContext(const RefreshEntry& entry) const;

 private:
  void Changed();
  // ClientInfoList through its index: the record of `ip` (letter case ignored, as the list's
  // own lookup does), adding a record, removing the record at a position.
  TClientInfo* FindRecord(std::string_view ip) const;
  int RecordIndex(const TClientInfo* record) const;
  void AppendRecord(const std::string& ip, std::unique_ptr<TClientInfo> record);
  void EraseRecord(int index);

  LockInventory& pools_;
  const ConfigStore& config_;
  const Clock& clock_;
  std::function<void()> signal_;
  std::uint64_t nextSerial_ = 1;
  // ClientInfoList by IP folded to lower case: a refresh scan over thousands of connections
  // looks a record up for every one of them.
  std::unordered_map<std::string, TClientInfo*> recordsByIp_;
};

}  // namespace kv
