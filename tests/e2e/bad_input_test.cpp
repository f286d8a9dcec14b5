// Junk over the wire: the server answers what the protocol says (mostly nothing), registers
// nobody, and goes on serving.
#include <random>
#include <string>

#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

class BadInput : public ServerTest {
 protected:
  // The server still answers on both paths and has registered nobody.
  void ExpectServingAndEmpty() {
    TcpClient link(WorkstationIp(9), server_.TcpPort());
    EXPECT_EQ(link.Ask("V"), kVersionReply);
    UdpPeer workstation(WorkstationIp(9));
    const auto offer = workstation.Ask(server_.UdpPort(), DiscoveryDatagram("QXKVSERVER", 9, "SB"));
    EXPECT_EQ(offer, OfferHeader(server_) + OfferEntry("SB", "审计中心", "P02", "结算", "0", 0, 0));
    EXPECT_TRUE(HostsBecome(server_, {}));
  }
};

TEST_F(BadInput, RandomBytesOnTcpGetNoReply) {
  // No command letter anywhere, so however the server's reads cut the stream, nothing is due.
  const std::string letters = "0245CRV";
  std::mt19937 random(20160218);
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  for (int chunk = 0; chunk < 20; ++chunk) {
    std::string bytes(1 + random() % 1500, '\0');
    for (char& byte : bytes) {
      do {
        byte = static_cast<char>(random() & 0xFF);
      } while (letters.find(byte) != std::string::npos);
    }
    link.Send(bytes);
  }
  EXPECT_TRUE(link.Silent());
  EXPECT_EQ(link.Ask("V"), kVersionReply);
  ExpectServingAndEmpty();
}

TEST_F(BadInput, MalformedCommandsOnTcp) {
  const std::string separators(5000, '\001');
  struct Case {
    const char* name;
    std::string command;
    std::string reply;  // empty: none
  };
  const Case cases[] = {
      {.name = "unknown letter", .command = "Zhello", .reply = ""},
      {.name = "lower-case letter", .command = "v", .reply = ""},
      {.name = "a server text sent back", .command = "3hello", .reply = ""},
      {.name = "64 KiB after an unknown letter",
       .command = "Z" + std::string(65536, 'x'),
       .reply = ""},
      {.name = "64 KiB password",
       .command = "5P03\001" + std::string(65536, 'x'),
       .reply = "50P03"},
      {.name = "request of separators only",
       .command = "RConnectS" + separators + "#",
       .reply = ""},
      {.name = "request naming no codes",
       .command = "RConnectS\001WS\001MAC\001" + separators + "\002" + separators + "#",
       .reply = ""},
      {.name = "connect of separators only", .command = "0" + separators, .reply = "1CONNECTFAIL"},
      {.name = "release of separators only", .command = "2" + separators, .reply = ""},
      {.name = "exit with broken groups",
       .command = "CCEXIT\001" + std::string(3000, '}') + std::string(3000, '{'),
       .reply = ""},
      // Pool ids without command letters: a read that starts inside must not be a command.
      {.name = "thousands of claim groups",
       .command =
           [] {
             std::string groups = "CCEXIT\001";
             for (int i = 0; i < 3000; ++i) groups += "{SA\001PX}";
             return groups;
           }(),
       .reply = ""},
  };
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link.Ask(c.command, c.reply.empty() ? 300ms : 3s), c.reply);
  }
  ExpectServingAndEmpty();
}

TEST_F(BadInput, MalformedDatagrams) {
  const std::string separators(60000, '\001');
  const std::string datagrams[] = {
      "",
      "\xff\xfe\xfd",
      "ConnectS\001WS\001MAC\001SA",
      "QXKVSERVER" + separators,
      "CLIENTTEST\001WS\001MAC\001" + separators + "\002",
      "CEXIT\001" + std::string(60000, '}'),
      "CLIENTREFRESH" + std::string(60000, 'x'),
      std::string(60000, '\002'),
  };
  UdpPeer workstation(WorkstationIp(2));
  for (const auto& datagram : datagrams) {
    SCOPED_TRACE(datagram.substr(0, 12));
    EXPECT_EQ(workstation.Ask(server_.UdpPort(), datagram, 300ms), std::nullopt);
  }
  // A 60,000-character computer name is read and not used.
  EXPECT_EQ(workstation.Ask(server_.UdpPort(), "QXKVSERVER\001" + std::string(60000, 'n') + "\001" +
                                                   WorkstationMac(2) + "\001SB"),
            OfferHeader(server_) + OfferEntry("SB", "审计中心", "P02", "结算", "0", 0, 0));
  ExpectServingAndEmpty();
}

TEST_F(BadInput, OfferTooLargeForADatagram) {
  // 3,000 codes offered by two pools each: far beyond the largest datagram.
  std::string codes = "SA";
  for (int i = 1; i < 3000; ++i) codes += "\001SA";
  UdpPeer workstation(WorkstationIp(2));
  workstation.SendTo(server_.UdpPort(), DiscoveryDatagram("QXKVSERVER", 2, codes));
  workstation.Receive(1s);  // whether anything comes is left open; the server must survive it
  ExpectServingAndEmpty();
}

}  // namespace
}  // namespace kv::e2e
