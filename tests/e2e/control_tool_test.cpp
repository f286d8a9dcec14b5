// kvserverd's serving line and control socket, and kvserverctl against it.
#include <sys/stat.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Version.h"
#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each test gets its own server, started by ServerTest::SetUp with the standard pools and sections
// and stopped in TearDown unless the test already stopped it.
class ControlTool : public ServerTest {
 protected:
  // The same path must appear in the serving line, in kvserverctl's error texts and on disk, so
  // the tests build it in this one place.
  fs::path SocketPath() const { return server_.Home() / "cfg" / "kvserver.sock"; }

  // Sends raw bytes on the control socket; everything the server answers.
  std::string RawExchange(const std::string& bytes) const {
    // A fresh context and socket for each call; connect has no error code, so a missing socket
    // throws and fails the test.
    asio::io_context io;
    asio::local::stream_protocol::socket socket(io);
    socket.connect(asio::local::stream_protocol::endpoint(SocketPath().string()));
    std::error_code ec;
    // Write and read errors are kept in ec and ignored, so whatever bytes arrived before an error
    // or end of stream are returned.
    asio::write(socket, asio::buffer(bytes), ec);
    std::string reply;
    // asio::read with a growing buffer keeps reading until the server closes the connection, so
    // the reply is complete only once the server has hung up.
    asio::read(socket, asio::dynamic_buffer(reply), ec);
    return reply;
  }
};

