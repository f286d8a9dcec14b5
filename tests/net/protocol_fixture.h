// The in-process server of the protocol handler tests: three pools in a temporary program folder
// with its cfg.ini, a real registry on a hand-moved clock, hooks that record every call and
// connections that record every write.
//
// Pools:  P01 "Alpha"  QD, QS   no password, every MAC admitted
//         P02 "Beta服务" SA, QD  password "secret", stored as a hash
//         P03 "Gamma"  QD, GJ   password "plain", stored in the clear; admits kAllowedMac only
// The configuration also holds a clear password "plain" for OLD, a pool id of no pool.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConfigSnapshot.h"
#include "core/PasswordHash.h"
#include "core/WireWords.h"
#include "model/ClientRegistry.h"
#include "model/Connection.h"
#include "model/PoolInventory.h"
#include "support/FakeConnection.h"
#include "support/InProcessServer.h"
#include "support/PoolBuilder.h"
#include "support/ProgramHome.h"
#include "support/RecordingHooks.h"

namespace kv::test {

inline constexpr std::string_view kAllowedMac = "AA-BB-CC-DD-EE-FF";
inline constexpr std::string_view kOtherMac = "11-22-33-44-55-66";
inline const std::string kBetaCaption = "Beta\xb7\xfe\xce\xf1";  // "Beta服务" in GBK

class ProtocolTest : public ::testing::Test, public InProcessServer {
 protected:
  ProtocolTest() : InProcessServer("kv-protocol") {
    Home().WriteConfig(configText);
    AddPool("P01", "Alpha", {{"QD", "QingDan", "20"}, {"QS", "QingSuan", "5"}});
    AddPool("P02", kBetaCaption, {{"SA", "ShenJi", "30"}, {"QD", "QingDan", "10"}});
    AddPool("P03", "Gamma", {{"QD", "QingDan", "3"}, {"GJ", "GangJin", "1"}});
    registry.SetChangeSignal([this] { ++changeSignals; });
  }

  PoolRecord& AddPool(const std::string& id, const std::string& caption,
                      const std::vector<TestProduct>& products) {
    return kv::AddPool(pools, id, caption, products);
  }

  ProductRecord& Product(std::string_view poolId, std::string_view code) const {
    return *FindProduct(*pools.FindPool(poolId), code);
  }
  bool IsRequesting(std::string_view poolId, std::string_view code, std::string_view ip) const {
    return Product(poolId, code).PendingList.Contains(ip);
  }
  bool IsLinked(std::string_view poolId, std::string_view code, std::string_view ip) const {
    return Product(poolId, code).SeatList.Contains(ip);
  }
  // How many claims the host's record holds on the product of the pool.
  int Claims(std::string_view ip, std::string_view poolId, std::string_view code) const {
    const WorkstationRecord* record = registry.WorkstationList.Find(ip);
    int n = 0;
    if (record == nullptr) return n;
    for (const auto& claim : record->ClaimList) {
      n += (claim.key == poolId && claim.object && claim.object->ProductCode == code) ? 1 : 0;
    }
    return n;
  }

  std::shared_ptr<FakeConnection> Connect(const std::string& ip, int port = 50000) {
    return std::make_shared<FakeConnection>(PeerId{.addr = ip, .port = port});
  }

  // A workstation asks over TCP for `codes` and confirms a connect to `code` of `poolId`.
  void ConnectHost(const std::shared_ptr<FakeConnection>& connection, std::string_view poolId,
                   std::string_view code, std::string_view password = "") {
    ASSERT_EQ(
        Tcp(connection, wire::RequestCommand(Request(wire::kConnectKeyword, kAllowedMac, code))),
        "C1");
    ASSERT_EQ(
        Tcp(connection, wire::ConnectCommand(code, poolId, kAllowedMac, password)).substr(0, 1),
        "0");
  }

  // keyword \001 computer name \001 MAC \001 codes \002 excluded pools.
  static std::string Request(std::string_view keyword, std::string_view mac, std::string_view codes,
                             std::string_view excluded = "") {
    return wire::RequestText(keyword, "PC-1", mac, codes, excluded);
  }
  static std::string Entry(std::string_view code, std::string_view caption, std::string_view id,
                           std::string_view name, std::string_view nodes, int inUse, char state) {
    return "{" + std::string(code) + "\001" + std::string(caption) + "\001" + std::string(id) +
           "\001" + std::string(name) + "\001" + std::string(nodes) + "\001" +
           std::to_string(inUse) + "\001" + state + "}";
  }
  // The expected head of an offer, spelt out: the bytes a workstation must receive.
  static std::string Header() { return "[QXCBroadCast\001KVHOST\0016000\0015000]"; }

  // cfg.ini: what the handlers read from the program folder, and what a test of a single
  // function reads from memory (Snapshot).
  const std::string configText =
      IniText({{.name = "ServerPassword",
                .keys = {{"P02", HashPassword("secret")}, {"P03", "plain"}, {"OLD", "plain"}}},
               {.name = "MAC-P03", .keys = {{"MAC_1", std::string(kAllowedMac)}}}});
  ConfigSnapshot Snapshot() const { return ConfigSnapshot::FromText(configText); }

  int changeSignals = 0;
};

// The audience of a server hint: .21 waits for QD (P01, P02, P03); .22 holds QS of P01; .23
// holds SA of P02 over two links.
class HintAudienceTest : public ProtocolTest {
 protected:
  HintAudienceTest() {
    EXPECT_EQ(Tcp(waiting, wire::RequestCommand(Request(wire::kConnectKeyword, kAllowedMac, "QD"))),
              "C1");
    ConnectHost(linked01, "P01", "QS");
    ConnectHost(linked02a, "P02", "SA", "secret");
    ConnectHost(linked02b, "P02", "SA", "secret");
    hooks.Reset();
  }
  std::shared_ptr<FakeConnection> waiting = Connect("127.0.0.21");
  std::shared_ptr<FakeConnection> linked01 = Connect("127.0.0.22");
  std::shared_ptr<FakeConnection> linked02a = Connect("127.0.0.23", 50001);
  std::shared_ptr<FakeConnection> linked02b = Connect("127.0.0.23", 50002);
};

}  // namespace kv::test
