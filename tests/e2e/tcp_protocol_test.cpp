// The TCP command protocol of a running kvserverd, byte for byte.
#include <string>

#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

using TcpProtocol = ServerTest;

// The exact reply the server gives to any command starting with V.
const std::string kVersion = "V201401091008";

TEST_F(TcpProtocol, VersionWhateverFollowsTheLetter) {
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  // Three commands on the same link: V alone, V with control bytes, and V with 1000 letters; each
  // must get exactly the version, and the trace shows only the first 10 bytes.
  const std::string commands[] = {"V", "Vxyz\001\002", "V" + std::string(1000, 'a')};
  for (const std::string& command : commands) {
    SCOPED_TRACE(command.substr(0, 10));
    EXPECT_EQ(link.Ask(command), kVersion);
  }
}

TEST_F(TcpProtocol, DiscoveryRequestGetsTheOfferReply) {
  const std::string header = "R" + OfferHeader(server_);
  const std::string saP02 = OfferEntry("SA", "审计中心", "P02", "造价审计", "30", 0, 0);
  const std::string saP03 = OfferEntry("SA", "Tallyra服务器_3", "P03", "造价审计", "8", 0, 1);
  const std::string qdP01 =
      OfferEntry("QD", "四川清单Tallyra专家", "P01", "四川清单Tallyra专家", "20", 0, 0);
  struct Case {
    const char* name;
    std::string command;
    std::string reply;  // UTF-8; empty: no reply
  };
  const Case cases[] = {
      {.name = "codes in request order, pools in inventory order",
       .command = RequestCommand("QXKVSERVER", 2, "SA\001QD"),
       .reply = header + saP02 + saP03 + qdP01},
      {.name = "the code echoed as sent",
       .command = RequestCommand("QXKVSERVER", 2, "qd"),
       .reply = header +
                OfferEntry("qd", "四川清单Tallyra专家", "P01", "四川清单Tallyra专家", "20", 0, 0)},
      {.name = "a product without a products entry has 0 nodes",
       .command = RequestCommand("QXKVSERVER", 2, "SB"),
       .reply = header + OfferEntry("SB", "审计中心", "P02", "结算", "0", 0, 0)},
      {.name = "excluded pools are passed over",
       .command = RequestCommand("QXKVSERVER", 2, "SA", "P02"),
       .reply = header + saP03},
      {.name = "every pool excluded: no reply",
       .command = RequestCommand("QXKVSERVER", 2, "SA", "P02P03"),
       .reply = ""},
      {.name = "a test request ignores the exclusion",
       .command = RequestCommand("CLIENTTEST", 2, "SA", "P02P03"),
       .reply = header + saP02 + saP03},
      {.name = "the final character is dropped, whatever it is",
       .command = "R" + DiscoveryDatagram("QXKVSERVER", 2, "SA", "P03"),
       .reply = header + saP02 + saP03},
      {.name = "a code no pool offers: no reply",
       .command = RequestCommand("QXKVSERVER", 2, "ZZ"),
       .reply = ""},
      {.name = "unknown keyword: no reply",
       .command = RequestCommand("HELLO", 2, "SA"),
       .reply = ""},
      {.name = "R alone: no reply", .command = "R", .reply = ""},
  };
  // One link serves every case, so a case that gets no reply must not leave stray bytes for the
  // next.
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case with no reply can only be shown by waiting, so it waits 300 ms instead of the 3 s a
    // real reply may take.
    EXPECT_EQ(link.Ask(c.command, c.reply.empty() ? 300ms : 3s), TcpForm(c.reply));
  }
  EXPECT_TRUE(AllHosts(server_.Status()).empty());  // discovery registers nobody
}

TEST_F(TcpProtocol, ConnectionRequestThenConnectGrantsTheProductInformation) {
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  // ConnectS answers C1 and marks workstation 2 as requesting SA in every pool offering it, here
  // P02 and P03.
  EXPECT_EQ(link.Ask(RequestCommand("ConnectS", 2, "SA")), "C1");
  auto status = server_.Status();
  EXPECT_EQ(Hosts(status, "P02", "SA", "requesting"), (std::vector<std::string>{"127.0.0.2"}));
  EXPECT_EQ(Hosts(status, "P03", "SA", "requesting"), (std::vector<std::string>{"127.0.0.2"}));

  const std::string grant = "0\001" + TcpForm(kInfoP02SA);
  // P02 takes any password. Connecting moves workstation 2 from requesting to connected in P02
  // alone, while its P03 request stays.
  EXPECT_EQ(link.Ask(ConnectCommand("SA", "P02", 2, "any password")), grant);
  status = server_.Status();
  EXPECT_EQ(Hosts(status, "P02", "SA", "requesting"), std::vector<std::string>{});
  EXPECT_EQ(Hosts(status, "P02", "SA", "connected"), (std::vector<std::string>{"127.0.0.2"}));
  EXPECT_EQ(Hosts(status, "P03", "SA", "requesting"), (std::vector<std::string>{"127.0.0.2"}));
  // Connected now, the workstation is granted again.
  EXPECT_EQ(link.Ask(ConnectCommand("SA", "P02", 2)), grant);

  // Another workstation sees the seats in use.
  TcpClient other(WorkstationIp(3), server_.TcpPort());
  // Compared with the first reply, the fifth field goes from 0 to 1 in both entries: P02 for the
  // connection, P03 for the pending request.
  EXPECT_EQ(other.Ask(RequestCommand("QXKVSERVER", 3, "SA")),
            TcpForm("R" + OfferHeader(server_) +
                    OfferEntry("SA", "审计中心", "P02", "造价审计", "30", 1, 0) +
                    OfferEntry("SA", "Tallyra服务器_3", "P03", "造价审计", "8", 1, 1)));
}