// The serving line must name both ports, the listening address and the socket path in exactly this
// wording.
TEST_F(ControlTool, ServingLineNamesPortsAddressAndSocket) {
  EXPECT_EQ(server_.ServingLine(), "kvserverd: serving on UDP port " +
                                       std::to_string(server_.UdpPort()) + " and TCP " +
                                       kServerAddress + ":" + std::to_string(server_.TcpPort()) +
                                       ", control socket " + SocketPath().string());
  // The socket must exist as a real socket file whose mode gives read and write to owner and group
  // and nothing to others.
  struct stat info {};
  ASSERT_EQ(::stat(SocketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0660u);
}

// Workstation 2 only requests SA, while workstation 3 requests and then connects on P02, so SA of
// P02 ends up with one entry in each list.
TEST_F(ControlTool, StatusJsonShowsPoolsProductsAndWorkstations) {
  TcpClient link2(WorkstationIp(2), server_.TcpPort());
  TcpClient link3(WorkstationIp(3), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(link2, "SA", 2));
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link3, "SA", "P02", 3));

  // The JSON form of status must succeed with nothing on standard error and must describe the
  // server this fixture started.
  const ProgramResult result = server_.Ctl({"status", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const json status = json::parse(result.out);
  EXPECT_EQ(status["udpPort"], server_.UdpPort());
  EXPECT_EQ(status["tcpPort"], server_.TcpPort());
  EXPECT_EQ(status["address"], kServerAddress);
  EXPECT_EQ(status["listening"], true);
  // The three pools of kStandardPools, listed in their index order.
  ASSERT_EQ(status["pools"].size(), 3u);

  const json& p01 = status["pools"][0];
  EXPECT_EQ(p01["index"], 0);
  EXPECT_EQ(p01["id"], "P01");
  EXPECT_EQ(p01["caption"], "四川清单Tallyra专家");
  ASSERT_EQ(p01["products"].size(), 2u);
  EXPECT_EQ(p01["products"][1]["code"], "QS");
  EXPECT_EQ(p01["products"][1]["name"], "吉林SelvaneTallyra");
  EXPECT_EQ(p01["products"][1]["nodes"], 5);
  EXPECT_EQ(status["pools"][2]["caption"], "Tallyra服务器_3");

  const json& sa = status["pools"][1]["products"][0];
  EXPECT_EQ(sa["code"], "SA");
  EXPECT_EQ(sa["name"], "造价审计");
  EXPECT_EQ(sa["mode"], "专业版");
  EXPECT_EQ(sa["nodes"], 30);
  // inUse counts only the connected workstation, not the one that is still requesting.
  EXPECT_EQ(sa["inUse"], 1);
  EXPECT_EQ(sa["caption"], "造价审计专业版(1+1)");
  // Each list is paired with the workstation expected in it, so host, IP and MAC can be built with
  // the same helpers that made the requests.
  const struct {
    const char* list;
    int n;
  } rows[] = {{.list = "requesting", .n = 2}, {.list = "connected", .n = 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.list);
    ASSERT_EQ(sa[row.list].size(), 1u);
    const json& client = sa[row.list][0];
    EXPECT_EQ(client["host"], WorkstationName(row.n));
    EXPECT_EQ(client["ip"], WorkstationIp(row.n));
    EXPECT_EQ(client["mac"], WorkstationMac(row.n));
    // Times are ISO 8601 texts with ages in whole seconds, or null while the server has none.
    for (const char* time : {"since", "lastHeard"}) {
      SCOPED_TRACE(time);
      // The time key must be present even when its value is null, and its age key follows it: null
      // together with it, or an integer.
      ASSERT_TRUE(client.contains(time));
      const json& age = client[std::string(time) + "Age"];
      if (client[time].is_null()) {
        EXPECT_TRUE(age.is_null());
      } else {
        // 25 characters is a date, a time to the second and a numeric offset such as +08:00.
        EXPECT_EQ(client[time].get<std::string>().size(), 25u) << client[time];
        EXPECT_TRUE(age.is_number_integer()) << age;
        // The links were opened moments ago, so any age of a minute or more would mean a wrong
        // clock or a wrong field.
        EXPECT_LT(age.get<long long>(), 60);
      }
    }
  }
  EXPECT_EQ(status["pools"][1]["caption"], "审计中心");
  EXPECT_EQ(status["pools"][2]["products"][0]["caption"], "造价审计标准版(2+0)");
  EXPECT_EQ(status["pools"][2]["products"][0]["nodes"], 8);

  // The refresh scans of a server with RefreshTime 0: only by hand, none yet.
  EXPECT_EQ(status["refresh"], json({{"periodMinutes", 0},
                                     {"scanning", false},
                                     {"lastScanEnd", nullptr},
                                     {"nextScan", nullptr}}));
  // Only the type is checked here; EveryProgramTellsItsVersion compares the value.
  EXPECT_TRUE(status["version"].is_string());
}

// The cases run in order against the same server; an empty expected part means that stream must
// stay wholly empty, not just lack a text.
TEST_F(ControlTool, CommandsAndTheirExitCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string outPart = {};  // empty: no standard output at all
    std::string errPart = {};  // empty: no standard error at all
  };
  // Exit code 2 goes with usage errors found on the command line, 1 with requests the server side
  // refuses; the pool id is matched without regard to letter case.
  const Case cases[] = {
      {.name = "refresh", .args = {"refresh"}, .exitCode = 0, .outPart = "a refresh scan began"},
      {.name = "hint to a pool without workstations",
       .args = {"hint", "P01", "hello"},
       .exitCode = 0,
       .outPart = "reached none"},
      {.name = "hint, pool id in other case",
       .args = {"hint", "p01", "hello"},
       .exitCode = 0,
       .outPart = "reached none"},
      {.name = "hint to an unknown pool",
       .args = {"hint", "P99", "hello"},
       .exitCode = 1,
       .errPart = "P99"},
      {.name = "hint too long for the control socket",
       .args = {"hint", "P01", std::string(70000, 'x')},
       .exitCode = 1,
       .errPart = "too long"},
      {.name = "no command", .args = {}, .exitCode = 2, .errPart = "usage"},
      {.name = "unknown command", .args = {"stop"}, .exitCode = 2, .errPart = "usage"},
      {.name = "hint without text", .args = {"hint", "P01"}, .exitCode = 2, .errPart = "usage"},
      {.name = "status with extra word",
       .args = {"status", "now"},
       .exitCode = 2,
       .errPart = "usage"},
  };
  // SCOPED_TRACE tags any failure with the case name, since all cases share this loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = server_.Ctl(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    if (c.outPart.empty()) {
      EXPECT_EQ(result.out, "");
    } else {
      EXPECT_NE(result.out.find(c.outPart), std::string::npos) << result.out;
    }
    if (c.errPart.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err;
    }
  }
}

