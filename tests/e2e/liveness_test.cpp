// Keeping the registry live: lost connections, the probe of a refresh scan, and the sweep of
// pending requests older than 20 seconds. Scan ticks are shortened with kvserverd's test option
// --scan-tick-ms.
#include <string>
#include <thread>

#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

class Liveness : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override { server.SetScanTickMs(200); }

  void Refresh() {
    const ProgramResult result = server_.Ctl({"refresh"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  // The workstation's side of the probe: the server's "4SERVERTEST" comes, the same text goes
  // back.
  static void AnswerProbe(TcpClient& link) {
    const std::string probes = link.Receive(5s);
    ASSERT_TRUE(IsProbes(probes)) << probes;
    link.Send("4SERVERTEST");
  }
};

TEST_F(Liveness, LostConnectionFreesTheSeat) {
  struct Case {
    const char* name;
    int workstation;
    bool abortive;
  };
  const Case cases[] = {
      {.name = "orderly close", .workstation = 2, .abortive = false},
      {.name = "reset", .workstation = 3, .abortive = true},
  };
  auto connectedToP02 = [](const nlohmann::json& status) {
    return Hosts(status, "P02", "SA", "connected");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TcpClient link(WorkstationIp(c.workstation), server_.TcpPort());
    ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", c.workstation));
    ASSERT_EQ(connectedToP02(server_.Status()),
              std::vector<std::string>{WorkstationIp(c.workstation)});
    c.abortive ? link.Reset() : link.Close();
    EXPECT_TRUE(server_.StatusBecomes(
        [&](const nlohmann::json& status) { return connectedToP02(status).empty(); }));
  }
  // The pending requests of both workstations stay.
  EXPECT_EQ(Hosts(server_.Status(), "P03", "SA", "requesting"),
            (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
}

TEST_F(Liveness, RefreshScanUnregistersConnectionsThatDoNotAnswer) {
  TcpClient answering(WorkstationIp(2), server_.TcpPort());
  TcpClient silent(WorkstationIp(3), server_.TcpPort());
  TcpClient onlyWaiting(WorkstationIp(4), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(answering, "SA", "P02", 2));
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(silent, "SA", "P02", 3));
  ASSERT_NO_FATAL_FAILURE(Request(onlyWaiting, "SA", 4));

  ASSERT_NO_FATAL_FAILURE(Refresh());
  ASSERT_NO_FATAL_FAILURE(AnswerProbe(answering));
  EXPECT_EQ(silent.Receive(5s).substr(0, 11), "4SERVERTEST");
  EXPECT_EQ(onlyWaiting.Receive(300ms), "");  // no confirmed connection: nothing to probe

  // A host without any confirmed connection loses its record, and its requests, however young.
  EXPECT_TRUE(HostsBecome(server_, {"P02/SA connected 127.0.0.2", "P03/SA requesting 127.0.0.2",
                                    "P03/SA requesting 127.0.0.3"}));
  EXPECT_EQ(answering.Ask("V"), "V201401091008");
}

TEST_F(Liveness, ConnectionLostDuringAScan) {
  TcpClient answering(WorkstationIp(2), server_.TcpPort());
  TcpClient leaving(WorkstationIp(3), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(answering, "SA", "P02", 2));
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(leaving, "SA", "P02", 3));

  ASSERT_NO_FATAL_FAILURE(Refresh());
  ASSERT_EQ(leaving.Receive(5s).substr(0, 11), "4SERVERTEST");
  leaving.Reset();
  ASSERT_NO_FATAL_FAILURE(AnswerProbe(answering));

  const std::vector<std::string> after = {
      "P02/SA connected 127.0.0.2", "P03/SA requesting 127.0.0.2", "P03/SA requesting 127.0.0.3"};
  EXPECT_TRUE(HostsBecome(server_, after));
  // The next scan runs as usual; at its start the host that lost its only connection goes.
  ASSERT_NO_FATAL_FAILURE(Refresh());
  ASSERT_NO_FATAL_FAILURE(AnswerProbe(answering));
  EXPECT_TRUE(HostsBecome(server_, {"P02/SA connected 127.0.0.2", "P03/SA requesting 127.0.0.2"}));
  TcpClient newcomer(WorkstationIp(5), server_.TcpPort());
  EXPECT_EQ(newcomer.Ask("V"), "V201401091008");
}

// The one slow test: a pending request is dropped by the first scan that begins more than 20
// seconds after it was made or renewed.
TEST_F(Liveness, PendingRequestsOlderThan20SecondsAreSwept) {
  TcpClient quiet(WorkstationIp(2), server_.TcpPort());
  TcpClient renewing(WorkstationIp(3), server_.TcpPort());
  UdpPeer renewingUdp(WorkstationIp(3));
  // Connected in P02 (so the hosts keep their records), waiting in P03.
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(quiet, "SA", "P02", 2));
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(renewing, "SA", "P02", 3));
  const auto requested = std::chrono::steady_clock::now();

  std::this_thread::sleep_until(requested + 12s);
  renewingUdp.SendTo(server_.UdpPort(), "CLIENTREFRESH");
  std::this_thread::sleep_until(requested + 21500ms);
  ASSERT_NO_FATAL_FAILURE(Refresh());
  ASSERT_NO_FATAL_FAILURE(AnswerProbe(quiet));
  ASSERT_NO_FATAL_FAILURE(AnswerProbe(renewing));

  EXPECT_TRUE(HostsBecome(server_, {"P02/SA connected 127.0.0.2", "P02/SA connected 127.0.0.3",
                                    "P03/SA requesting 127.0.0.3"}));
}

}  // namespace
}  // namespace kv::e2e
