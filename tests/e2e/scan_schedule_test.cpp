// The automatic refresh scan keeps its own schedule: with a period of one minute it begins a minute
// after start however busy the network is (discovery five times a second, an exit datagram and a
// TCP command every second), and the connection that does not answer loses its seat and its link.
// The one slow test of the scans: it waits out the minute.
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

using Clock = std::chrono::steady_clock;

class ScanSchedule : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override {
    server.SetScanTickMs(200);
    // The period is kept in milliseconds: one minute.
    server.WriteConfig(server.ConfigText(kStandardSections, 60000));
  }
};

TEST_F(ScanSchedule, BeginsAPeriodAfterStartWhateverTrafficArrives) {
  const auto started = Clock::now();
  TcpClient silent(WorkstationIp(2), server_.TcpPort());
  TcpClient answering(WorkstationIp(3), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(silent, "SA", "P02", 2));
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(answering, "SA", "P02", 3));
  UdpPeer discovering(WorkstationIp(5));
  UdpPeer leaving(WorkstationIp(6));
  TcpClient talking(WorkstationIp(7), server_.TcpPort());

  std::optional<Clock::duration> probed;
  for (int tick = 0; !probed && Clock::now() - started < 100s; ++tick) {
    const auto next = Clock::now() + 200ms;
    discovering.SendTo(server_.UdpPort(), DiscoveryDatagram("QXKVSERVER", 5, "SA"));
    discovering.Receive(1ms);
    if (tick % 5 == 0) {
      leaving.SendTo(server_.UdpPort(), "CEXIT\001{SA\001P03}");
      ASSERT_EQ(talking.Ask("V", 1s), "V201401091008");
    }
    if (answering.Receive(1ms).find("4SERVERTEST") != std::string::npos) {
      answering.Send("4SERVERTEST");
    }
    if (silent.Receive(1ms).find("4SERVERTEST") != std::string::npos) {
      probed = Clock::now() - started;
    }
    std::this_thread::sleep_until(next);
  }
  ASSERT_TRUE(probed) << "no scan began within 100 s";
  EXPECT_GE(*probed, 55s);  // the period counts from the start, not from the first datagram

  if (answering.Receive(1s).find("4SERVERTEST") != std::string::npos) {
    answering.Send("4SERVERTEST");
  }
  EXPECT_TRUE(silent.WaitForClose(10s));
  EXPECT_TRUE(server_.StatusBecomes([](const nlohmann::json& status) {
    return Hosts(status, "P02", "SA", "connected") == std::vector<std::string>{"127.0.0.3"} &&
           status["refresh"]["lastScanEnd"].is_string() &&
           status["refresh"]["nextScan"].is_string();
  }));
}

}  // namespace
}  // namespace kv::e2e