// An empty line, text that is not JSON, an unknown command, bytes that are not UTF-8 and 70000
// nested open braces must each get one newline-ended JSON reply; a reply without "ok" counts as
// true here and fails.
TEST_F(ControlTool, MalformedRequestsGetAnErrorReply) {
  for (const std::string& request :
       {std::string("\n"), std::string("nonsense\n"), std::string("{\"command\":\"halt\"}\n"),
        std::string("\xff\xfe\x01\n"), std::string(70000, '{') + "\n"}) {
    // Only the first 12 bytes go into the trace, so the long request does not flood the output.
    SCOPED_TRACE(request.substr(0, 12));
    const std::string reply = RawExchange(request);
    EXPECT_EQ(reply.back(), '\n');
    const json parsed = json::parse(reply, nullptr, false);
    EXPECT_EQ(parsed.value("ok", true), false) << reply;
  }
  // After all those requests the server must still answer a normal status request.
  EXPECT_EQ(server_.Ctl({"status", "--json"}).exitCode, 0);
}

// A normal stop must exit 0 and remove the socket file, after which kvserverctl exits 1 with a
// message naming both the home folder and the socket.
TEST_F(ControlTool, TerminationEndsCleanlyAndRemovesTheSocket) {
  EXPECT_EQ(server_.Stop(), 0);
  EXPECT_FALSE(fs::exists(SocketPath()));
  const ProgramResult result = server_.Ctl({"status"});
  EXPECT_EQ(result.exitCode, 1);
  const std::string home = server_.Home().string();
  EXPECT_EQ(result.err, "kvserverctl: no server answers at " + home + " (" + SocketPath().string() +
                            "): is kvserverd running with --home " + home + "?\n");
}

// Columns a UTF-8 text takes on a terminal: East Asian wide characters two, others one.
std::size_t Columns(const std::string& utf8) {
  // The width of each character is summed from its decoded code point; any byte below 0x80 counts
  // as one column.
  std::size_t columns = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte sets the sequence length; e.g. 0xE4 gives 3, the mask 0x3F >> 2 keeps its low
    // 4 bits and two continuation bytes add 6 bits each, for a 16-bit code point.
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
    // The bound on i + k stops a sequence cut short at the end of the text from reading past it.
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6);
    // A wide code point counts two columns, so a Chinese caption of four characters takes eight.
    columns += wide ? 2 : 1;
    // Moving on by the full sequence length skips the continuation bytes, which were already used.
    i += static_cast<std::size_t>(length);
  }
  return columns;
}

// Splits on newlines without a trailing empty entry: "a\n" gives {"a"}, "a\n\nb" gives {"a", "",
// "b"} and "" gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    // When no newline is left, end is npos and substr takes the rest of the text.
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// The column at which `part` begins in `line`, by display width.
std::size_t ColumnOf(const std::string& line, const std::string& part) {
  // The byte offset of the match is turned into display columns by measuring the text before it,
  // so wide characters earlier in the line shift the result.
  const std::size_t at = line.find(part);
  return at == std::string::npos ? std::string::npos : Columns(line.substr(0, at));
}

