// Requests turned away, end to end: kvclient holds every seat of P01/QS from 127.0.0.2-6; the
// discoveries of another workstation and a third one's ConnectS for QS are turned away (each
// once), and the status, the history, kvserverctl report --by and the web page's report say so.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/PasswordHash.h"
#include "e2e/e2e_fixture.h"
#include "support/LoopbackSockets.h"

namespace kv::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kWebPassword = "web-secret";

class TurnedAway : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override {
    webPort_ = FreePort(SOCK_STREAM);
    server.WriteConfig(
        server.ConfigText(WithStandardSections({{.name = "WebAdmin",
                                                 .keys = {{"Password", HashPassword(kWebPassword)},
                                                          {"Port", std::to_string(webPort_)}}}})));
  }

  std::vector<std::string> Kvclient(const std::string& mode,
                                    const std::vector<std::string>& more) const {
    std::vector<std::string> args = {"load",
                                     "--server",
                                     kServerAddress,
                                     "--tcp-port",
                                     std::to_string(server_.TcpPort()),
                                     "--udp-port",
                                     std::to_string(server_.UdpPort()),
                                     "--mode",
                                     mode};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // The turned-away rows of `kvserverctl history --csv`, without their times, once there are
  // `count` of them (or what there is when the patience runs out).
  std::vector<std::string> TurnedAwayRows(std::size_t count) const {
    std::vector<std::string> rows;
    for (int attempt = 0; attempt < 100 && rows.size() < count; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(100ms);
      rows.clear();
      std::istringstream lines(server_.Ctl({"history", "--csv"}).out);
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto comma = line.find(',');
        if (comma != std::string::npos && line.compare(comma + 1, 12, "turned-away,") == 0) {
          rows.push_back(line.substr(comma + 1));
        }
      }
    }
    return rows;
  }

  // GET `path` of the web page in a session; the body (headers cut off).
  std::string WebGet(const std::string& path) const {
    const std::string body = std::string("password=") + kWebPassword;
    TcpClient login("127.0.0.1", webPort_);
    const std::string reply = login.Ask(
        "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    const auto cookieAt = reply.find("kvweb_session=");
    if (cookieAt == std::string::npos) return "no session: " + reply;
    const std::string cookie = reply.substr(cookieAt, reply.find(';', cookieAt) - cookieAt);
    TcpClient get("127.0.0.1", webPort_);
    const std::string page =
        get.Ask("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookie +
                "\r\nConnection: close\r\n\r\n");
    const auto bodyAt = page.find("\r\n\r\n");
    return bodyAt == std::string::npos ? page : page.substr(bodyAt + 4);
  }

  int webPort_ = 0;
};

// The cells of the last CSV row of `pool` and `product`, this period's ("" cells when there is
// none).
std::vector<std::string> CsvRow(const std::string& csv, const std::string& pool,
                                const std::string& product) {
  std::vector<std::string> found(11);
  std::istringstream lines(csv);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    if (cells.size() > 2 && cells[1] == pool && cells[2] == product) found = cells;
  }
  return found;
}

TEST_F(TurnedAway, AFullProductTurnsAWorkstationAwayOnceAndTheFiguresSaySo) {
  ChildProcess hold;
  ASSERT_TRUE(hold.Start(
      ProgramPath("kvclient"),
      Kvclient("hold", {"--hosts", "5", "--pool", "P01", "--codes", "QS", "--duration", "120"}), {},
      server_.Home() / "hold.err"));
  ASSERT_TRUE(HostsBecome(server_, {"P01/QS connected 127.0.0.2", "P01/QS connected 127.0.0.3",
                                    "P01/QS connected 127.0.0.4", "P01/QS connected 127.0.0.5",
                                    "P01/QS connected 127.0.0.6"}));

  // Three discoveries of one workstation count once; a ConnectS of another counts too.
  const ProgramResult discover = RunProgram(
      ProgramPath("kvclient"),
      Kvclient("discover",
               {"--hosts", "1", "--first-host", "127.0.0.9", "--count", "3", "--codes", "QS"}),
      30s);
  ASSERT_EQ(discover.exitCode, 0) << discover.err;
  TcpClient asking(WorkstationIp(10), server_.TcpPort());
  Request(asking, "QS", 10);
  // QD has free seats: nobody is turned away from it.
  TcpClient other(WorkstationIp(11), server_.TcpPort());
  Request(other, "QD", 11);

  EXPECT_TRUE(server_.StatusBecomes([](const nlohmann::json& status) {
    return status["turnedAway"] ==
           nlohmann::json::parse(R"([{"pool":"P01","product":"QS","count":2}])");
  })) << server_.Status().dump();
  EXPECT_EQ(
      TurnedAwayRows(2),
      (std::vector<std::string>{"turned-away,,P01,QS,LOAD-127-0-0-9,127.0.0.9,02-00-7F-00-00-09,,",
                                "turned-away,,P01,QS," + WorkstationName(10) + "," +
                                    WorkstationIp(10) + "," + WorkstationMac(10) + ",,"}));
  const ProgramResult status = server_.Ctl({"status"});
  EXPECT_NE(status.out.find("Turned away (all seats in use): QS of P01 2\n"), std::string::npos)
      << status.out;

  // The month so far: all 5 seats in use, a day at capacity, two requests turned away.
  const ProgramResult report = server_.Ctl({"report", "--by", "month", "--csv"});
  ASSERT_EQ(report.exitCode, 0) << report.err;
  const std::vector<std::string> qs = CsvRow(report.out, "P01", "QS");
  EXPECT_EQ(qs[3], "5") << report.out;  // peak
  EXPECT_EQ(qs[4], "5") << report.out;  // nodes
  EXPECT_EQ(qs[5], "1.00") << report.out;
  EXPECT_EQ(qs[6], "1") << report.out;  // days at capacity
  EXPECT_EQ(qs[9], "2") << report.out;  // turned away
  EXPECT_EQ(CsvRow(report.out, "P01", "QD")[9], "0") << report.out;

  // The web page's report and its download (the page starts after the workstations' listeners).
  ASSERT_TRUE(server_.StatusBecomes(
      [](const nlohmann::json& status) { return status["web"].value("state", "") == "running"; }));
  const auto page = nlohmann::json::parse(WebGet("/api/report?by=month"), nullptr, false);
  ASSERT_FALSE(page.is_discarded());
  // The history began today: this month is the only period shown.
  nlohmann::json qsRows = nlohmann::json::array();
  for (const auto& row : page["rows"]) {
    if (row["pool"] == "P01" && row["product"] == "QS") qsRows.push_back(row);
  }
  ASSERT_EQ(qsRows.size(), 1u) << page.dump();
  EXPECT_EQ(qsRows[0]["peak"], 5);
  EXPECT_EQ(qsRows[0]["nodes"], 5);
  EXPECT_EQ(qsRows[0]["peakShare"], 1.0);
  EXPECT_EQ(qsRows[0]["turnedAway"], 2);
  EXPECT_NE(page["summary"].dump().find("QS 本月 1 天满员，2 次无空闲席位"), std::string::npos)
      << page.dump();
  const std::string csv = WebGet("/api/report.csv?by=month");
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "\xEF\xBB\xBF时段,服务,产品,峰值,节点数,峰值占比,满员天数,接近满员小时数,席位小时,"
            "无空闲席位次数,拒绝次数");
  EXPECT_EQ(CsvRow(csv, "P01", "QS")[9], "2") << csv;

  EXPECT_EQ(hold.Stop(SIGTERM, 10s), 0);
}

}  // namespace
}  // namespace kv::e2e