TEST_F(TcpProtocol, ConnectRefusals) {
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  // All cases run on one link after a single request for SA; the right password comes last because
  // a success connects the workstation.
  ASSERT_NO_FATAL_FAILURE(Request(link, "SA", 2));
  struct Case {
    const char* name;
    std::string command;
    std::string reply;
  };
  // Password refusals answer 50 and the pool name; any other refusal answers 1CONNECTFAIL, even
  // for a pool the workstation asked about with the right password but for a product it lacks.
  const Case cases[] = {
      {.name = "wrong password",
       .command = ConnectCommand("SA", "P03", 2, "bad"),
       .reply = "50P03"},
      {.name = "no password for a pool that has one",
       .command = ConnectCommand("SA", "P03", 2),
       .reply = "50P03"},
      {.name = "password field missing",
       .command = "0SA\001P03\001" + WorkstationMac(2),
       .reply = "50P03"},
      {.name = "a product never asked for",
       .command = ConnectCommand("QD", "P01", 2),
       .reply = "1CONNECTFAIL"},
      {.name = "a product the pool lacks",
       .command = ConnectCommand("SB", "P03", 2, "pw3"),
       .reply = "1CONNECTFAIL"},
      {.name = "an unknown pool",
       .command = ConnectCommand("SA", "P99", 2),
       .reply = "1CONNECTFAIL"},
      {.name = "right password",
       .command = ConnectCommand("SA", "P03", 2, "pw3"),
       .reply = "0\001" + TcpForm(kInfoP03SA)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link.Ask(c.command), c.reply);
  }
  // A workstation that never sent "ConnectS" is refused, whatever its password.
  TcpClient stranger(WorkstationIp(3), server_.TcpPort());
  // Workstation 3 never requested SA, so even the right password or a pool with no password is
  // refused.
  EXPECT_EQ(stranger.Ask(ConnectCommand("SA", "P03", 3, "pw3")), "1CONNECTFAIL");
  EXPECT_EQ(stranger.Ask(ConnectCommand("SA", "P02", 3)), "1CONNECTFAIL");
}

TEST_F(TcpProtocol, PasswordCheckAndTest) {
  struct Case {
    const char* name;
    std::string command;
    std::string reply;  // empty: none
  };
  // Command 5 answers 51 and the pool name when accepted and 50 when refused; a pool without a
  // password and an unknown pool are both accepted. Of the 4 commands, only CLIENTTEST gets an
  // answer.
  const Case cases[] = {
      {.name = "right password", .command = "5P03\001pw3", .reply = "51P03"},
      {.name = "wrong password", .command = "5P03\001pw", .reply = "50P03"},
      {.name = "no password given", .command = "5P03", .reply = "50P03"},
      {.name = "pool without password", .command = "5P02\001whatever", .reply = "51P02"},
      {.name = "unknown pool", .command = "5P99\001x", .reply = "51P99"},
      {.name = "client test", .command = "4CLIENTTEST", .reply = "1CLIENTTEST"},
      {.name = "server test answer", .command = "4SERVERTEST", .reply = ""},
      {.name = "other test text", .command = "4HELLO", .reply = ""},
  };
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link.Ask(c.command, c.reply.empty() ? 300ms : 3s), c.reply);
  }
}

TEST_F(TcpProtocol, ReleaseDropsTheConnectedEntry) {
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", 2));
  // A release gets no reply; the status afterwards keeps only the P03 request, so the P02
  // connection is gone while pending requests stay.
  link.Send("2P02\001SA");
  EXPECT_TRUE(link.Silent());
  EXPECT_TRUE(HostsBecome(server_, {"P03/SA requesting 127.0.0.2"}));
}

TEST_F(TcpProtocol, ExitDropsRequestsButNotConnections) {
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(link, "SA\001QD", 2));
  // Only the 0 and divider that open a grant are checked; the product information after them is
  // not.
  ASSERT_EQ(link.Ask(ConnectCommand("QD", "P01", 2)).substr(0, 2), "0\001");
  const std::vector<std::string> before = {
      "P01/QD connected 127.0.0.2", "P02/SA requesting 127.0.0.2", "P03/SA requesting 127.0.0.2"};
  ASSERT_TRUE(HostsBecome(server_, before));

  // A bare CCEXIT, another keyword and a lower-case c each change nothing.
  for (const char* ignored : {"CCEXIT", "CNOEXIT\001{SA\001P02}", "cCEXIT\001{SA\001P02}"}) {
    link.Send(ignored);
    EXPECT_TRUE(link.Silent());
  }
  EXPECT_TRUE(HostsBecome(server_, before));

  // Exit lists SA on P03 and QD on P01: the P03 request is dropped, the P01 connection stays, and
  // the unlisted P02 request stays too.
  link.Send("CCEXIT\001{SA\001P03}{QD\001P01}");
  EXPECT_TRUE(link.Silent());
  EXPECT_TRUE(HostsBecome(server_, {"P01/QD connected 127.0.0.2", "P02/SA requesting 127.0.0.2"}));
}

}  // namespace
}  // namespace kv::e2e