// Checks the human-readable status: line widths measured in terminal columns, fixed summary lines,
// and column alignment of the workstation tables even when wide characters come before them.
TEST_F(ControlTool, StatusTableFitsAHundredColumnsAndAlignsByDisplayWidth) {
  TcpClient waiting(WorkstationIp(2), server_.TcpPort());
  TcpClient linked(WorkstationIp(3), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(waiting, "SA", 2));
  // A long computer name with letters beyond ASCII (one byte each on the link, two in UTF-8).
  const std::string name = "Caf\xE9-B\xFCro-Workstation-Room-12";
  // The request is written out by hand so the computer name can be chosen; the trailing "#" is the
  // character the server drops, and "C1" is the same reply Request expects.
  ASSERT_EQ(linked.Ask("RConnectS\001" + name + "\001" + WorkstationMac(3) + "\001SA\002#"), "C1");
  // A reply starting with "0" and the separator means the connect was accepted, as in
  // RequestAndConnect.
  ASSERT_EQ(linked.Ask(ConnectCommand("SA", "P02", 3)).substr(0, 2), "0\001");

  const ProgramResult result = server_.Ctl({"status"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> lines = Lines(result.out);
  // The pools, products and workstation tables fit a 100-column terminal.
  for (const std::string& line : lines) {
    // Only product and workstation lines, which are indented, and pool header lines are held to
    // the width limit.
    if (line.starts_with(" ") || line.starts_with("Pool ")) {
      EXPECT_LE(Columns(line), 100u) << line;
    }
  }
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("Refresh scans: only by hand; last ended -")) << result.out;
  EXPECT_TRUE(has("Pool P02  审计中心")) << result.out;
  EXPECT_TRUE(has("  SA 造价审计专业版: 1 of 30 seats in use")) << result.out;
  EXPECT_TRUE(has("  SA 造价审计标准版: 0 of 8 seats in use")) << result.out;

  // Every table's rows start their columns where its header does.
  std::string header;
  int rows = 0;
  for (const std::string& line : lines) {
    // Each table's header is the most recent line containing "Workstation", so rows are compared
    // with the header of their own table.
    if (line.find("Workstation") != std::string::npos) {
      header = line;
      continue;
    }
    // Workstation rows are told apart by four leading spaces and a loopback address of the form
    // the fixture uses.
    if (!line.starts_with("    ") || line.find("127.0.0.") == std::string::npos) continue;
    ++rows;
    SCOPED_TRACE(line);
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(ColumnOf(line, "127.0.0."), ColumnOf(header, "IP"));
    EXPECT_EQ(ColumnOf(line, "AA-AA-"), ColumnOf(header, "MAC"));
    // A row's state word must begin in the State column of the header.
    const char* state = line.find("connected") != std::string::npos ? "connected" : "requesting";
    EXPECT_EQ(ColumnOf(line, state), ColumnOf(header, "State"));
  }
  EXPECT_EQ(rows, 4);  // P02: 3 connected, 2 requesting; P03: both requesting
  // The name appears as UTF-8 letters, cut off with "~" after 20 columns and followed by a space,
  // so the long name cannot push the later columns out of line.
  EXPECT_NE(result.out.find("Café-Büro-Workstati~ "), std::string::npos) << result.out;
}

// The cases run in order, so each list of hosts is the state after every earlier case; a
// workstation that connected on P02 stays in P03's requesting list.
TEST_F(ControlTool, ReleaseFreesTheSeatByNameOrAddress) {
  TcpClient waiting(WorkstationIp(2), server_.TcpPort());
  TcpClient byName(WorkstationIp(3), server_.TcpPort());
  TcpClient byAddress(WorkstationIp(4), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(waiting, "SA", 2));
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(byName, "SA", "P02", 3));
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(byAddress, "SA", "P02", 4));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    TcpClient* closedLink;  // null: a request only, no link ends
    std::vector<std::string> hostsAfter;
  };
  const Case cases[] = {
      {.name = "by computer name, letter case ignored",
       .args = {"release", "P02", "SA", "ws-3"},
       .out = "freed the seat of WS-3 (127.0.0.3) on SA of pool P02; 1 connection ended\n",
       .closedLink = &byName,
       .hostsAfter = {"P02/SA requesting 127.0.0.2", "P02/SA connected 127.0.0.4",
                      "P03/SA requesting 127.0.0.2", "P03/SA requesting 127.0.0.3",
                      "P03/SA requesting 127.0.0.4"}},
      {.name = "by address",
       .args = {"release", "P02", "SA", "127.0.0.4"},
       .out = "freed the seat of WS-4 (127.0.0.4) on SA of pool P02; 1 connection ended\n",
       .closedLink = &byAddress,
       .hostsAfter = {"P02/SA requesting 127.0.0.2", "P03/SA requesting 127.0.0.2",
                      "P03/SA requesting 127.0.0.3", "P03/SA requesting 127.0.0.4"}},
      {.name = "a workstation only requesting",
       .args = {"release", "P03", "SA", "WS-2"},
       .out = "dropped the request of WS-2 (127.0.0.2) on SA of pool P03\n",
       .closedLink = nullptr,
       .hostsAfter = {"P02/SA requesting 127.0.0.2", "P03/SA requesting 127.0.0.3",
                      "P03/SA requesting 127.0.0.4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A release must exit 0 and print exactly one line saying whether a seat was freed or a
    // request dropped.
    const ProgramResult result = server_.Ctl(c.args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    // Only freeing a connected seat ends a TCP link; dropping a request leaves every link open.
    if (c.closedLink) {
      EXPECT_TRUE(c.closedLink->WaitForClose(5s));
    }
    // HostsBecome polls the status until its host lines match, since the release may take effect
    // after kvserverctl returns.
    EXPECT_TRUE(HostsBecome(server_, c.hostsAfter));
  }
  // The requesting link is still served after all three releases.
  EXPECT_EQ(waiting.Ask("V"), "V201401091008");
}

// Each failing release exits 1 with nothing on standard output, and its error lists what does
// exist at the level where the match failed.
TEST_F(ControlTool, ReleaseOfWhatDoesNotExistListsWhatDoes) {
  TcpClient linked(WorkstationIp(3), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(linked, "SA", "P02", 3));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string errPart;
  };
  const Case cases[] = {
      {.name = "unknown pool",
       .args = {"release", "P09", "SA", "WS-3"},
       .errPart = "no pool with id \"P09\"; pools: P01, P02, P03"},
      {.name = "unknown product",
       .args = {"release", "P02", "QQ", "WS-3"},
       .errPart = "pool \"P02\" has no product \"QQ\"; products: SA"},
      {.name = "unknown host",
       .args = {"release", "P02", "SA", "WS-9"},
       .errPart = "no workstation \"WS-9\" holds or requests SA of pool \"P02\"; connected: WS-3 "
                  "127.0.0.3; requesting: none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = server_.Ctl(c.args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err;
  }
  // The connected link must survive all the failed releases.
  EXPECT_EQ(linked.Ask("V"), "V201401091008");
}

// A misspelled command or option, or a wrong number of arguments, exits 2 with a message naming
// the bad word and the usage text.
TEST_F(ControlTool, MistypedWordsAreNamed) {
  struct Case {
    std::vector<std::string> args;
    std::string errPart;
  };
  const Case cases[] = {
      {.args = {"stauts"}, .errPart = "kvserverctl: unknown command 'stauts'"},
      {.args = {"status", "--jsn"}, .errPart = "kvserverctl: unknown option --jsn"},
      {.args = {"--hmoe", "x", "status"}, .errPart = "kvserverctl: unknown option --hmoe"},
      {.args = {"release", "P02", "SA"},
       .errPart = "release takes a pool id, a product code and a host"},
      {.args = {"refresh", "now"}, .errPart = "refresh takes no arguments"},
  };
  for (const Case& c : cases) {
    // The first argument is enough to tell the cases apart in a failure.
    SCOPED_TRACE(c.args[0]);
    const ProgramResult result = server_.Ctl(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("usage"), std::string::npos) << result.err;
  }
}

// Each program prints its name, a space and kProgramVersion on standard output, and the server
// reports the same version in its status.
TEST_F(ControlTool, EveryProgramTellsItsVersion) {
  const std::string version(kProgramVersion);
  for (const char* program : {"kvserverd", "kvserverctl", "kvclient"}) {
    SCOPED_TRACE(program);
    const ProgramResult result = RunProgram(ProgramPath(program), {"--version"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, std::string(program) + " " + version + "\n");
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(server_.Status()["version"], version);
}

// Run as another user, kvserverctl says the socket may not be opened, not that no server runs.
TEST_F(ControlTool, ASocketTheUserMayNotOpenSaysPermissionDenied) {
  // setpriv starts a program under other user and group ids; the ids are passed as numbers with
  // all supplementary groups dropped.
  const fs::path setpriv = "/usr/bin/setpriv";
  const std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  // The setpriv options come first, then kvserverctl's path, then its own arguments.
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> all = asNobody;
    all.push_back(ProgramPath("kvserverctl").string());
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(setpriv, all);
  };
  // If setpriv is missing or cannot switch ids here, even the version check fails and the test is
  // skipped rather than failed.
  if (!fs::exists(setpriv) || run({"--version"}).exitCode != 0) {
    GTEST_SKIP() << "cannot run kvserverctl as another user here";
  }
  // The folders may be passed through; the socket itself is closed to everyone but root.
  fs::permissions(server_.Home(), fs::perms(0755));
  // Mode 0755 on the home and cfg folders lets any user reach the socket path, so only the
  // socket's own mode can cause the refusal.
  fs::permissions(server_.Home() / "cfg", fs::perms(0755));
  // With no permission bits set on the socket, connecting fails for lack of permission rather than
  // because nothing is listening.
  fs::permissions(SocketPath(), fs::perms::none);

  // The other user must name the home folder with --home so kvserverctl looks for the same socket.
  const ProgramResult result = run({"--home", server_.Home().string(), "status"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  // The message must begin with the permission wording and the socket path, and must mention
  // group, telling the user how to gain access.
  EXPECT_TRUE(
      result.err.starts_with("kvserverctl: permission denied on " + SocketPath().string() + ": "))
      << result.err;
  EXPECT_NE(result.err.find("group"), std::string::npos) << result.err;
  EXPECT_EQ(server_.Ctl({"status", "--json"}).exitCode, 0);  // root still may
}

}  // namespace
}  // namespace kv::e2e
