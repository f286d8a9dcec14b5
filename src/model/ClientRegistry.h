// The client registry: which workstation hosts asked for which product of which pool, which are
// connected, and over which TCP connections. It keeps two views in step: the PendingList and
// SeatList of every product (pool side) and one WorkstationRecord per host IP (host side).
//
// Called by the TCP and UDP handlers and the refresh scan, all on the service thread only; the
// registry does no network I/O and never closes a connection. After most changes it raises the
// change signal, which the service turns into a reload of the page being shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Clock.h"
#include "model/ClaimGroup.h"
#include "model/HashMap.h"
#include "model/Records.h"
#include "model/SeatCount.h"

namespace kv {

class ConfigSnapshot;
class PoolInventory;

// One connection context collected by a refresh scan. The context is named, not pointed to, so
// one freed meanwhile is recognised and never touched.
struct RefreshEntry {
  std::string peerKey;
  PeerId peer;
  std::uint64_t contextSerial = 0;
};
using RefreshList = std::vector<RefreshEntry>;

// Why a seat began or ended: the usage history records it.
enum class SeatCause { kGrant, kRelease, kExit, kLost, kScanRemoval, kAdminRelease };

struct SeatChange {
  SeatCause cause;
  std::string_view poolId;  // trimmed
  std::string_view code;
  const WorkstationEntry& host;  // the SeatList entry: name, IP, MAC, since
  SeatCount seats{};             // the product's seats, this one included while it is held
};

class ClientRegistry {
 public:
  // Equal claims (same pool id and product code) that requests can pile up on one host.
  static constexpr int kMaxEqualClaims = 8;

  ClientRegistry(PoolInventory& pools, const Clock& clock);
  ~ClientRegistry();
  ClientRegistry(const ClientRegistry&) = delete;
  ClientRegistry& operator=(const ClientRegistry&) = delete;

  // Raised after a change that the page of the current pool must show.
  void SetChangeSignal(std::function<void()> signal);
  // Raised for every seat granted or ended, as it happens (the entry still exists).
  void SetSeatSignal(std::function<void(const SeatChange&)> signal);
  // Seats that a lost connection frees are told with this cause (kLost unless a refresh scan or
  // an administrator ends the connection); returns the cause it replaces.
  SeatCause SetDisconnectCause(SeatCause cause) {
    const SeatCause before = disconnectCause_;
    disconnectCause_ = cause;
    return before;
  }

  // Host IP -> client record, owned; one record per IP. Read it freely, but change it only
  // through the operations below: they keep an index of it by IP.
  KeyedList<WorkstationRecord> WorkstationList;

  // `config` gives the pools' MAC allow-lists, read once by the caller for its whole message.
  // A claim is made only for a product that exists, and only while the host holds fewer than
  // kMaxEqualClaims equal ones.
  void AddRequests(const ConfigSnapshot& config, const std::string& cliComputerName,
                   const std::string& ip, std::string_view mac,
                   std::span<const std::string_view> productCodes, int remotePort,
                   const std::string& poolId);
  // A connection holds a product once, however often it connects for it. A seat it takes is
  // backed by a claim of its pool.
  void ConfirmSeat(const std::shared_ptr<Connection>& cliCon, const std::string& ip,
                   std::string_view productId, std::string_view poolId);
  // `cliCon` may be null (no connection). Never removes a claim that backs a seat held over a
  // live connection of the host: an exit (ptype 0, which anyone can forge by datagram) ends
  // pending requests and the claims beyond those seats only. A seat whose last claim goes and
  // that no connection holds is freed, whatever the ptype. Linear in the claims named.
  void ReleaseClaims(const std::string& ip, std::span<const ClaimGroup> claims, int ptype,
                     const Connection* cliCon);
  // The connection is gone: the claims it held go, down to what the host's other connections
  // hold; when no connection of the host holds anything any more, every seat of the host goes
  // (pending requests keep their time). A seat left without a claim is freed at once.
  void ConnectionLost(const PeerId& peer);
  void MarkOnline(const PeerId& peer);
  void RefreshRequestTime(const std::string& ip);
  // The host said something (a command, a keep-alive, a probe answer): its LastHeard is now.
  void Heard(std::string_view ip);
  static bool HasClaim(const WorkstationRecord& record, std::string_view poolId,
                       std::string_view productCode);
  // How many claims of the record equal (poolId, productCode).
  static int ClaimCount(const WorkstationRecord& record, std::string_view poolId,
                        std::string_view productCode);

