// The UDP discovery and notification protocol of a running kvserverd, byte for byte (UTF-8).
#include <optional>
#include <string>

#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

// Each expected offer is the server's header followed by one entry per pool that offers the
// product; saP02_ and saP03_ are the SA entries of P02 and P03, in that order.
class UdpProtocol : public ServerTest {
 protected:
  std::string Header() const { return OfferHeader(server_); }
  const std::string saP02_ = OfferEntry("SA", "审计中心", "P02", "造价审计", "30", 0, 0);
  const std::string saP03_ = OfferEntry("SA", "Tallyra服务器_3", "P03", "造价审计", "8", 0, 1);
};

TEST_F(UdpProtocol, DiscoveryIsAnsweredToTheSender) {
  struct Case {
    const char* name;
    std::string datagram;
    std::optional<std::string> reply;
  };
  // A reply of nullopt means the server must stay silent. The exclusion field lists pool names run
  // together, as in P02P03, and drops those pools from the offer unless the keyword is CLIENTTEST.
  const Case cases[] = {
      {.name = "QXKVSERVER",
       .datagram = DiscoveryDatagram("QXKVSERVER", 2, "SA"),
       .reply = Header() + saP02_ + saP03_},
      {.name = "CLIENTYZSZ as QXKVSERVER",
       .datagram = DiscoveryDatagram("CLIENTYZSZ", 2, "SA", "P03"),
       .reply = Header() + saP02_},
      {.name = "every pool excluded",
       .datagram = DiscoveryDatagram("QXKVSERVER", 2, "SA", "P02P03"),
       .reply = std::nullopt},
      {.name = "a test ignores the exclusion",
       .datagram = DiscoveryDatagram("CLIENTTEST", 2, "SA", "P02P03"),
       .reply = Header() + saP02_ + saP03_},
      {.name = "no product codes",
       .datagram = DiscoveryDatagram("QXKVSERVER", 2, ""),
       .reply = std::nullopt},
      {.name = "ConnectS is not accepted on UDP",
       .datagram = DiscoveryDatagram("ConnectS", 2, "SA"),
       .reply = std::nullopt},
      {.name = "unknown keyword",
       .datagram = DiscoveryDatagram("qxkvserver", 2, "SA"),
       .reply = std::nullopt},
      {.name = "keep-alive has no reply", .datagram = "CLIENTREFRESH", .reply = std::nullopt},
      {.name = "exit has no reply", .datagram = "CEXIT\001{SA\001P02}", .reply = std::nullopt},
  };
  UdpPeer workstation(WorkstationIp(2));
  ASSERT_TRUE(workstation.Bound());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Silent cases wait only 300 ms; since one socket serves every case, a reply that came late
    // would be read as the next case's answer.
    EXPECT_EQ(workstation.Ask(server_.UdpPort(), c.datagram, c.reply ? 3s : 300ms), c.reply);
  }
}

TEST_F(UdpProtocol, OfferDatagramIsTheTcpOfferWithoutItsLetter) {
  UdpPeer workstation(WorkstationIp(2));
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  const auto datagram =
      workstation.Ask(server_.UdpPort(), DiscoveryDatagram("QXKVSERVER", 2, "QD\001SA"));
  ASSERT_TRUE(datagram.has_value());
  const std::string tcp = link.Ask(RequestCommand("QXKVSERVER", 2, "QD\001SA"));
  // The TCP answer to the same request must be the datagram in TcpForm behind a leading R, so both
  // paths build the same offer.
  EXPECT_EQ("R" + TcpForm(*datagram), tcp);
}

TEST_F(UdpProtocol, MacAllowListDecidesTheOffer) {
  server_.WriteConfig(server_.ConfigText(
      WithStandardSections({{.name = "MAC-P02", .keys = {{"MAC_1", "AA-AA-AA-AA-AA-09"}}}})));
  UdpPeer workstation(WorkstationIp(2));
  // A pool that refuses the MAC is left out of an offer and listed with state 2 in a test.
  EXPECT_EQ(workstation.Ask(server_.UdpPort(), DiscoveryDatagram("QXKVSERVER", 2, "SA")),
            Header() + saP03_);
  EXPECT_EQ(workstation.Ask(server_.UdpPort(), DiscoveryDatagram("CLIENTTEST", 2, "SA")),
            Header() + OfferEntry("SA", "审计中心", "P02", "造价审计", "30", 0, 2) + saP03_);
  // Nothing at all for a workstation that no offering pool admits, on either path.
  EXPECT_EQ(workstation.Ask(server_.UdpPort(), DiscoveryDatagram("QXKVSERVER", 2, "SB"), 300ms),
            std::nullopt);
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  // An empty TCP reply within 300 ms and no host rows afterwards show that the ConnectS was not
  // entered in any pool either.
  EXPECT_TRUE(link.Ask(RequestCommand("ConnectS", 2, "SB"), 300ms).empty());
  EXPECT_TRUE(HostsBecome(server_, {}));
}

TEST_F(UdpProtocol, ExitDatagramDropsTheSendersRequests) {
  TcpClient link2(WorkstationIp(2), server_.TcpPort());
  TcpClient link3(WorkstationIp(3), server_.TcpPort());
  // Workstation 2 is entered in both pools offering SA and connected on P03 with its password;
  // workstation 3 only requests, so each pool has rows from both.
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link2, "SA", "P03", 2, "pw3"));
  ASSERT_NO_FATAL_FAILURE(Request(link3, "SA", 3));
  ASSERT_TRUE(HostsBecome(server_, {"P02/SA requesting 127.0.0.2", "P02/SA requesting 127.0.0.3",
                                    "P03/SA requesting 127.0.0.3", "P03/SA connected 127.0.0.2"}));

  UdpPeer workstation(WorkstationIp(2));
  // Sent from workstation 2's address, the datagram names SA in P02 and SA in P03 in braces; the
  // expected rows lose exactly its two requesting rows.
  workstation.SendTo(server_.UdpPort(), "CEXIT\001{SA\001P02}{SA\001P03}");
  // Its connection stays; the other workstation is untouched.
  EXPECT_TRUE(HostsBecome(server_, {"P02/SA requesting 127.0.0.3", "P03/SA requesting 127.0.0.3",
                                    "P03/SA connected 127.0.0.2"}));
}

}  // namespace
}  // namespace kv::e2e
