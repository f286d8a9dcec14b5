// Alerts of a running kvserverd: a product filling up raises one alert, which reaches the
// status, the log, the history, a sendmail program and a webhook; `kvserverctl alert test`
// says what each channel answered; /metrics tells the seats, refusals and active alerts, and
// the shipped Grafana dashboard and Prometheus rules name only metrics that it has. A webhook
// that never answers holds up no workstation.
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "alerts/Signing.h"
#include "core/PasswordHash.h"
#include "e2e/e2e_fixture.h"
#include "support/HttpReceiver.h"
#include "support/LoopbackSockets.h"
#include "support/TempFolder.h"

namespace kv::e2e {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kWebPassword = "web-secret";

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Eventually(const std::function<bool()>& check) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A sendmail stand-in that appends its arguments and its input to mail.txt, one mail after
// another.
class FakeSendmail {
 public:
  FakeSendmail() {
    const std::string log = (folder_.Path() / "mail.txt").string();
    program_ = folder_.Write("sendmail",
                             "#!/bin/sh\n{ echo \"ARGS $*\"; cat; echo END; } >> " + log + "\n");
    ::chmod(program_.c_str(), 0700);
  }
  std::string Program() const { return program_.string(); }
  std::string Mail() const { return ReadFile(folder_.Path() / "mail.txt"); }

 private:
  TempFolder folder_{"kv-sendmail"};
  std::filesystem::path program_;
};

class Alerts : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override {
    webPort_ = test::FreePort(SOCK_STREAM);
    server.WriteConfig(
        server.ConfigText(WithStandardSections({{.name = "Alerts", .keys = AlertKeys()},
                                                {.name = "WebAdmin",
                                                 .keys = {{"Password", HashPassword(kWebPassword)},
                                                          {"Port", std::to_string(webPort_)}}}})));
  }
  // P01's QS has 5 seats: at 60 % the third is near full.
  virtual IniKeys AlertKeys() {
    return {{"Percent", "60"},
            {"MailTo", "ops@example.org, boss@example.org"},
            {"Sendmail", sendmail_.Program()},
            {"Webhook", receiver_.Url("/hook?key=ROBOTKEY")}};
  }

  // Workstations `first`..`last` take a seat of P01's QS.
  void Connect(std::vector<std::unique_ptr<TcpClient>>& links, int first, int last) {
    for (int n = first; n <= last; ++n) {
      links.push_back(std::make_unique<TcpClient>(WorkstationIp(n), server_.TcpPort()));
      RequestAndConnect(*links.back(), "QS", "P01", n);
    }
  }

  static bool HasAlert(const json& status, const std::string& alert) {
    for (const json& active : status.value("alerts", json::array())) {
      if (active.value("alert", "") == alert && active.value("pool", "") == "P01" &&
          active.value("product", "") == "QS" && active["since"].is_string()) {
        return true;
      }
    }
    return false;
  }

  std::string Metrics() const {
    TcpClient link("127.0.0.1", webPort_);
    const std::string reply = link.Ask(
        "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " +
        Base64(std::string("prometheus:") + kWebPassword) + "\r\nConnection: close\r\n\r\n");
    const std::size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? reply : reply.substr(body + 4);
  }

  bool PageRunning() const {
    return server_.StatusBecomes(
        [](const json& status) { return status["web"].value("state", "") == "running"; });
  }

  FakeSendmail sendmail_;
  test::HttpReceiver receiver_;
  int webPort_ = 0;
};

TEST_F(Alerts, AFillingProductRaisesOneAlertThatReachesEveryWayOut) {
  std::vector<std::unique_ptr<TcpClient>> links;
  Connect(links, 2, 3);
  ASSERT_TRUE(server_.Status()["alerts"].empty());
  Connect(links, 4, 4);
  ASSERT_TRUE(server_.StatusBecomes([](const json& s) { return HasAlert(s, "near-full"); }));

  // The webhook: one JSON post (the default format) with the figures.
  const auto posts = receiver_.WaitFor(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].target, "/hook?key=ROBOTKEY");
  json post = json::parse(posts[0].body);
  EXPECT_TRUE(post["time"].is_string());
  post.erase("time");
  EXPECT_EQ(post, (json{{"alert", "near-full"},
                        {"state", "firing"},
                        {"pool", "P01"},
                        {"product", "QS"},
                        {"inUse", 3},
                        {"nodes", 5},
                        {"text", "服务器 P01 的产品 QS 已用 3/5 个节点，接近满员"}}));

  // The mail: both addresses as arguments, the subject as encoded words.
  ASSERT_TRUE(Eventually([&] { return sendmail_.Mail().find("END") != std::string::npos; }));
  const std::string mail = sendmail_.Mail();
  EXPECT_TRUE(mail.starts_with("ARGS -i -- ops@example.org boss@example.org\n")) << mail;
  EXPECT_NE(mail.find("Subject: =?UTF-8?B?"), std::string::npos) << mail;

  // The log and the status table.
  EXPECT_NE(server_.StandardError().find(
                "kvserver: alert near-full on QS of pool P01: 3 of 5 seats in use"),
            std::string::npos);
  EXPECT_EQ(server_.StandardError().find("ROBOTKEY"), std::string::npos);
  const ProgramResult table = server_.Ctl({"status"});
  EXPECT_NE(table.out.find("Alerts: near-full on QS of pool P01 since "), std::string::npos)
      << table.out;

  // The history: one row of the alert.
  ASSERT_TRUE(Eventually([&] {
    return server_.Ctl({"history", "--csv"}).out.find(",alert,near-full,P01,QS,,,") !=
           std::string::npos;
  }));

  // Full: one more alert, the near-full one stays and is not sent again.
  Connect(links, 5, 6);
  ASSERT_TRUE(server_.StatusBecomes([](const json& s) { return HasAlert(s, "full"); }));
  EXPECT_EQ(receiver_.WaitFor(2).size(), 2u);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(receiver_.WaitFor(2).size(), 2u) << "nothing fired twice";
}

