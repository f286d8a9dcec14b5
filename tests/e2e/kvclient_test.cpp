// kvclient against a real kvserverd with the standard pools: discovery, a whole session, the
// refusals by exit status, and the load modes.

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

using std::chrono::seconds;

// kvclient exit statuses as these tests expect them: success, no reply from any pool, a refusal by
// the server, and a wrong password.
constexpr int kExitOk = 0;
constexpr int kExitNoReply = 3;
constexpr int kExitRefused = 4;
constexpr int kExitPassword = 5;

using OptionList = std::vector<std::pair<std::string, std::string>>;

// kvclient's words: the command, its "--name value" options, then `more`.
std::vector<std::string> Command(const std::string& name, const OptionList& options,
                                 const std::vector<std::string>& more) {
  std::vector<std::string> words = {name};
  for (const auto& [option, value] : options) {
    words.push_back(option);
    words.push_back(value);
  }
  // The extra words go after all the options, so flags like "--json" or "--password" land at the
  // end.
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

// Builds kvclient command lines aimed at the fixture's running server; the ports are read from
// server_ at call time.
class KvclientTest : public ServerTest {
 protected:
  // A session always acts as workstation 1 with its name and MAC, and gives up after two seconds
  // without an answer. `more` adds options such as "--password".
  std::vector<std::string> SessionArgs(const std::string& pool, const std::string& code,
                                       const std::vector<std::string>& more = {}) const {
    return Command("session",
                   {{"--server", kServerAddress},
                    {"--port", std::to_string(server_.TcpPort())},
                    {"--pool", pool},
                    {"--code", code},
                    {"--name", WorkstationName(1)},
                    {"--mac", WorkstationMac(1)},
                    {"--timeout", "2"}},
                   more);
  }

  // Load mode needs both ports: the TCP port for sessions and the UDP port for discovery
  // datagrams.
  std::vector<std::string> LoadArgs(const std::string& mode,
                                    const std::vector<std::string>& more) const {
    auto args = Command("load",
                        {{"--server", kServerAddress},
                         {"--tcp-port", std::to_string(server_.TcpPort())},
                         {"--udp-port", std::to_string(server_.UdpPort())},
                         {"--mode", mode}},
                        more);
    // "--json" is appended after the caller's words, so every load run prints a JSON summary that
    // the tests parse.
    args.push_back("--json");
    return args;
  }

  // The 30-second limit bounds the slowest load case, after which RunProgram stops waiting.
  ProgramResult Load(const std::string& mode, const std::vector<std::string>& more) const {
    return RunProgram(ProgramPath("kvclient"), LoadArgs(mode, more), seconds(30));
  }
};

// Reads lines of `process` until one begins with `prefix`; all lines read, or nothing when the
// output ends first.
std::optional<std::vector<std::string>> LinesUntil(ChildProcess& process,
                                                   const std::string& prefix) {
  std::vector<std::string> lines;
  // Each read waits up to ten seconds, so a stalled child ends the loop and the caller sees
  // nullopt instead of hanging.
  while (auto line = process.ReadLine(seconds(10))) {
    lines.push_back(*line);
    if (line->starts_with(prefix)) return lines;
  }
  return std::nullopt;
}

// Matches whole lines only, so the indentation in the expected session lines must be exact.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The codes list is comma-separated. An unknown code like XX adds nothing, so "XX,QS" finds only
// P01. XX alone gets no offer, and kvclient exits with the no-reply status while still printing
// JSON with no entries.
TEST_F(KvclientTest, DiscoverShowsEveryOfferOfTheServer) {
  const struct {
    const char* codes;
    int exitCode;
    std::vector<std::string> entries;  // pool id, caption, access
  } cases[] = {
      {.codes = "SA",
       .exitCode = kExitOk,
       .entries = {"P02 审计中心 open", "P03 Tallyra服务器_3 password required"}},
      {.codes = "XX,QS", .exitCode = kExitOk, .entries = {"P01 四川清单Tallyra专家 open"}},
      {.codes = "XX", .exitCode = kExitNoReply, .entries = {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codes);
    const ProgramResult result = RunProgram(
        ProgramPath("kvclient"),
        {"discover", "--server", kServerAddress, "--port", std::to_string(server_.UdpPort()),
         "--codes", c.codes, "--mac", WorkstationMac(1), "--timeout", "1", "--json"});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    // Parsing without exceptions turns non-JSON output into a discarded value, and the next check
    // then shows the raw output.
    const auto json = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << result.out;
    std::vector<std::string> entries;
    for (const auto& offer : json["offers"]) {
      // Every offer must name this server and the same ports it was started with.
      EXPECT_EQ(offer["server"], ServerComputerName());
      EXPECT_EQ(offer["tcpPort"], server_.TcpPort());
      EXPECT_EQ(offer["udpPort"], server_.UdpPort());
      for (const auto& entry : offer["entries"]) {
        // Each entry is flattened to "pool caption access" so a case's whole expected list
        // compares at once, in reply order.
        entries.push_back(entry["poolId"].get<std::string>() + " " +
                          entry["caption"].get<std::string>() + " " +
                          entry["access"].get<std::string>());
      }
    }
    EXPECT_EQ(entries, c.entries);
  }
}

// The session runs in the background. The test reads its output up to "holding the connection",
// drives the server with kvserverctl, and watches for the matching lines.
TEST_F(KvclientTest, SessionConnectsAnswersProbesShowsHintsAndLeaves) {
  ChildProcess session;
  ASSERT_TRUE(session.Start(ProgramPath("kvclient"), SessionArgs("P02", "SA"), {},
                            server_.Home() / "kvclient.err"));
  const auto shown = LinesUntil(session, "holding the connection");
  ASSERT_TRUE(shown);
  for (const char* line : {"granted: product SA of pool P02", "  serial:      SN-0002",
                           "  extensions:  SH", "  data sets:   QA (specialities TJ ZS)"}) {
    EXPECT_TRUE(Contains(*shown, line)) << line;
  }
  // "ConnectS" asked every pool that has SA; the connect took P02's.
  EXPECT_TRUE(HostsBecome(server_, {"P02/SA connected 127.0.0.1", "P03/SA requesting 127.0.0.1"}));

  // A refresh scan makes the server probe the held connection, and the session reports each
  // answered probe with a running count.
  ASSERT_EQ(server_.Ctl({"refresh"}).exitCode, 0);
  EXPECT_TRUE(LinesUntil(session, "probe answered (1)"));
  // A hint sent to pool P02 reaches the session holding P02's seat and is printed verbatim.
  ASSERT_EQ(server_.Ctl({"hint", "P02", "Back at noon"}).exitCode, 0);
  EXPECT_TRUE(LinesUntil(session, "hint: Back at noon"));

  // SIGTERM is a normal way out: the session exits with the success status and releases everything
  // it had registered.
  EXPECT_EQ(session.Stop(SIGTERM, seconds(10)), kExitOk);
  EXPECT_TRUE(HostsBecome(server_, {}));
}

// P03 needs a password and "nope" is wrong. P01 lacks SA, and its raw "1CONNECTFAIL" reply appears
// in stderr. No pool offers XX, so nothing answers the request.
TEST_F(KvclientTest, SessionTellsEachRefusalByItsExitStatus) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  } cases[] = {
      {.name = "wrong password",
       .args = SessionArgs("P03", "SA", {"--password", "nope"}),
       .exitCode = kExitPassword,
       .message = "wrong password for pool P03"},
      {.name = "pool without the product",
       .args = SessionArgs("P01", "SA"),
       .exitCode = kExitRefused,
       .message = "1CONNECTFAIL"},
      {.name = "product nobody offers",
       .args = SessionArgs("P01", "XX"),
       .exitCode = kExitNoReply,
       .message = "no pool of the server offers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = RunProgram(ProgramPath("kvclient"), c.args, seconds(20));
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    // Each refusal must also be explained on stderr, not just signalled by the status.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // Each refused session took its leave: nothing is left requesting.
  EXPECT_TRUE(HostsBecome(server_, {}));
}

// With --source each session on this machine is a workstation of its own. The single-byte link
// turns a Chinese computer name into "?"s; the server shows the name the same address last sent
// in its discovery datagram, which carries it whole (status, history), and only then.
TEST_F(KvclientTest, SessionsFromTheirOwnAddressesShowTheNameOfTheirDiscovery) {
  const std::string name = "预算部-张工";
  const struct {
    const char* source;
    bool discovered;  // a discovery datagram from the same address came first
    const char* shown;
  } stations[] = {{.source = "127.0.0.5", .discovered = true, .shown = "预算部-张工"},
                  {.source = "127.0.0.6", .discovered = false, .shown = "?\?\?-??"}};
  ChildProcess sessions[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(stations[i].source);
    // Only the first station discovers first, from its own source address, with the whole name and
    // MAC 5, which is also the MAC of its later session.
    if (stations[i].discovered) {
      const ProgramResult found =
          RunProgram(ProgramPath("kvclient"),
                     {"discover", "--server", kServerAddress, "--port",
                      std::to_string(server_.UdpPort()), "--codes", "SA", "--name", name, "--mac",
                      WorkstationMac(5), "--source", stations[i].source, "--timeout", "1"});
      ASSERT_EQ(found.exitCode, kExitOk) << found.err;
    }
    const auto args = Command("session",
                              {{"--server", kServerAddress},
                               {"--port", std::to_string(server_.TcpPort())},
                               {"--pool", "P02"},
                               {"--code", "SA"},
                               {"--name", name},
                               {"--mac", WorkstationMac(5 + i)},
                               {"--source", stations[i].source},
                               {"--timeout", "2"}},
                              {});
    // Each session writes stderr to its own file, so the two runs do not mix their logs.
    ASSERT_TRUE(sessions[i].Start(ProgramPath("kvclient"), args, {},
                                  server_.Home() / ("session" + std::to_string(i) + ".err")));
    ASSERT_TRUE(LinesUntil(sessions[i], "holding the connection"));
  }
  // Both sessions hold P02 and also stay requesting in P03, since the request went to every pool
  // offering SA.
  ASSERT_TRUE(HostsBecome(server_, {"P02/SA connected 127.0.0.5", "P02/SA connected 127.0.0.6",
                                    "P03/SA requesting 127.0.0.5", "P03/SA requesting 127.0.0.6"}));
  const nlohmann::json status = server_.Status();
  for (const auto& pool : status["pools"]) {
    for (const auto& product : pool["products"]) {
      for (const char* list : {"requesting", "connected"}) {
        for (const auto& row : product[list]) {
          SCOPED_TRACE(pool["id"].get<std::string>() + " " + list + " " + row.dump());
          EXPECT_EQ(row["host"], row["ip"] == "127.0.0.5" ? stations[0].shown : stations[1].shown);
        }
      }
    }
  }
  // The history records the grant under the same name.
  bool recorded = false;
  // Polls the history up to 100 times, 150 ms apart, instead of reading it once right after the
  // grant.
  for (int tries = 0; tries < 100 && !recorded; ++tries) {
    const ProgramResult history = server_.Ctl({"history", "--csv", "--host", "127.0.0.5"});
    recorded =
        history.exitCode == 0 && history.out.find(",预算部-张工,127.0.0.5,") != std::string::npos;
    if (!recorded) std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_TRUE(recorded);
  // Both sessions must leave cleanly before the registry is checked for emptiness.
  for (ChildProcess& session : sessions) EXPECT_EQ(session.Stop(SIGTERM, seconds(10)), kExitOk);
  EXPECT_TRUE(HostsBecome(server_, {}));
}

// Each subcommand, given "--help", prints the shared usage text, which includes the session line,
// to stdout, writes nothing to stderr, and exits with success.
TEST_F(KvclientTest, EveryCommandAnswersHelpWithTheUsage) {
  for (const char* command : {"session", "discover", "load"}) {
    SCOPED_TRACE(command);
    const ProgramResult result = RunProgram(ProgramPath("kvclient"), {command, "--help"});
    EXPECT_EQ(result.exitCode, kExitOk) << result.err;
    EXPECT_NE(result.out.find("kvclient session --server HOST"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
  }
}

// Each mode must report at least its requested count of operations and no errors, protocol errors
// or timeouts. The cycle mode connects and leaves repeatedly through pool P01.
TEST_F(KvclientTest, LoadModesCountTheirOperationsWithoutErrors) {
  const struct {
    const char* mode;
    std::vector<std::string> args;
  } cases[] = {
      {.mode = "v", .args = {"--hosts", "4", "--count", "200"}},
      {.mode = "discover", .args = {"--hosts", "4", "--count", "200", "--codes", "QD,SA"}},
      {.mode = "cycle", .args = {"--hosts", "1", "--count", "5", "--pool", "P01", "--codes", "QD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const ProgramResult result = Load(c.mode, c.args);
    ASSERT_EQ(result.exitCode, kExitOk) << result.err;
    const auto summary = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(summary.is_discarded()) << result.out;
    // Index 3 of each args list is the value after "--count": 200, 200 and 5.
    EXPECT_GE(summary["operations"].get<int>(), std::stoi(c.args[3]));
    EXPECT_EQ(summary["errors"], 0);
    EXPECT_EQ(summary["protocolErrors"], 0);
    EXPECT_EQ(summary["timeouts"], 0);
  }
  // Whole cycles leave the registry as they found it.
  EXPECT_TRUE(HostsBecome(server_, {}));
}

TEST_F(KvclientTest, HeldWorkstationsAnswerTheProbesOfARefreshScan) {
  ChildProcess hold;
  const auto args = LoadArgs("hold", {"--hosts", "3", "--pool", "P01", "--codes", "QS", "--count",
                                      "3", "--duration", "30"});
  ASSERT_TRUE(hold.Start(ProgramPath("kvclient"), args, {}, server_.Home() / "hold.err"));
  ASSERT_TRUE(HostsBecome(server_, {"P01/QS connected 127.0.0.2", "P01/QS connected 127.0.0.3",
                                    "P01/QS connected 127.0.0.4"}));

  ASSERT_EQ(server_.Ctl({"refresh"}).exitCode, 0);
  const auto line = hold.ReadLine(seconds(20));  // the run ends at its third probe
  ASSERT_TRUE(line);
  const auto summary = nlohmann::json::parse(*line, nullptr, false);
  // The summary line reports three seats held, each host probed once, and no host that failed to
  // set up.
  EXPECT_EQ(summary["held"], 3) << *line;
  EXPECT_EQ(summary["probedHosts"], 3) << *line;
  EXPECT_EQ(summary["setupFailures"], 0) << *line;
  // The run ends on its own after the probes, without a signal.
  EXPECT_EQ(hold.WaitForExit(seconds(10)), kExitOk);
}

// The server is stopped before the hold run starts, so its first connection attempts are refused
// and must be retried.
TEST_F(KvclientTest, HeldWorkstationsTryTheirSetUpAgainUntilTheServerListens) {
  ASSERT_EQ(server_.Stop(), 0);
  ChildProcess hold;
  const auto args = LoadArgs("hold", {"--hosts", "2", "--pool", "P01", "--codes", "QS"});
  ASSERT_TRUE(hold.Start(ProgramPath("kvclient"), args, {}, server_.Home() / "hold.err"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its first tries are refused
  ASSERT_TRUE(server_.Start());
  ASSERT_TRUE(HostsBecome(server_, {"P01/QS connected 127.0.0.2", "P01/QS connected 127.0.0.3"}));

  // The summary is printed on the way out, so it is read only after the SIGTERM stop.
  ASSERT_EQ(hold.Stop(SIGTERM, seconds(10)), kExitOk);
  const auto line = hold.ReadLine(seconds(5));
  ASSERT_TRUE(line);
  const auto summary = nlohmann::json::parse(*line, nullptr, false);
  EXPECT_EQ(summary["held"], 2) << *line;
  EXPECT_EQ(summary["setupFailures"], 0) << *line;
  EXPECT_GE(summary["errors"].get<int>(), 2) << *line;  // the refused tries are counted
}

}  // namespace
}  // namespace kv::e2e
