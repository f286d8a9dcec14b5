// The usage history of a running kvserverd: every way a seat begins and ends, and every refusal,
// leaves its rows in HOME/cfg/history.sqlite, read back with `kvserverctl history --csv`. A
// history switched off writes no database; one that cannot be opened leaves the server serving.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Actor.h"
#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

// The writer flushes about every quarter second; a scan of silent links takes a few seconds.
constexpr auto kHistoryPatience = 15s;

const std::string kSep(1, '\001');

// A history row without its time: "event,reason,pool,product,computer,ip,mac".
std::string Row(const std::string& event, const std::string& reason, const std::string& pool,
                const std::string& product, int workstation, bool named = true) {
  return event + "," + reason + "," + pool + "," + product + "," +
         (named ? WorkstationName(workstation) : "") + "," + WorkstationIp(workstation) + "," +
         WorkstationMac(workstation);
}

// A seat's begin or end on P02 SA, where every session of the table takes its seat.
std::string SeatRow(const std::string& event, int workstation) {
  return Row(event, "", "P02", "SA", workstation);
}

struct HistoryRows {
  bool ok = false;  // kvserverctl answered with a CSV header
  std::string error;
  std::vector<std::string> rows;  // without the time column
  std::vector<std::string> times;
  std::vector<std::string> actors;  // "actor,detail" of each row
};

// `kvserverctl history --csv [--host HOST]`, split into rows.
HistoryRows ReadHistory(const ServerProcess& server, const std::string& host = "") {
  std::vector<std::string> args = {"history", "--csv"};
  if (!host.empty()) args.insert(args.end(), {"--host", host});
  const ProgramResult result = server.Ctl(args);
  HistoryRows read;
  read.error = result.err;
  if (result.exitCode != 0) return read;
  std::istringstream lines(result.out);
  std::string line;
  if (!std::getline(lines, line) ||
      line != "time,event,reason,pool,product,computer,ip,mac,actor,detail\r") {
    read.error = "unexpected header: " + line;
    return read;
  }
  read.ok = true;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto comma = line.find(',');
    read.times.push_back(line.substr(0, comma));
    // Who did it and what (an administrator's action) apart: the rows here are the seats'.
    const auto detail = line.rfind(',');
    const auto actor =
        detail == std::string::npos || detail == 0 ? detail : line.rfind(',', detail - 1);
    read.actors.push_back(actor == std::string::npos ? "" : line.substr(actor + 1));
    const std::string seat = actor == std::string::npos ? line : line.substr(0, actor);
    read.rows.push_back(comma == std::string::npos ? "" : seat.substr(comma + 1));
  }
  return read;
}

// Reads the history of `host` until its rows equal `expected` or the patience runs out.
::testing::AssertionResult HistoryBecomes(const ServerProcess& server, const std::string& host,
                                          const std::vector<std::string>& expected) {
  const auto deadline = std::chrono::steady_clock::now() + kHistoryPatience;
  HistoryRows last;
  do {
    last = ReadHistory(server, host);
    if (last.ok && last.rows == expected) break;
    std::this_thread::sleep_for(100ms);
  } while (std::chrono::steady_clock::now() < deadline);
  if (last.ok && last.rows == expected) {
    // Times as ISO 8601 in local time with the zone's offset.
    static const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    for (const std::string& time : last.times) {
      if (!std::regex_match(time, iso)) {
        return ::testing::AssertionFailure() << "time not in ISO 8601: " << time;
      }
    }
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure() << "history of " << host << ":";
  if (!last.ok) failure << " (kvserverctl failed: " << last.error << ")";
  for (const std::string& row : last.rows) failure << "\n  " << row;
  failure << "\nexpected:";
  for (const std::string& row : expected) failure << "\n  " << row;
  return failure;
}

// Reads what the server sends until it closes the link or `wait` passes; whether it closed.
bool ServerClosesLink(TcpClient& link, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!link.PeerClosed() && std::chrono::steady_clock::now() < deadline) link.Receive(100ms);
  return link.PeerClosed();
}

class History : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override {
    // Silent links are found within a few seconds of a refresh; P01 admits only workstation 1.
    server.SetScanTickMs(200);
    server.WriteConfig(server.ConfigText(
        WithStandardSections({{.name = "MAC-P01", .keys = {{"MAC_1", WorkstationMac(1)}}}})));
  }
};

