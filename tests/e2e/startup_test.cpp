// kvserverd refusing to start: taken ports, bad pool files; and a second start at the same home.
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "support/LoopbackSockets.h"

namespace kv::e2e {
namespace {

// A TCP listener on 127.0.0.1:`port` for as long as it lives.
class PortHolder {
 public:
  // With port 0 the kernel picks a free port, so a holder built with 0 still listens but takes
  // nothing the server needs. If socket() fails, fd_ is -1, bind fails on it and Listening() stays
  // false.
  explicit PortHolder(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in address = SocketAddress(kServerAddress, port);
    // Because of &&, listen runs only after bind succeeded; listening_ is true only when both did.
    listening_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 1) == 0;
  }
  // The port is released when the holder leaves scope at the end of each case's iteration.
  ~PortHolder() { ::close(fd_); }
  bool Listening() const { return listening_; }

 private:
  int fd_;
  bool listening_ = false;
};

// Each case starts a fresh server, expects it to exit with 1, and looks for a part of its standard
// error: the server's own conflict text for a taken port, or the name pools.json for a broken pool
// file.
TEST(Startup, RefusesTakenPortsAndBadPoolFiles) {
  struct Case {
    const char* name;
    bool takeUdp;
    bool takeTcp;
    std::string pools;
    std::string errPart;
  };
  const Case cases[] = {
      {.name = "UDP port taken",
       .takeUdp = true,
       .takeTcp = false,
       .pools = kStandardPools,
       .errPart = "UDP端口冲突,请重置UDP端口"},
      {.name = "TCP port taken",
       .takeUdp = false,
       .takeTcp = true,
       .pools = kStandardPools,
       .errPart = "Tcp端口冲突,请重置TCP端口"},
      {.name = "pool file not JSON",
       .takeUdp = false,
       .takeTcp = false,
       .pools = "{ nonsense",
       .errPart = "pools.json"},
      {.name = "pool without id",
       .takeUdp = false,
       .takeTcp = false,
       .pools = R"({"pools":[{"serial":"SN-1","fixed":[{"kind":"QD","nodes":1}]}]})",
       .errPart = "pools.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server;
    server.WritePools(c.pools);
    server.WriteConfig(server.ConfigText());
    // In the cases that take no UDP port, 0 is passed, so both holders exist in every case and
    // only the chosen one sits on the server's port.
    UdpPeer udpHolder(kServerAddress, c.takeUdp ? server.UdpPort() : 0);
    PortHolder tcpHolder(c.takeTcp ? server.TcpPort() : 0);
    // A holder that did not get its port would make the test prove nothing, so the test stops here
    // rather than blaming the server.
    ASSERT_TRUE(udpHolder.Bound() && tcpHolder.Listening());

    EXPECT_EQ(server.StartExpectingExit(), 1);
    EXPECT_NE(server.StandardError().find(c.errPart), std::string::npos) << server.StandardError();
  }
}

// Without a pool file the status lists no pools, and a QD discovery from workstation 2 gets no
// reply within 300 ms.
TEST(Startup, WithoutPoolFileServesNoPools) {
  ServerProcess server;
  server.WriteConfig(server.ConfigText());
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.Status()["pools"], nlohmann::json::array());
  UdpPeer workstation(WorkstationIp(2));
  EXPECT_EQ(workstation.Ask(server.UdpPort(), DiscoveryDatagram("QXKVSERVER", 2, "QD"), 300ms),
            std::nullopt);
}

TEST(Startup, SecondStartAtTheSameHomeLeavesTheFirstServerAlone) {
  ServerProcess first;
  first.WritePools(kStandardPools);
  first.WriteConfig(first.ConfigText());
  ASSERT_TRUE(first.Start());

  // A second kvserverd on the first one's home must exit with 1 and print nothing on standard
  // output.
  const ProgramResult second =
      RunProgram(ProgramPath("kvserverd"), {"--home", first.Home().string()});
  EXPECT_EQ(second.exitCode, 1) << second.err;
  EXPECT_EQ(second.out, "");
  // The first server still answers its control tool and the TCP version command after the second
  // run.
  EXPECT_EQ(first.Ctl({"status"}).exitCode, 0);
  TcpClient link(WorkstationIp(2), first.TcpPort());
  EXPECT_EQ(link.Ask("V"), "V201401091008");
}

TEST(Startup, AfterACrashTheServerStartsAgain) {
  ServerProcess server;
  server.WritePools(kStandardPools);
  server.WriteConfig(server.ConfigText());
  ASSERT_TRUE(server.Start());
  server.Crash();
  // The crash leaves the control socket file in the cfg folder; checking it is there makes the
  // next Start show that a leftover socket file does not block a restart.
  ASSERT_TRUE(std::filesystem::exists(server.Home() / "cfg" / "kvserver.sock"));
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.Ctl({"status"}).exitCode, 0);
  EXPECT_EQ(server.Stop(), 0);
}