  // Start of a refresh scan: drops request entries older than 20 s, marks every context offline
  // and collects it into `refreshList`, drops records without any context, then
  // DropOrphanEntries.
  void BeginRefreshScan(RefreshList& refreshList);
  // End of a refresh scan: unregisters every collected context still offline; empties the list.
  void EndRefreshScan(RefreshList& refreshList);
  void DropOrphanEntries();

  // The client record of `ip`, if any (indexed: O(1)).
  const WorkstationRecord* FindClient(std::string_view ip) const { return FindRecord(ip); }

  // The context a refresh entry names, if it still belongs to a client record.
  ConnectionContext* FindContext(const RefreshEntry& entry) const;

 private:
  void Changed();
  void TellSeat(SeatCause cause, std::string_view poolId, const ProductRecord& product,
                const WorkstationEntry& host) const;
  // Frees the seat of `ip` on `product` of pool `poolId`, telling why.
  void EndSeat(SeatCause cause, std::string_view poolId, ProductRecord& product,
               std::string_view ip);
  // WorkstationList through its index: the record of `ip` (letter case ignored, as the list's
  // own lookup does), adding a record, removing the record at a position.
  WorkstationRecord* FindRecord(std::string_view ip) const;
  int RecordIndex(const WorkstationRecord* record) const;
  // Claims are added and removed only here, keeping ClaimCounts in step.
  void AppendClaim(WorkstationRecord& record, const std::string& poolId, std::string_view code,
                   const std::string& name);
  // Removes `count` claims in all: for each pair key, as many of its equal claims as
  // removals(key) (an int*, null for none) says, the last ones first; one pass. The counts are
  // used up as the claims go.
  template <typename Removals>
  void RemoveClaims(WorkstationRecord& record, int count, Removals&& removals);
  // The host's seats that `leaving` (may be null) held, or with `everySeat` all its seats that
  // are not pending requests, keep only the claims that the remaining connections hold.
  void SettleSeats(WorkstationRecord& record, const ConnectionContext* leaving, bool everySeat);
  void AppendRecord(const std::string& ip, std::unique_ptr<WorkstationRecord> record);
  void EraseRecord(int index);

  PoolInventory& pools_;
  const Clock& clock_;
  std::function<void()> signal_;
  std::function<void(const SeatChange&)> seatSignal_;
  SeatCause disconnectCause_ = SeatCause::kLost;
  std::uint64_t nextSerial_ = 1;
  // The tables of one call, kept for the next one (TakeKept in the .cpp): a product's state in
  // AddRequests, a pair's in ReleaseClaims, the claims SettleSeats removes per pair, and
  // whether each pool admits the caller's MAC (-1 not read yet, else 0 or 1).
  struct SeenProduct {
    bool pending = false;
    bool linked = false;
  };
  struct PairState {
    int claims = 0;
    int holds = 0;
    int removals = 0;
    bool requestsDone = false;
    bool seatDone = false;
  };
  HashMap<const ProductRecord*, SeenProduct> keptSeen_;
  TextMap<PairState> keptPairs_;
  TextMap<int> keptRemovals_;
  std::vector<signed char> keptAdmits_;
  // WorkstationList by IP (a record's IP is its key), letter case folded as the list's own lookup
  // does: a refresh scan over thousands of connections looks a record up for every one of them.
  FoldedTextMap<WorkstationRecord*> recordsByIp_;
  // The record FindRecord found last, under the text it was asked for; forgotten when a record
  // goes.
  mutable std::string lastFoundIp_;
  mutable WorkstationRecord* lastFound_ = nullptr;
};

}  // namespace kv