TEST_F(Alerts, TheTestCommandSaysWhatEachChannelAnswered) {
  const ProgramResult result = RunProgram(
      ProgramPath("kvserverctl"), {"--home", server_.Home().string(), "alert", "test"}, 30s);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "mail: sent: " + sendmail_.Program() +
                            " took the mail for 2 address(es)\n"
                            "webhook: sent: HTTP 200: {\"errcode\":0,\"errmsg\":\"ok\"}\n");
  const auto posts = receiver_.WaitFor(1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(json::parse(posts[0].body)["state"], "test");
  EXPECT_NE(sendmail_.Mail().find("ARGS -i -- ops@example.org boss@example.org"),
            std::string::npos);
}

// What /metrics tells, and that the shipped dashboard and rules ask only for what it tells.
TEST_F(Alerts, MetricsTellSeatsRefusalsAndAlertsAsTheDashboardAsksForThem) {
  ASSERT_TRUE(PageRunning());
  std::vector<std::unique_ptr<TcpClient>> links;
  Connect(links, 2, 7);  // six seats of five: one over
  // An eighth workstation connects without having asked: refused.
  TcpClient late(WorkstationIp(8), server_.TcpPort());
  late.Ask(ConnectCommand("QS", "P01", 8));
  ASSERT_TRUE(server_.StatusBecomes([](const json& s) { return HasAlert(s, "over"); }));
  const std::string metrics = Metrics();
  const char* expected[] = {
      "kvserver_seats_in_use{pool=\"P01\",product=\"QS\"} 6\n",
      "kvserver_seats_nodes{pool=\"P01\",product=\"QS\"} 5\n",
      "kvserver_seats_over{pool=\"P01\",product=\"QS\"} 1\n",
      "kvserver_seats_over{pool=\"P01\",product=\"QD\"} 0\n",
      "kvserver_product_refusals_total{pool=\"P01\",product=\"QS\"} 1\n",
      "kvserver_product_refusals_total{pool=\"P01\",product=\"QD\"} 0\n",
      "kvserver_alert_active{alert=\"full\",pool=\"P01\",product=\"QS\"} 1\n",
      "kvserver_alert_active{alert=\"over\",pool=\"P01\",product=\"QS\"} 1\n",
      "kvserver_alert_active{alert=\"near-full\",pool=\"P01\",product=\"QS\"} 1\n",
  };
  for (const char* line : expected) {
    EXPECT_NE(metrics.find(line), std::string::npos) << line << "in:\n" << metrics;
  }

  std::set<std::string> served;
  static const std::regex typeLine(R"(# TYPE (kvserver_[a-z_]+) )");
  for (auto it = std::sregex_iterator(metrics.begin(), metrics.end(), typeLine);
       it != std::sregex_iterator(); ++it) {
    served.insert((*it)[1]);
  }
  // Every kvserver_ name in the dashboard's queries and the rules' expressions is served.
  for (const char* file :
       {"examples/grafana/kvserver.json", "packaging/prometheus/kvserver-alerts.yml"}) {
    SCOPED_TRACE(file);
    const std::string text = ReadFile(std::filesystem::path(KV_SOURCE_DIR) / file);
    ASSERT_FALSE(text.empty());
    static const std::regex name(R"(\bkvserver_[a-z_]+)");
    int names = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), name);
         it != std::sregex_iterator(); ++it, ++names) {
      std::string metric = it->str();
      // A histogram's or summary's series would end so; the served names are the families.
      EXPECT_TRUE(served.contains(metric)) << metric << " is not served by /metrics";
    }
    EXPECT_GT(names, 0);
  }
  // The dashboard is JSON that Grafana can import: panels, each with its queries.
  const json dashboard = json::parse(
      ReadFile(std::filesystem::path(KV_SOURCE_DIR) / "examples/grafana/kvserver.json"));
  ASSERT_TRUE(dashboard["panels"].is_array());
  for (const json& panel : dashboard["panels"]) {
    if (panel.value("type", "") == "row") continue;
    EXPECT_FALSE(panel.value("targets", json::array()).empty()) << panel.dump();
  }
}

// A webhook whose server never answers: the alert waits on the sender's thread, and the
// workstations and the administrator are served meanwhile.
class AlertsToAHangingWebhook : public Alerts {
 protected:
  IniKeys AlertKeys() override {
    return {{"Percent", "20"}, {"Webhook", hanging_.Url("/hook?key=ROBOTKEY")}};
  }
  test::HttpReceiver hanging_{test::HttpReceiver::Mode::kNeverAnswer};
};

TEST_F(AlertsToAHangingWebhook, WorkstationsAreServedWhileTheSenderWaits) {
  std::vector<std::unique_ptr<TcpClient>> links;
  Connect(links, 2, 2);
  ASSERT_TRUE(Eventually([&] { return hanging_.Connections() > 0; }));
  // While the post hangs: more workstations get their seats, the status answers.
  Connect(links, 3, 6);
  EXPECT_TRUE(server_.StatusBecomes([](const json& s) { return HasAlert(s, "full"); }));
  EXPECT_EQ(server_.Status()["pools"][0]["products"][1]["inUse"], 5);
  // All of it happened before the first attempt had even timed out.
  EXPECT_EQ(server_.StandardError().find("could not send"), std::string::npos)
      << server_.StandardError();
}

}  // namespace
}  // namespace kv::e2e
