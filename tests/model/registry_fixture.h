// A small world for client-registry tests: three pools built by hand, a configuration held in
// memory (the MAC allow-lists), a clock moved by hand, fake connections, and the registry with a
// counted change signal.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "core/ConfigSnapshot.h"
#include "core/WireWords.h"
#include "model/ClientRegistry.h"
#include "model/Connection.h"
#include "model/PoolInventory.h"
#include "service/MessageParser.h"
#include "support/FakeConnection.h"
#include "support/ManualClock.h"
#include "support/PoolBuilder.h"
#include "support/ProgramHome.h"
#include "support/RegistryInvariants.h"

namespace kv::test {

using kv::FakeConnection;

inline constexpr char kMac[] = "AA-BB-CC-DD-EE-FF";
// The host of the tests that need only one.
inline constexpr char kIp[] = "192.168.1.20";
inline const std::string kSep(1, kFieldSeparator);

// The world of one test; tables of cases build one per case.
class RegistryWorld {
 public:
  RegistryWorld() : registry(pools, clock) {
    AddPool("P01", {"QD", "QS"});
    AddPool("P02", {"QD", "SA"});
    AddPool("P03 ", {"QS"});  // a stored id with a trailing blank
    registry.SetChangeSignal([this] { ++signals; });
  }

  void AddPool(const std::string& id, const std::vector<std::string>& codes) {
    kv::AddPool(pools, id, codes);
  }

  // Each pair is (pool id, its allow-list's keys "MAC_i" and values).
  void WriteMacLists(const std::vector<std::pair<std::string, IniKeys>>& lists) {
    std::vector<IniSection> sections{{.name = "ServerParameter", .keys = {{"UdpPort", "5000"}}}};
    for (const auto& [pool, keys] : lists)
      sections.push_back({.name = "MAC-" + pool, .keys = keys});
    configText = IniText(sections, "\n");
  }
  // The configuration as a request reads it.
  ConfigSnapshot Config() const { return ConfigSnapshot::FromText(configText); }

  ProductRecord& Product(const std::string& pool, const std::string& code) {
    return *FindProduct(*pools.FindPool(pool), code);
  }
  static std::vector<std::string> Keys(const KeyedList<WorkstationEntry>& list) {
    std::vector<std::string> keys;
    for (const auto& entry : list) keys.push_back(entry.key);
    return keys;
  }
  std::vector<std::string> Requesting(const std::string& pool, const std::string& code) {
    return Keys(Product(pool, code).PendingList);
  }
  std::vector<std::string> Linked(const std::string& pool, const std::string& code) {
    return Keys(Product(pool, code).SeatList);
  }
  WorkstationRecord* Record(const std::string& ip) { return registry.WorkstationList.Find(ip); }
  // The record's claims as "pool/code", in list order; empty when there is no record.
  std::vector<std::string> Claims(const std::string& ip) {
    std::vector<std::string> claims;
    if (const WorkstationRecord* record = Record(ip)) {
      for (const auto& claim : record->ClaimList) {
        claims.push_back(claim.key + "/" + claim.object->ProductCode);
      }
    }
    return claims;
  }

  std::shared_ptr<FakeConnection> Connect(const std::string& ip, int port) {
    return std::make_shared<FakeConnection>(PeerId{.addr = ip, .port = port});
  }
  // A workstation asks for products (the ConnectS request passes no pool id).
  void Ask(const std::string& ip, const std::string& codes, const std::string& poolId = "",
           const std::string& mac = kMac) {
    registry.AddRequests(Config(), "PC-" + ip, ip, mac, ParseProductCodes(codes), 6000, poolId);
  }
  // A granted connect over `connection` for one product of one pool.
  void Confirm(const std::shared_ptr<FakeConnection>& connection, const std::string& pool,
               const std::string& code) {
    registry.ConfirmSeat(connection, connection->Peer().addr, code, pool);
  }
  // Asks for `code` and confirms it in `pool` over `connection`.
  void Link(const std::shared_ptr<FakeConnection>& connection, const std::string& pool,
            const std::string& code) {
    Ask(connection->Peer().addr, code, pool);
    Confirm(connection, pool, code);
  }

  void ExpectSound(Orphans orphans = Orphans::Allowed) {
    EXPECT_THAT(CheckRegistryInvariants(pools, registry, orphans), ::testing::IsEmpty());
  }

  std::string configText;  // cfg.ini; none at first
  PoolInventory pools;
  ManualClock clock;
  ClientRegistry registry;
  int signals = 0;
};

class RegistryTest : public ::testing::Test, public RegistryWorld {};

}  // namespace kv::test
