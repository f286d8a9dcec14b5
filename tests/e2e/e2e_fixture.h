// What the end-to-end tests share: the pools and settings of a standard server, the workstations
// (workstation N is 127.0.0.N with computer name WS-N and MAC AA-AA-AA-AA-AA-0N), builders of
// the wire messages, and a fixture that runs one standard server per test.
//
// Standard pools:
//   P01  fixed kinds QD (20 nodes) and QS (5); captioned with QD's name
//   P02  SA 造价审计 专业版 (30 nodes), SB 结算 标准版 (no products entry: 0 nodes); caption
//        审计中心 from cfg.ini
//   P03  SA 造价审计 标准版 (8 nodes); password "pw3"; default caption Tallyra服务器_3
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/server_process.h"
#include "e2e/tcp_client.h"
#include "e2e/udp_peer.h"

namespace kv::e2e {

inline constexpr const char* kStandardPools = R"({
  "pools": [
    { "id": "P01", "serial": "SN-0001",
      "fixed": [ { "kind": "QD", "nodes": 20 }, { "kind": "QS", "nodes": 5 } ] },
    { "id": "P02", "serial": "SN-0002",
      "description": "*{SA|造价审计|专业版\u0001SB|结算|标准版}#{SH|审核}${QA|2003-2008国标清单}%{QA|TJ|土建\u0001QA|ZS|装饰}",
      "products": [
        { "code": "SA", "nodes": 30,
          "info": "{SA\u0001P02\u0001SN-0002\u0001专业版\u00010\u0001SH\u0001QATJZS}" } ] },
    { "id": "P03", "serial": "SN-0003",
      "description": "*{SA|造价审计|标准版}",
      "products": [
        { "code": "SA", "nodes": 8, "info": "{SA\u0001P03\u0001SN-0003\u0001标准版\u00010\u0001}" } ] }
  ]
})";

inline const std::vector<IniSection> kStandardSections = {
    {.name = "ServerCaption", .keys = {{"P02", "审计中心"}}},
    {.name = "ServerPassword", .keys = {{"P03", "pw3"}}}};

// The standard sections followed by `more`.
inline std::vector<IniSection> WithStandardSections(const std::vector<IniSection>& more) {
  std::vector<IniSection> sections = kStandardSections;
  sections.insert(sections.end(), more.begin(), more.end());
  return sections;
}

// The standard sections with the web page on `webPort` and its password `webPassword`.
std::vector<IniSection> WithWebPage(int webPort, const std::string& webPassword);

// The reply to "V", spelt out: the bytes a workstation must receive.
inline constexpr const char* kVersionReply = "V201401091008";

// The product information texts that a granted connect returns (UTF-8).
inline constexpr const char* kInfoP02SA = "{SA\001P02\001SN-0002\001专业版\0010\001SH\001QATJZS}";
inline constexpr const char* kInfoP03SA = "{SA\001P03\001SN-0003\001标准版\0010\001}";

// Whether `received` is the server's probe "4SERVERTEST", once or more: a workstation that reads
// later than the next tick of a scan finds that tick's probe beside the first.
bool IsProbes(std::string_view received);

std::string WorkstationIp(int n);
std::string WorkstationName(int n);
std::string WorkstationMac(int n);

// A text as the TCP link carries it: every character outside ASCII (none of those used here
// exists in Windows-1252) arrives as "?".
std::string TcpForm(const std::string& utf8);

// The machine's host name as offer replies carry it: trimmed, at most 31 characters.
std::string ServerComputerName();

// "R" keyword \001 name \001 MAC \001 codes \002 excluded, and a final character (dropped).
std::string RequestCommand(std::string_view keyword, int workstation, const std::string& codes,
                           const std::string& excluded = "");
// The same as a datagram: no letter, no final character.
std::string DiscoveryDatagram(std::string_view keyword, int workstation, const std::string& codes,
                              const std::string& excluded = "");
// "0" code \001 pool \001 MAC \001 (ignored) \001 password.
std::string ConnectCommand(const std::string& code, const std::string& pool, int workstation,
                           const std::string& password = "");
// "{" code \001 caption \001 pool \001 name \001 nodes \001 in use \001 state "}" (UTF-8).
std::string OfferEntry(const std::string& code, const std::string& caption, const std::string& pool,
                       const std::string& name, const std::string& nodes, int inUse, int state);
// "[QXCBroadCast\001" name \001 TCP port \001 UDP port "]".
std::string OfferHeader(const ServerProcess& server);

// The IPs listed under `list` ("requesting" or "connected") of a product in a status.
std::vector<std::string> Hosts(const nlohmann::json& status, const std::string& pool,
                               const std::string& code, const std::string& list);
// The same for every product of every pool: "P02/SA requesting 127.0.0.2" lines, in order.
std::vector<std::string> AllHosts(const nlohmann::json& status);

// Waits until AllHosts of the status equals `expected` (commands without a reply are awaited
// so); reports the last status seen when it does not.
::testing::AssertionResult HostsBecome(const ServerProcess& server,
                                       const std::vector<std::string>& expected);

// One standard server per test. Tests that need other settings override Configure.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The server ends cleanly on SIGTERM whatever the test sent it (a sanitizer build also
  // reports its findings here).
  void TearDown() override;
  virtual void Configure(ServerProcess&) {}

  // Workstation `n` asks for `codes` with "ConnectS" over `link` (expects "C1").
  void Request(TcpClient& link, const std::string& codes, int n);
  // Workstation `n` asks for `code` and connects it in `pool` over `link` (expects the grant).
  void RequestAndConnect(TcpClient& link, const std::string& code, const std::string& pool, int n,
                         const std::string& password = "");

  ServerProcess server_;
};

}  // namespace kv::e2e