TEST_F(History, EverySessionRefusalAndFaultLeavesItsRows) {
  struct Case {
    const char* name;
    int workstation;
    std::function<void(TcpClient& link, int n)> act;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {.name = "grant, then release",
       .workstation = 2,
       .act =
           [&](TcpClient& link, int n) {
             ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", n));
             link.Send("2P02" + kSep + "SA");
           },
       .rows = {SeatRow("grant", 2), SeatRow("release", 2)}},
      {.name = "grant, then the connection closed",
       .workstation = 4,
       .act =
           [&](TcpClient& link, int n) {
             ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", n));
             link.Close();
           },
       .rows = {SeatRow("grant", 4), SeatRow("lost", 4)}},
      {.name = "grant, then the connection reset",
       .workstation = 5,
       .act =
           [&](TcpClient& link, int n) {
             ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", n));
             link.Reset();
           },
       .rows = {SeatRow("grant", 5), SeatRow("lost", 5)}},
      {.name = "wrong password",
       .workstation = 6,
       .act =
           [&](TcpClient& link, int n) {
             ASSERT_NO_FATAL_FAILURE(Request(link, "SA", n));
             EXPECT_EQ(link.Ask(ConnectCommand("SA", "P03", n, "not-pw3")), "50P03");
           },
       .rows = {Row("refusal", "wrong-password", "P03", "SA", 6)}},
      {.name = "MAC not allowed",
       .workstation = 7,
       .act =
           [&](TcpClient& link, int n) {
             // Its "ConnectS" would go unanswered: P01 offers it nothing.
             EXPECT_EQ(link.Ask(ConnectCommand("QD", "P01", n)), "1CONNECTFAIL");
           },
       .rows = {Row("refusal", "mac-not-allowed", "P01", "QD", 7, false)}},
      {.name = "unknown pool",
       .workstation = 8,
       .act =
           [&](TcpClient& link, int n) {
             ASSERT_NO_FATAL_FAILURE(Request(link, "SA", n));
             EXPECT_EQ(link.Ask(ConnectCommand("SA", "P99", n)), "1CONNECTFAIL");
           },
       .rows = {Row("refusal", "unknown-pool", "P99", "SA", 8)}},
      {.name = "unknown product",
       .workstation = 9,
       .act =
           [&](TcpClient& link, int n) {
             ASSERT_NO_FATAL_FAILURE(Request(link, "SA", n));
             EXPECT_EQ(link.Ask(ConnectCommand("ZZ", "P02", n)), "1CONNECTFAIL");
           },
       .rows = {Row("refusal", "unknown-product", "P02", "ZZ", 9)}},
      {.name = "connect without ConnectS",
       .workstation = 10,
       .act = [&](TcpClient& link,
                  int n) { EXPECT_EQ(link.Ask(ConnectCommand("SA", "P02", n)), "1CONNECTFAIL"); },
       // The server has never heard the workstation's name.
       .rows = {Row("refusal", "not-requested", "P02", "SA", 10, false)}},
      {.name = "administrator release",
       .workstation = 11,
       .act =
           [&](TcpClient& link, int n) {
             ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", n));
             const ProgramResult released = server_.Ctl({"release", "P02", "SA", WorkstationIp(n)});
             EXPECT_EQ(released.exitCode, 0) << released.err;
             EXPECT_TRUE(ServerClosesLink(link, 5s));
           },
       .rows = {SeatRow("grant", 11), SeatRow("admin-release", 11)}},
      {.name = "silent connection removed by a scan",
       .workstation = 12,
       .act =
           [&](TcpClient& link, int n) {
             ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", n));
             ASSERT_EQ(server_.Ctl({"refresh"}).exitCode, 0);
             EXPECT_TRUE(ServerClosesLink(link, 15s));
           },
       .rows = {SeatRow("grant", 12), SeatRow("scan-removal", 12)}},
      // The end of the link comes with the connect, before the server has read either.
      {.name = "grant, and the connection closed with the connect",
       .workstation = 16,
       .act =
           [&](TcpClient& link, int n) {
             ASSERT_NO_FATAL_FAILURE(Request(link, "SA", n));
             link.Send(ConnectCommand("SA", "P02", n));
             link.Close();
           },
       .rows = {SeatRow("grant", 16), SeatRow("lost", 16)}},
      // Last: the server ends with the seat still held.
      {.name = "server stopped with a seat held",
       .workstation = 13,
       .act =
           [&](TcpClient& link, int n) {
             ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", n));
             EXPECT_EQ(server_.Stop(), 0) << server_.StandardError();
           },
       .rows = {SeatRow("grant", 13), SeatRow("lost", 13)}},
  };

  std::vector<std::string> all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcpClient link(WorkstationIp(c.workstation), server_.TcpPort());
    ASSERT_TRUE(link.Connected());
    c.act(link, c.workstation);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(HistoryBecomes(server_, WorkstationIp(c.workstation), c.rows));
    all.insert(all.end(), c.rows.begin(), c.rows.end());
  }
  // Nothing else came later: no second end of a seat when a link closed after its exit or
  // release, no rows for the links the table left open at the stop.
  const HistoryRows whole = ReadHistory(server_);
  ASSERT_TRUE(whole.ok) << whole.error;
  std::vector<std::string> seats;
  for (std::size_t i = 0; i < whole.rows.size(); ++i) {
    // The administrators' own actions (the refresh above) are rows of their own.
    if (whole.rows[i].starts_with("admin,")) {
      EXPECT_EQ(whole.actors[i], "ctl:" + UserName(::getuid()) + ",began a refresh scan");
      continue;
    }
    seats.push_back(whole.rows[i]);
    // The release names who freed the seat.
    const bool released = whole.rows[i] == SeatRow("admin-release", 11);
    EXPECT_EQ(whole.actors[i], released ? "ctl:" + UserName(::getuid()) + "," : ",")
        << whole.rows[i];
  }
  EXPECT_EQ(seats, all);
}

