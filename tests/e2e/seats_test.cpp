// Seats beyond a product's node count, with the real kvserverd: four workstations hold seats of a
// product with three nodes. Without [Seats] Enforce the fourth is granted and everything says it
// is one over; with Enforce=1 it is refused as the other refusals are.
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/PasswordHash.h"
#include "core/Version.h"
#include "e2e/e2e_fixture.h"
#include "support/LoopbackSockets.h"

namespace kv::e2e {
namespace {

// P03 of the standard pools with three nodes.
const std::string kThreeNodePools = R"({ "pools": [
    { "id": "P03", "serial": "SN-0003", "description": "*{SA|造价审计|标准版}",
      "products": [ { "code": "SA", "nodes": 3,
                      "info": "{SA\u0001P03\u0001SN-0003\u0001标准版\u00010\u0001}" } ] } ] })";

// The history's rows without their time ("event,reason,pool,product,computer,ip,mac"), once
// `count` have been written.
std::vector<std::string> HistoryRows(const ServerProcess& server, std::size_t count) {
  std::vector<std::string> rows;
  for (int attempt = 0; attempt < 150 && rows.size() < count; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(100ms);
    rows.clear();
    const ProgramResult result = server.Ctl({"history", "--csv"});
    std::istringstream lines(result.out);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string row = line.substr(line.find(',') + 1);
      // The seats' own rows: the alerts and turned-away requests they raise are told elsewhere.
      if (row.starts_with("grant,") || row.starts_with("refusal,")) rows.push_back(row);
    }
  }
  return rows;
}

std::string Row(const std::string& event, const std::string& reason, int n) {
  // No actor and no detail: the workstations did it.
  return event + "," + reason + ",P03,SA," + WorkstationName(n) + "," + WorkstationIp(n) + "," +
         WorkstationMac(n) + ",,";
}

class SeatsTest : public ServerTest, public ::testing::WithParamInterface<bool> {
 protected:
  bool Enforced() const { return GetParam(); }
  void Configure(ServerProcess& server) override {
    server.WritePools(kThreeNodePools);
    std::vector<IniSection> sections = kStandardSections;
    if (Enforced()) sections.push_back({.name = "Seats", .keys = {{"Enforce", "1"}}});
    server.WriteConfig(server.ConfigText(sections));
  }
};

TEST_P(SeatsTest, AFourthHoldOnThreeNodesIsOverOrRefused) {
  std::vector<std::unique_ptr<TcpClient>> links;
  for (int n = 2; n <= 4; ++n) {
    links.push_back(std::make_unique<TcpClient>(WorkstationIp(n), server_.TcpPort()));
    ASSERT_NO_FATAL_FAILURE(RequestAndConnect(*links.back(), "SA", "P03", n, "pw3"));
  }
  TcpClient fourth(WorkstationIp(5), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(fourth, "SA", 5));
  const std::string reply = fourth.Ask(ConnectCommand("SA", "P03", 5, "pw3"));
  const std::string granted = std::string("0\001") + kInfoP03SA;
  EXPECT_EQ(reply, Enforced() ? std::string("1CONNECTFAIL") : TcpForm(granted));
  // A workstation already connected is never refused, whatever the count.
  EXPECT_EQ(links[0]->Ask(ConnectCommand("SA", "P03", 2, "pw3")), TcpForm(granted));

  const nlohmann::json product = server_.Status()["pools"][0]["products"][0];
  EXPECT_EQ(product["inUse"], Enforced() ? 3 : 4);
  EXPECT_EQ(product["over"], Enforced() ? 0 : 1);
  const ProgramResult table = server_.Ctl({"status"});
  EXPECT_NE(
      table.out.find(Enforced() ? ": 3 of 3 seats in use\n" : ": 4 of 3 seats in use, 1 over\n"),
      std::string::npos)
      << table.out;

  std::vector<std::string> expected = {Row("grant", "", 2), Row("grant", "", 3),
                                       Row("grant", "", 4)};
  expected.push_back(Enforced() ? Row("refusal", "no-free-seat", 5) : Row("grant", "over", 5));
  EXPECT_EQ(HistoryRows(server_, expected.size()), expected);
  if (Enforced()) {
    EXPECT_NE(server_.StandardError().find("on SA of pool P03: no-free-seat"), std::string::npos)
        << server_.StandardError();
  }
}

INSTANTIATE_TEST_SUITE_P(Enforce, SeatsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "On" : "Off"; });

// A monitor asks the web page without a login; the answer names no pool or workstation.
class HealthTest : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override {
    webPort_ = FreePort(SOCK_STREAM);
    server.WriteConfig(
        server.ConfigText(WithStandardSections({{.name = "WebAdmin",
                                                 .keys = {{"Password", HashPassword("web-secret")},
                                                          {"Port", std::to_string(webPort_)}}}})));
  }
  int webPort_ = 0;
};

TEST_F(HealthTest, SaysOkAndTheVersionWhileServing) {
  ASSERT_TRUE(server_.StatusBecomes(
      [](const nlohmann::json& status) { return status["web"].value("state", "") == "running"; }));
  TcpClient link("127.0.0.1", webPort_);
  const std::string reply =
      link.Ask("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 200 OK") << reply;
  const std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
  EXPECT_EQ(body, "ok " + std::string(kProgramVersion) + "\n");
}

}  // namespace
}  // namespace kv::e2e
