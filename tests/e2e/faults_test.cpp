// Faults around a running server: workstations that vanish while another one stays, and a
// configuration file that disappears, empties, fills with garbage or cannot be read.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVersionReply = "V201401091008";

class VanishingWorkstation : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override { server.SetScanTickMs(200); }
};

// A real kvclient connected to P02 SA as workstation 9 (it connects from 127.0.0.1).
::testing::AssertionResult StartSession(ChildProcess& client, const ServerProcess& server) {
  const bool started = client.Start(
      ProgramPath("kvclient"),
      {"session", "--server", kServerAddress, "--port", std::to_string(server.TcpPort()), "--code",
       "SA", "--pool", "P02", "--mac", WorkstationMac(9), "--name", WorkstationName(9)},
      {}, server.Home() / "kvclient-stderr.txt");
  if (!started) return ::testing::AssertionFailure() << "cannot start kvclient";
  while (auto line = client.ReadLine(10s)) {
    if (line->starts_with("holding the connection")) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "kvclient did not connect";
}

TEST_F(VanishingWorkstation, SeatIsFreedAndTheOtherWorkstationStays) {
  struct Case {
    const char* name;
    const char* ip;    // where the vanishing workstation connects from
    bool killProcess;  // a kvclient killed with SIGKILL, or a link reset (SO_LINGER 0)
  };
  const Case cases[] = {
      {.name = "kvclient killed", .ip = "127.0.0.1", .killProcess = true},
      {.name = "link reset", .ip = "127.0.0.3", .killProcess = false},
  };
  TcpClient bystander(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(bystander, "SA", "P02", 2));
  auto connected = [](const nlohmann::json& status) {
    return Hosts(status, "P02", "SA", "connected");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess client;
    std::optional<TcpClient> link;
    if (c.killProcess) {
      ASSERT_TRUE(StartSession(client, server_));
    } else {
      link.emplace(WorkstationIp(3), server_.TcpPort());
      ASSERT_NO_FATAL_FAILURE(RequestAndConnect(*link, "SA", "P02", 3));
    }
    ASSERT_EQ(connected(server_.Status()), (std::vector<std::string>{"127.0.0.2", c.ip}));

    c.killProcess ? void(client.Stop(SIGKILL, 5s)) : link->Reset();
    // At the latest the next scan frees the seat; the bystander answers its probe and stays.
    ASSERT_EQ(server_.Ctl({"refresh"}).exitCode, 0);
    const std::string probes = bystander.Receive(5s);
    ASSERT_TRUE(IsProbes(probes)) << probes;
    bystander.Send("4SERVERTEST");
    EXPECT_TRUE(server_.StatusBecomes([&](const nlohmann::json& status) {
      return connected(status) == std::vector<std::string>{"127.0.0.2"};
    }));
    EXPECT_EQ(bystander.Ask("V"), kVersionReply);
  }
}

// The configuration is read whenever a workstation asks; whatever state the file is in, the
// server keeps answering with the defaults of a missing file.
class DamagedConfig : public ServerTest {
 protected:
  fs::path CfgPath() const { return server_.Home() / "cfg" / "cfg.ini"; }

  static void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Bytes of every value, NUL and invalid GBK sequences among them; the same each run.
  static std::string Garbage() {
    std::mt19937 generator(20140109);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(4096, '\0');
    for (char& b : bytes) b = static_cast<char>(byte(generator));
    return bytes + "\x81\x20\xFF\xFF[\0\x80=";
  }

  // Workstation `n` is served as without a file: version, offer, discovery, and P03 (which
  // has a password in the good file) connects without one.
  void ExpectServedWithDefaults(int n) {
    TcpClient link(WorkstationIp(n), server_.TcpPort());
    EXPECT_EQ(link.Ask("V"), kVersionReply);
    UdpPeer udp(WorkstationIp(n));
    const auto offer = udp.Ask(server_.UdpPort(), DiscoveryDatagram("QXKVSERVER", n, "SA"));
    ASSERT_TRUE(offer.has_value());
    EXPECT_TRUE(offer->starts_with("[QXCBroadCast")) << *offer;
    ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P03", n));
  }
};

TEST_F(DamagedConfig, RequestsAreAnsweredWhateverTheFileHolds) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
  };
  const Case cases[] = {
      {.name = "deleted", .damage = [](const fs::path& cfg) { fs::remove(cfg); }},
      {.name = "empty", .damage = [](const fs::path& cfg) { WriteBytes(cfg, ""); }},
      {.name = "garbage", .damage = [](const fs::path& cfg) { WriteBytes(cfg, Garbage()); }},
      // A file that cannot be read keeps the last good settings: see settings_test.cpp.
  };
  int workstation = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage(CfgPath());
    ASSERT_NO_FATAL_FAILURE(ExpectServedWithDefaults(workstation++));
    ASSERT_TRUE(server_.Running());
    fs::remove_all(CfgPath());
    server_.WriteConfig(server_.ConfigText(kStandardSections));
  }

  // With the good file back, P03's password counts again.
  TcpClient link(WorkstationIp(8), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(link, "SA", 8));
  EXPECT_EQ(link.Ask(ConnectCommand("SA", "P03", 8)), "50P03");
  EXPECT_EQ(link.Ask(ConnectCommand("SA", "P03", 8, "pw3")).substr(0, 2), "0\001");
}

}  // namespace
}  // namespace kv::e2e
