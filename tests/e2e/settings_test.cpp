// kvserverd and its settings file: mistakes are said and refused, never served; a file that
// cannot be read never lowers the protection of passwords and MAC lists; what is left of
// interrupted writes is cleared at start.
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

fs::path CfgPath(const ServerProcess& server) { return server.Home() / "cfg" / "cfg.ini"; }

std::string Contains(const std::string& text, const std::string& part) {
  return text.find(part) == std::string::npos ? "missing \"" + part + "\" in:\n" + text : "";
}

TEST(Settings, AStartOnSettingsThatAreWrongOrUnreadableIsRefused) {
  struct Case {
    const char* name;
    std::string parameters;  // [ServerParameter] lines after the ports of the fixture
    bool folderInPlace;      // cfg.ini is a folder: it exists but cannot be read, even by root
    std::string errorPart;
  };
  const Case cases[] = {
      {.name = "UDP port above 65535",
       .parameters = "UdpPort=70000\n",
       .folderInPlace = false,
       .errorPart = "UdpPort=70000 in "},
      {.name = "UDP port -1",
       .parameters = "UdpPort=-1\n",
       .folderInPlace = false,
       .errorPart = "UdpPort=-1 in "},
      {.name = "UDP port with letters",
       .parameters = "UdpPort=5000abc\n",
       .folderInPlace = false,
       .errorPart = "UdpPort=5000abc in "},
      {.name = "TCP port beyond any integer",
       .parameters = "TCPPort=99999999999\n",
       .folderInPlace = false,
       .errorPart = "TCPPort=99999999999 in "},
      {.name = "TCP port -5",
       .parameters = "TCPPort=-5\n",
       .folderInPlace = false,
       .errorPart = "TCPPort=-5 in "},
      {.name = "unreadable",
       .parameters = "",
       .folderInPlace = true,
       .errorPart = "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerProcess server;
    server.WritePools(kStandardPools);
    // The first of two keys counts: the case's line comes first.
    server.WriteConfig("[ServerParameter]\n" + c.parameters +
                       server.ConfigText().substr(sizeof("[ServerParameter]")));
    if (c.folderInPlace) {
      fs::remove(CfgPath(server));
      fs::create_directory(CfgPath(server));
    }
    EXPECT_EQ(server.StartExpectingExit(), 1);
    EXPECT_EQ(Contains(server.StandardError(), c.errorPart), "");
    EXPECT_EQ(Contains(server.StandardError(), CfgPath(server).string()), "");
  }
}

TEST(Settings, WithoutASettingsFileTheServerSaysHowToCreateOneAndCreatesNothing) {
  ServerProcess server;
  ASSERT_TRUE(fs::remove(server.Home() / "cfg"));  // a --home without its cfg folder
  EXPECT_EQ(server.StartExpectingExit(), 1);
  const std::string err = server.StandardError();
  EXPECT_EQ(Contains(err, "no settings file at " + CfgPath(server).string()), "");
  EXPECT_EQ(Contains(err, "examples/cfg/cfg.ini"), "");
  EXPECT_FALSE(fs::exists(server.Home() / "cfg"));
}

TEST(Settings, AMissingUdpPortIsTheDefaultPortNeverARandomOne) {
  ServerProcess server;
  server.WritePools(kStandardPools);
  server.WriteConfig(
      IniText({{.name = "ServerParameter",
                .keys = {{"TCPPort", std::to_string(server.TcpPort())}, {"RefreshTime", "0"}}},
               {.name = "ServerIP", .keys = {{"Address", "127.0.0.1"}}}},
              "\n"));
  // Port 5000 may be taken on this machine: then the start fails on that port, which is as
  // good a proof that the server did not fall back to a random one.
  if (server.Start()) {
    EXPECT_EQ(Contains(server.ServingLine(), "serving on UDP port 5000 and"), "");
    EXPECT_EQ(server.Stop(), 0);
  } else {
    EXPECT_EQ(Contains(server.StandardError(), "UDP port 5000 is already in use"), "");
  }
}

TEST(Settings, AFileSavedAsUtf8IsServedWithAWarning) {
  ServerProcess server;
  server.WritePools(kStandardPools);
  // The text as it is (UTF-8), not converted to GBK.
  std::ofstream(CfgPath(server), std::ios::binary | std::ios::trunc)
      << server.ConfigText({{.name = "ServerCaption", .keys = {{"P02", "审计中心"}}}});
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(Contains(server.StandardError(), CfgPath(server).string() + " looks saved as UTF-8"),
            "");
  EXPECT_EQ(server.Stop(), 0);
}

TEST(Settings, TemporariesOfInterruptedWritesAreRemovedAtStart) {
  ServerProcess server;
  server.WritePools(kStandardPools);
  server.WriteConfig(server.ConfigText());
  const fs::path left = server.Home() / "cfg" / "cfg.ini.kvtmp.a1B2c3";
  const fs::path backup = server.Home() / "cfg" / "cfg.ini.backup";
  std::ofstream(left) << "[ServerPassword]\nP03=hash\n";
  std::ofstream(backup) << "kept";
  ASSERT_TRUE(server.Start());
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(backup));
  EXPECT_EQ(server.Stop(), 0);
}

class RunningSettings : public ServerTest {};

TEST_F(RunningSettings, AFileThatBecomesUnreadableKeepsItsPasswordsAndMacLists) {
  server_.WriteConfig(server_.ConfigText(
      WithStandardSections({{.name = "MAC-P02", .keys = {{"MAC_1", "aa:aa:aa:aa:aa:02"}}}})));
  UdpPeer second(WorkstationIp(2));
  UdpPeer third(WorkstationIp(3));
  const std::string saP02 = OfferEntry("SA", "审计中心", "P02", "造价审计", "30", 0, 0);
  // Round n: the MAC list still holds (the entry names workstation 2's address in other letters
  // and dividers), and P03's password too: workstation 3 + n asks without it and is refused.
  // Its request stays pending, so P03 shows one more seat requested in each round.
  auto expectProtected = [&](int round) {
    const std::string saP03 = OfferEntry("SA", "Tallyra服务器_3", "P03", "造价审计", "8", round, 1);
    EXPECT_EQ(second.Ask(server_.UdpPort(), DiscoveryDatagram("QXKVSERVER", 2, "SA")),
              OfferHeader(server_) + saP02 + saP03);
    EXPECT_EQ(third.Ask(server_.UdpPort(), DiscoveryDatagram("QXKVSERVER", 3, "SA")),
              OfferHeader(server_) + saP03);
    const int asking = 4 + round;
    TcpClient link(WorkstationIp(asking), server_.TcpPort());
    ASSERT_NO_FATAL_FAILURE(Request(link, "SA", asking));
    EXPECT_EQ(link.Ask(ConnectCommand("SA", "P03", asking)), "50P03");
  };
  ASSERT_NO_FATAL_FAILURE(expectProtected(0));
  fs::remove(CfgPath(server_));
  fs::create_directory(CfgPath(server_));  // unreadable, even by root
  ASSERT_NO_FATAL_FAILURE(expectProtected(1));
  EXPECT_TRUE(server_.Running());
}

}  // namespace
}  // namespace kv::e2e