// A port below 1024 that the server may not bind is said to be that, not a port in use. The
// server runs without the privilege to bind such ports (as root, setpriv takes it away).
TEST(Startup, APrivilegedPortIsToldApartFromAPortInUse) {
  // wrapper holds setpriv's options; it stays empty when not root, since by default only a
  // privileged process may bind ports below 1024.
  std::vector<std::string> wrapper;
  if (::geteuid() == 0) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/setpriv"));
    // Dropping net_bind_service from the bounding set keeps the server that setpriv starts as root
    // from gaining the right to bind low ports.
    wrapper = {"--bounding-set", "-net_bind_service"};
  }
  const struct {
    const char* name;
    const char* line;  // [ServerParameter], before the fixture's (the first key counts)
    const char* errPart;
  } cases[] = {
      {.name = "TCP",
       .line = "TCPPort=600\n",
       .errPart = "kvserverd: TCP port 600: permission denied (EACCES)"},
      {.name = "UDP",
       .line = "UdpPort=601\n",
       .errPart = "kvserverd: UDP port 601: permission denied (EACCES)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server;
    server.WritePools(kStandardPools);
    // sizeof of the literal counts its terminating NUL: 17 characters plus 1 gives 18, so substr
    // cuts the fixture's header and the newline after it, and the case's line sits under the new
    // header.
    server.WriteConfig("[ServerParameter]\n" + std::string(c.line) +
                       server.ConfigText().substr(sizeof("[ServerParameter]")));
    std::vector<std::string> args = wrapper;
    // Under setpriv the server's path and --home follow setpriv's own options.
    args.insert(args.end(), {ProgramPath("kvserverd").string(), "--home", server.Home().string()});
    const ProgramResult result =
        wrapper.empty() ? RunProgram(ProgramPath("kvserverd"), {"--home", server.Home().string()})
                        : RunProgram("/usr/bin/setpriv", args);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err;
    // The permission error must not also be reported as a port in use.
    EXPECT_EQ(result.err.find("already in use"), std::string::npos) << result.err;
  }
}

// A bad command line ends with exit code 2, not the 1 of a bad settings file; the message names
// the option or value, and for the first two the usage follows.
TEST(Startup, AnUnknownOptionIsNamed) {
  const struct {
    std::vector<std::string> args;
    const char* errPart;
  } cases[] = {
      {.args = {"--bogus"}, .errPart = "kvserverd: unknown option '--bogus'\nusage: kvserverd"},
      {.args = {"--home"}, .errPart = "kvserverd: --home needs a value\nusage: kvserverd"},
      {.args = {"--scan-tick-ms", "soon"},
       .errPart =
           "kvserverd: --scan-tick-ms needs a whole number of milliseconds above 0, not 'soon'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramResult result = RunProgram(ProgramPath("kvserverd"), c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err;
  }
}

// A refresh period under a minute is read as 0 whole minutes: the server serves as read, with
// no periodic scan, and says so at start.
TEST(Startup, ARefreshTimeUnderAMinuteIsServedWithAWarning) {
  ServerProcess server;
  server.WritePools(kStandardPools);
  // The second argument to ConfigText is the RefreshTime written to the file, here 30000.
  server.WriteConfig(server.ConfigText({}, 30000));
  ASSERT_TRUE(server.Start());
  EXPECT_NE(server.StandardError().find("RefreshTime=30000 in " +
                                        (server.Home() / "cfg" / "cfg.ini").string() +
                                        " is under a minute"),
            std::string::npos)
      << server.StandardError();
  EXPECT_EQ(server.Status()["refresh"]["periodMinutes"], 0);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(Startup, ControlToolLooksInItsOwnFolderByDefault) {
  const ProgramResult result = RunProgram(ProgramPath("kvserverctl"), {"refresh"});
  EXPECT_EQ(result.exitCode, 1);
  // rfind with position 0 can only match at index 0, so this checks that the error starts with the
  // text and the build's binary folder.
  EXPECT_EQ(result.err.rfind("kvserverctl: no server answers at " + std::string(KV_BIN_DIR), 0), 0u)
      << result.err;
}

}  // namespace
}  // namespace kv::e2e
