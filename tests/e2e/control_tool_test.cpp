// kvserverd's serving line and control socket, and kvserverctl against it.
#include <sys/stat.h>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <filesystem>
#include <string>

#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class ControlTool : public ServerTest {
 protected:
  fs::path SocketPath() const { return server_.Home() / "cfg" / "kvserver.sock"; }

  // Sends raw bytes on the control socket; everything the server answers.
  std::string RawExchange(const std::string& bytes) const {
    asio::io_context io;
    asio::local::stream_protocol::socket socket(io);
    socket.connect(asio::local::stream_protocol::endpoint(SocketPath().string()));
    std::error_code ec;
    asio::write(socket, asio::buffer(bytes), ec);
    std::string reply;
    asio::read(socket, asio::dynamic_buffer(reply), ec);
    return reply;
  }
};

TEST_F(ControlTool, ServingLineNamesPortsAddressAndSocket) {
  EXPECT_EQ(server_.ServingLine(), "kvserverd: serving on UDP port " +
                                       std::to_string(server_.UdpPort()) + " and TCP " +
                                       kServerAddress + ":" + std::to_string(server_.TcpPort()) +
                                       ", control socket " + SocketPath().string());
  struct stat info {};
  ASSERT_EQ(::stat(SocketPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0660u);
}

TEST_F(ControlTool, StatusShowsPoolsProductsAndWorkstations) {
  TcpClient link2(WorkstationIp(2), server_.TcpPort());
  TcpClient link3(WorkstationIp(3), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(link2, "SA", 2));
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link3, "SA", "P02", 3));

  const ProgramResult result = server_.Ctl({"status"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const json status = json::parse(result.out);
  EXPECT_EQ(status["udpPort"], server_.UdpPort());
  EXPECT_EQ(status["tcpPort"], server_.TcpPort());
  EXPECT_EQ(status["address"], kServerAddress);
  EXPECT_EQ(status["listening"], true);
  ASSERT_EQ(status["pools"].size(), 3u);

  const json& p01 = status["pools"][0];
  EXPECT_EQ(p01["index"], 0);
  EXPECT_EQ(p01["id"], "P01");
  EXPECT_EQ(p01["caption"], "四川清单Tallyra专家");
  ASSERT_EQ(p01["products"].size(), 2u);
  EXPECT_EQ(p01["products"][1]["code"], "QS");
  EXPECT_EQ(p01["products"][1]["name"], "吉林SelvaneTallyra");
  EXPECT_EQ(p01["products"][1]["nodes"], "5");
  EXPECT_EQ(status["pools"][2]["caption"], "Tallyra服务器_3");

  const json& sa = status["pools"][1]["products"][0];
  const json expected = {
      {"code", "SA"},
      {"name", "造价审计"},
      {"mode", "专业版"},
      {"nodes", "30"},
      {"caption", "造价审计专业版(1+1)"},
      {"requesting", {{{"host", "WS-2"}, {"ip", "127.0.0.2"}, {"mac", "AA-AA-AA-AA-AA-02"}}}},
      {"connected", {{{"host", "WS-3"}, {"ip", "127.0.0.3"}, {"mac", "AA-AA-AA-AA-AA-03"}}}}};
  EXPECT_EQ(sa, expected);
  EXPECT_EQ(status["pools"][1]["caption"], "审计中心");
  EXPECT_EQ(status["pools"][2]["products"][0]["caption"], "造价审计标准版(2+0)");
}

TEST_F(ControlTool, CommandsAndTheirExitCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string errPart;  // empty: no standard error at all
  };
  const Case cases[] = {
      {.name = "refresh", .args = {"refresh"}, .exitCode = 0, .errPart = ""},
      {.name = "hint", .args = {"hint", "P01", "hello"}, .exitCode = 0, .errPart = ""},
      {.name = "hint, pool id in other case",
       .args = {"hint", "p01", "hello"},
       .exitCode = 0,
       .errPart = ""},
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = server_.Ctl(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, "");
    if (c.errPart.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err;
    }
  }
}

TEST_F(ControlTool, MalformedRequestsGetAnErrorReply) {
  for (const std::string& request :
       {std::string("\n"), std::string("nonsense\n"), std::string("{\"command\":\"halt\"}\n"),
        std::string("\xff\xfe\x01\n"), std::string(70000, '{') + "\n"}) {
    SCOPED_TRACE(request.substr(0, 12));
    const std::string reply = RawExchange(request);
    EXPECT_EQ(reply.back(), '\n');
    const json parsed = json::parse(reply, nullptr, false);
    EXPECT_EQ(parsed.value("ok", true), false) << reply;
  }
  EXPECT_EQ(server_.Ctl({"status"}).exitCode, 0);
}

TEST_F(ControlTool, TerminationEndsCleanlyAndRemovesTheSocket) {
  EXPECT_EQ(server_.Stop(), 0);
  EXPECT_FALSE(fs::exists(SocketPath()));
  const ProgramResult result = server_.Ctl({"status"});
  EXPECT_EQ(result.exitCode, 1);
  const std::string home = server_.Home().string();
  EXPECT_EQ(result.err, "kvserverctl: no server answers at " + home + " (" + SocketPath().string() +
                            "): is kvserverd running with --home " + home + "?\n");
}

}  // namespace
}  // namespace kv::e2e
