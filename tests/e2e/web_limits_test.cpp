// The real kvserverd's web page under a stranger's load: the web connections leave the
// workstations their descriptors, and `kvserverctl status` says when the page refuses clients.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "support/LoopbackSockets.h"

namespace kv::e2e {
namespace {

using namespace std::chrono_literals;

class WebPage : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override {
    webPort_ = FreePort(SOCK_STREAM);
    server.WriteConfig(server.ConfigText(WithWebPage(webPort_, "web-secret")));
    server.SetOpenFileLimit(kDescriptors);
  }

  // A wrong login over a link of its own; the reply's status line.
  std::string WrongLogin() const {
    TcpClient link("127.0.0.1", webPort_);
    const std::string body = "password=guess";
    return FirstLine(
        link.Ask("POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\n"
                 "Content-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body));
  }

  // The page starts after the workstations' listeners: it counts and refuses clients only once
  // it listens.
  bool PageRunning() const {
    return server_.StatusBecomes(
        [](const nlohmann::json& status) { return status["web"].value("state", "") == "running"; });
  }

  static std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find("\r\n"));
  }

  static constexpr int kDescriptors = 128;  // the web page may hold an eighth: 16
  int webPort_ = 0;
};

TEST_F(WebPage, IdleWebConnectionsLeaveTheWorkstationsTheirDescriptors) {
  ASSERT_TRUE(PageRunning());
  // Far more idle web connections than the page may hold.
  std::vector<std::unique_ptr<TcpClient>> idle;
  for (int i = 0; i < kDescriptors; ++i) {
    idle.push_back(std::make_unique<TcpClient>(WorkstationIp(10 + i % 100), webPort_));
  }
  // Every workstation still gets its connection and its answer.
  std::vector<std::unique_ptr<TcpClient>> links;
  for (int n = 2; n < 7; ++n) {
    SCOPED_TRACE(n);
    links.push_back(std::make_unique<TcpClient>(WorkstationIp(n), server_.TcpPort()));
    ASSERT_TRUE(links.back()->Connected());
    EXPECT_EQ(links.back()->Ask("V"), kVersionReply);
  }
  EXPECT_TRUE(server_.StatusBecomes([](const nlohmann::json& status) {
    const auto refusing = status["web"].value("refusing", nlohmann::json::array());
    return std::find(refusing.begin(), refusing.end(), "connection-limit") != refusing.end();
  }));
}

TEST_F(WebPage, StatusSaysWhenThePageRefusesClients) {
  ASSERT_TRUE(PageRunning());
  const ProgramResult before = server_.Ctl({"status"});
  EXPECT_NE(before.out.find("Web page: running\n"), std::string::npos) << before.out;
  // Password checks beyond the rate of all addresses: 429.
  bool refused = false;
  for (int i = 0; i < 10 && !refused; ++i)
    refused = WrongLogin().find(" 429 ") != std::string::npos;
  ASSERT_TRUE(refused);
  const ProgramResult after = server_.Ctl({"status"});
  EXPECT_NE(after.out.find("Web page: running; refusing clients (password-rate)"),
            std::string::npos)
      << after.out;
  EXPECT_EQ(server_.Status()["web"]["refusing"], nlohmann::json::array({"password-rate"}));
}

}  // namespace
}  // namespace kv::e2e