// A workstation that keeps asking in vain is recorded 20 times, then once in ten seconds: its
// refusals cannot fill the history's disk, and another workstation's are still recorded.
TEST_F(History, ARefusedWorkstationIsRecordedWithinItsBudget) {
  const auto refusedRow = [](int n) {
    return Row("refusal", "unknown-pool", "P99", "SA", n, false);
  };
  TcpClient flood(WorkstationIp(14), server_.TcpPort());
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(flood.Ask(ConnectCommand("SA", "P99", 14)), "1CONNECTFAIL");
  }
  TcpClient other(WorkstationIp(15), server_.TcpPort());
  ASSERT_EQ(other.Ask(ConnectCommand("SA", "P99", 15)), "1CONNECTFAIL");
  EXPECT_TRUE(HistoryBecomes(server_, WorkstationIp(15), {refusedRow(15)}));
  EXPECT_TRUE(HistoryBecomes(server_, WorkstationIp(14), std::vector(20, refusedRow(14))));
}

// An exit ("C" CEXIT) gives up pending requests only; a seat held over a live connection stays
// until the workstation releases it or its link ends, so an exit over the holding link leaves
// "grant", then "lost" when the link closes.
TEST_F(History, ExitOverTheHoldingConnectionKeepsTheSeatUntilTheLinkEnds) {
  constexpr int kStation = 3;
  {
    TcpClient link(WorkstationIp(kStation), server_.TcpPort());
    ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", kStation));
    link.Send("CCEXIT" + kSep + "{SA" + kSep + "P02}");
    // The link has no framing: the status is asked once the exit has been read on its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Hosts(server_.Status(), "P02", "SA", "connected"),
              std::vector<std::string>{WorkstationIp(kStation)});
  }
  EXPECT_TRUE(HistoryBecomes(server_, WorkstationIp(kStation),
                             {SeatRow("grant", kStation), SeatRow("lost", kStation)}));
}

class HistoryOff : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override {
    server.WriteConfig(
        server.ConfigText(WithStandardSections({{.name = "History", .keys = {{"Enabled", "0"}}}})));
    server.SetScanTickMs(200);
  }
};

TEST_F(HistoryOff, WritesNoDatabase) {
  {
    TcpClient link(WorkstationIp(2), server_.TcpPort());
    ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", 2));
    EXPECT_EQ(link.Ask(ConnectCommand("SA", "P03", 2, "wrong")), "50P03");
  }
  EXPECT_EQ(server_.Status()["history"]["state"], "off");
  ASSERT_EQ(server_.Stop(), 0);
  EXPECT_FALSE(fs::exists(server_.Home() / "cfg" / "history.sqlite"));
}

// Without a history, the events of seats are not made at all; a scan's removal is still logged.
TEST_F(HistoryOff, AScanRemovalIsStillLogged) {
  TcpClient silent(WorkstationIp(3), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(silent, "SA", "P02", 3));
  ASSERT_EQ(server_.Ctl({"refresh"}).exitCode, 0);
  ASSERT_EQ(silent.Receive(5s).substr(0, 11), "4SERVERTEST");
  EXPECT_TRUE(server_.StatusBecomes([](const nlohmann::json& status) {
    return Hosts(status, "P02", "SA", "connected").empty();
  }));
  const std::string log = server_.StandardError();
  EXPECT_NE(log.find("(127.0.0.3) did not answer; its seat on SA of pool P02 is free"),
            std::string::npos)
      << log;
}

class HistoryUnusable : public ServerTest {
 protected:
  // A folder where the database belongs.
  void Configure(ServerProcess& server) override {
    fs::create_directories(server.Home() / "cfg" / "history.sqlite");
  }
};

TEST_F(HistoryUnusable, ServerServesAndStatusSaysWhy) {
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", 2));
  auto connected = [&](const std::vector<std::string>& ips) {
    return server_.StatusBecomes([&](const nlohmann::json& status) {
      return Hosts(status, "P02", "SA", "connected") == ips;
    });
  };
  ASSERT_TRUE(connected({WorkstationIp(2)}));
  const nlohmann::json history = server_.Status()["history"];
  EXPECT_EQ(history["state"], "failed") << history;
  EXPECT_FALSE(history.value("error", "").empty()) << history;
  EXPECT_NE(server_.StandardError().find("history"), std::string::npos) << server_.StandardError();
  link.Close();
  EXPECT_TRUE(connected({}));
  EXPECT_TRUE(fs::is_directory(server_.Home() / "cfg" / "history.sqlite"));
}

}  // namespace
}  // namespace kv::e2e
