/*
 * Shared helpers for the end-to-end tests: workstation n is 127.0.0.n with name WS-n and a MAC
 * ending in 0n, and the wire commands, discovery datagrams and offer texts are built from those.
 * Host lists are read out of the status JSON, and HostsBecome polls the server's status until
 * those lists match, printing the last ones seen when they never do. ServerTest writes the
 * standard pools and config, lets a subclass adjust them through Configure, starts the server
 * before each test and stops it afterwards. Request must succeed before RequestAndConnect sends
 * its connect command on the same link.
 */
#include "e2e/e2e_fixture.h"

#include <unistd.h>

#include "core/PasswordHash.h"
#include "core/WireWords.h"

namespace kv::e2e {

namespace {

// Fields inside an offer entry are separated by byte 0x01.
const std::string kSep(1, '\001');

}  // namespace

// True only for a non-empty text made wholly of repeated probes: one or two whole probes pass,
// while a partial probe, or any other text of the same length, fails.
bool IsProbes(std::string_view received) {
  constexpr std::string_view kProbe = "4SERVERTEST";
  if (received.empty() || received.size() % kProbe.size() != 0) return false;
  for (std::size_t at = 0; at < received.size(); at += kProbe.size()) {
    if (received.substr(at, kProbe.size()) != kProbe) return false;
  }
  return true;
}

// The standard sections plus a WebAdmin section that stores only the hash of the password, never
// the password itself.
std::vector<IniSection> WithWebPage(int webPort, const std::string& webPassword) {
  return WithStandardSections(
      {{.name = "WebAdmin",
        .keys = {{"Password", HashPassword(webPassword)}, {"Port", std::to_string(webPort)}}}});
}

std::string WorkstationIp(int n) { return "127.0.0." + std::to_string(n); }
std::string WorkstationName(int n) { return "WS-" + std::to_string(n); }
// The MAC's last byte is "0" followed by n, so the form is right for single-digit n.
std::string WorkstationMac(int n) { return "AA-AA-AA-AA-AA-0" + std::to_string(n); }

// Each non-ASCII character becomes one '?': its lead byte is replaced and its continuation bytes
// are dropped, so "é" (two bytes in UTF-8) becomes "?".
std::string TcpForm(const std::string& utf8) {
  std::string out;
  for (unsigned char c : utf8) {
    if (c < 0x80)
      out += static_cast<char>(c);
    else if ((c & 0xC0) != 0x80)
      out += '?';  // the lead byte of one character
  }
  return out;
}

// The buffer starts zeroed and gethostname is given one byte less than its size, so the name is
// always terminated.
std::string ServerComputerName() {
  char buffer[256] = {};
  ::gethostname(buffer, sizeof buffer - 1);
  std::string name = buffer;
  // Every control character and the space count as blank, so they are trimmed from both ends
  // before the cut to 31 characters.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  while (!name.empty() && blank(name.front())) name.erase(0, 1);
  return name.substr(0, 31);
}

std::string DiscoveryDatagram(std::string_view keyword, int workstation, const std::string& codes,
                              const std::string& excluded) {
  return wire::RequestText(keyword, WorkstationName(workstation), WorkstationMac(workstation),
                           codes, excluded);
}

// The server drops the last character of an "R" command whatever it is: "#" shows that.
std::string RequestCommand(std::string_view keyword, int workstation, const std::string& codes,
                           const std::string& excluded) {
  // Prefixes the "R" command letter to the same text a discovery datagram carries.
  return "R" + DiscoveryDatagram(keyword, workstation, codes, excluded) + "#";
}

std::string ConnectCommand(const std::string& code, const std::string& pool, int workstation,
                           const std::string& password) {
  return wire::ConnectCommand(code, pool, WorkstationMac(workstation), password);
}

std::string OfferEntry(const std::string& code, const std::string& caption, const std::string& pool,
                       const std::string& name, const std::string& nodes, int inUse, int state) {
  // The seven fields are joined by the separator inside braces; nodes is passed as text, while
  // inUse and state are numbers.
  return "{" + code + kSep + caption + kSep + pool + kSep + name + kSep + nodes + kSep +
         std::to_string(inUse) + kSep + std::to_string(state) + "}";
}

std::string OfferHeader(const ServerProcess& server) {
  // The offer start marker, then the server's computer name and its TCP and UDP ports as joined
  // fields, closed by "]".
  return std::string(wire::kOfferReplyStart) +
         wire::JoinFields({ServerComputerName(), std::to_string(server.TcpPort()),
                           std::to_string(server.UdpPort())}) +
         "]";
}

// Collects the IPs from one list of one product in one pool; an unknown pool or code, or a status
// without pools, gives an empty list.
std::vector<std::string> Hosts(const nlohmann::json& status, const std::string& pool,
                               const std::string& code, const std::string& list) {
  std::vector<std::string> ips;
  if (!status.contains("pools")) return ips;
  for (const auto& p : status["pools"]) {
    if (p.value("id", "") != pool) continue;
    for (const auto& product : p["products"]) {
      if (product.value("code", "") != code) continue;
      for (const auto& row : product[list]) ips.push_back(row.value("ip", ""));
    }
  }
  return ips;
}

std::vector<std::string> AllHosts(const nlohmann::json& status) {
  std::vector<std::string> lines;
  if (!status.contains("pools")) return lines;
  for (const auto& pool : status["pools"]) {
    for (const auto& product : pool["products"]) {
      for (const char* list : {"requesting", "connected"}) {
        for (const auto& row : product[list]) {
          lines.push_back(pool.value("id", "") + "/" + product.value("code", "") + " " + list +
                          " " + row.value("ip", ""));
        }
      }
    }
  }
  return lines;
}

::testing::AssertionResult HostsBecome(const ServerProcess& server,
                                       const std::vector<std::string>& expected) {
  std::vector<std::string> last;
  // The last status seen is kept so a failure can show it next to the expected lines.
  const bool reached = server.StatusBecomes([&](const nlohmann::json& status) {
    last = AllHosts(status);
    return last == expected;
  });
  if (reached) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "hosts in the status:";
  for (const std::string& line : last) failure << "\n  " << line;
  failure << "\nexpected:";
  for (const std::string& line : expected) failure << "\n  " << line;
  return failure;
}

void ServerTest::SetUp() {
  server_.WritePools(kStandardPools);
  server_.WriteConfig(server_.ConfigText(kStandardSections));
  // Configure runs after the standard files are written and before the start, so a subclass can
  // change them.
  Configure(server_);
  ASSERT_TRUE(server_.Start());
}

void ServerTest::TearDown() {
  // A test that already stopped the server is not stopped a second time.
  if (!server_.Running()) return;
  // A nonzero exit from the stop fails the test, and the server's standard error is shown with it.
  EXPECT_EQ(server_.Stop(), 0) << server_.StandardError();
}

void ServerTest::Request(TcpClient& link, const std::string& codes, int n) {
  ASSERT_TRUE(link.Connected());
  // "C1" is the reply to an accepted request command.
  ASSERT_EQ(link.Ask(RequestCommand(wire::kConnectKeyword, n, codes)), "C1");
}

void ServerTest::RequestAndConnect(TcpClient& link, const std::string& code,
                                   const std::string& pool, int n, const std::string& password) {
  ASSERT_NO_FATAL_FAILURE(Request(link, code, n));
  // A reply starting with "0" and the separator is the accepted connect; the whole reply is
  // printed on failure.
  const std::string reply = link.Ask(ConnectCommand(code, pool, n, password));
  ASSERT_EQ(reply.substr(0, 2), "0\001") << reply;
}

}  // namespace kv::e2e
