// Hostile workstations against a real kvserverd: each sends what costs the server the most
// (huge requests, repetition, floods, a forged exit), and the bound that must hold is checked:
// the server's memory growth, the size of a reply, another workstation still answered, the
// victim keeping its seat. Times are only sanity bounds; speed is measured in bench/.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/PasswordHash.h"
#include "core/WireWords.h"
#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

constexpr int kBystander = 2;
constexpr int kVictim = 3;

std::string Repeated(const std::string& piece, std::size_t bytes) {
  std::string text;
  while (text.size() + piece.size() <= bytes) text += piece;
  return text;
}

class HostileWorkstation : public ServerTest {
 protected:
  // P02 gets a hashed password, so that a wrong guess costs the server a slow hash.
  void Configure(ServerProcess& server) override {
    server.WriteConfig(server.ConfigText(
        {{.name = "ServerCaption", .keys = {{"P02", "审计中心"}}},
         {.name = "ServerPassword", .keys = {{"P02", HashPassword("pw2")}, {"P03", "pw3"}}}}));
    // Under AddressSanitizer freed memory waits in a quarantine before it is reused, which
    // would hide whether the server gives memory back: the server runs without one.
    if (const char* asan = std::getenv("ASAN_OPTIONS")) {
      server.SetEnv("ASAN_OPTIONS",
                    std::string(asan) + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    }
  }

  // The other workstations are served as before: a link test, a discovery, a password.
  void ExpectOthersServed() {
    TcpClient link(WorkstationIp(kBystander), server_.TcpPort());
    EXPECT_EQ(link.Ask("V", 10s), kVersionReply);
    EXPECT_EQ(link.Ask(wire::PasswordCommand("P02", "pw2"), 10s), "51P02");
    UdpPeer peer(WorkstationIp(kBystander));
    const auto offer = peer.Ask(server_.UdpPort(),
                                DiscoveryDatagram(wire::kDiscoveryKeyword, kBystander, "SA"), 10s);
    EXPECT_TRUE(offer.has_value() && offer->starts_with("[QXCBroadCast\001"));
  }
};

TEST_F(HostileWorkstation, EachAttackMeetsItsBound) {
  // The victim holds SA of P02 over a live link throughout.
  TcpClient victim(WorkstationIp(kVictim), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(victim, "SA", "P02", kVictim, "pw2"));

  struct Case {
    const char* name;
    std::function<void()> attack;
    long maxGrowthKb;
  };
  const Case cases[] = {
      {.name = "huge ConnectS, 40 times, from a workstation that holds QD",
       .attack =
           [&] {
             TcpClient link(WorkstationIp(10), server_.TcpPort());
             RequestAndConnect(link, "QD", "P01", 10);
             const std::string huge =
                 RequestCommand(wire::kConnectKeyword, 10, Repeated("QD\001", 63000) + "QD");
             for (int i = 0; i < 40; ++i) EXPECT_EQ(link.Ask(huge, 10s), "C1") << i;
           },
       .maxGrowthKb = 16 * 1024},  // without a cap: 21,000 claims (3.4 MB) each
      {.name = "the same from a second host after the first left: the memory is reused",
       .attack =
           [&] {
             TcpClient link(WorkstationIp(11), server_.TcpPort());
             RequestAndConnect(link, "QD", "P01", 11);
             const std::string huge =
                 RequestCommand(wire::kConnectKeyword, 11, Repeated("QD\001", 63000) + "QD");
             for (int i = 0; i < 40; ++i) EXPECT_EQ(link.Ask(huge, 10s), "C1") << i;
           },
       .maxGrowthKb = 4 * 1024},
      {.name = "repeated connect on one link",
       .attack =
           [&] {
             TcpClient link(WorkstationIp(12), server_.TcpPort());
             RequestAndConnect(link, "QD", "P01", 12);
             for (int i = 0; i < 100; ++i) {
               EXPECT_TRUE(link.Ask(ConnectCommand("QD", "P01", 12), 10s).starts_with("0\001"));
             }
           },
       .maxGrowthKb = 4 * 1024},
      {.name = "exit datagram of 6,000 groups",
       .attack =
           [&] {
             UdpPeer peer(WorkstationIp(13));
             std::string groups;
             for (int i = 0; groups.size() < 48000; ++i) {
               groups += i % 2 ? "{SA\001P02}" : "{QD\001P" + std::to_string(i % 97) + "}";
             }
             for (int i = 0; i < 5; ++i) peer.SendTo(server_.UdpPort(), wire::ExitText(groups));
           },
       .maxGrowthKb = 4 * 1024},
      {.name = "discovery repeating one code: the reply is that of the code alone",
       .attack =
           [&] {
             UdpPeer peer(WorkstationIp(14));
             const auto once =
                 peer.Ask(server_.UdpPort(), DiscoveryDatagram(wire::kTestKeyword, 14, "SA"), 10s);
             const auto many = peer.Ask(
                 server_.UdpPort(),
                 DiscoveryDatagram(wire::kTestKeyword, 14, Repeated("SA\001sa\001", 300) + "SA"),
                 10s);
             ASSERT_TRUE(once.has_value());
             EXPECT_EQ(many, once);
             // A flood of huge discoveries: its excess is dropped, at most a burst is answered.
             const std::string huge =
                 DiscoveryDatagram(wire::kTestKeyword, 14, Repeated("SA\001QD\001", 60000) + "SA");
             for (int i = 0; i < 200; ++i) peer.SendTo(server_.UdpPort(), huge);
             int answered = 0;
             while (peer.Receive(1s)) ++answered;
             EXPECT_LT(answered, 100);
           },
       .maxGrowthKb = 4 * 1024},
      {.name = "password guesses from one source",
       .attack =
           [&] {
             std::vector<std::unique_ptr<TcpClient>> links;
             for (int i = 0; i < 60; ++i) {
               links.push_back(std::make_unique<TcpClient>(WorkstationIp(15), server_.TcpPort()));
               links.back()->Send(wire::PasswordCommand("P02", "guess" + std::to_string(i)));
             }
             int answered = 0;
             for (auto& link : links) {
               const std::string reply = link->Receive(200ms);
               if (!reply.empty()) {
                 EXPECT_EQ(reply, "50P02");
                 ++answered;
               }
             }
             EXPECT_GT(answered, 0);
             EXPECT_LT(answered, 40);  // a burst, then dropped
           },
       .maxGrowthKb = 4 * 1024},
      {.name = "forged exit datagram with the victim's address",
       .attack =
           [&] {
             UdpPeer forger(WorkstationIp(kVictim));
             forger.SendTo(server_.UdpPort(), wire::ExitText(wire::ClaimGroup("SA", "P02")));
             ASSERT_TRUE(server_.Ctl({"refresh"}).exitCode == 0);
             // The scan probes the victim, which answers as a workstation does.
             EXPECT_EQ(victim.Receive(10s), "4SERVERTEST");
             victim.Send(std::string(wire::kProbe));
             EXPECT_TRUE(victim.Silent());  // no reply; the next command goes out on its own
             const std::string reply = victim.Ask(ConnectCommand("SA", "P02", kVictim, "pw2"), 10s);
             EXPECT_TRUE(reply.starts_with("0\001")) << reply;
           },
       .maxGrowthKb = 4 * 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long before = ResidentKb(server_.Pid());
    c.attack();
    const long after = ResidentKb(server_.Pid());
    RecordProperty(std::string("VmRSSGrowthKb ") + c.name, std::to_string(after - before));
    EXPECT_LT(after - before, c.maxGrowthKb) << before << " kB before, " << after << " kB after";
    ExpectOthersServed();
    EXPECT_EQ(Hosts(server_.Status(), "P02", "SA", "connected"),
              std::vector<std::string>{WorkstationIp(kVictim)});
  }
}

}  // namespace
}  // namespace kv::e2e
