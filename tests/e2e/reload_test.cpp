// Reloading the real kvserverd (SIGHUP and kvserverctl reload) while workstations hold seats:
// pools are added, changed and removed, and every seat and its link stay; a removed pool drains
// until its last seat ends. A pool file that does not parse changes nothing. kvserverd
// --check-config reads both files as a start does and binds nothing.
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

// The standard pools after an edit: P01's QD down to 3 nodes and QS gone, P02 gone, P03 as it
// was, P04 new.
const std::string kEditedPools = R"({ "pools": [
    { "id": "P04", "serial": "SN-0004", "fixed": [ { "kind": "QD", "nodes": 2 } ] },
    { "id": "P01", "serial": "SN-0001", "fixed": [ { "kind": "QD", "nodes": 3 } ] },
    { "id": "P03", "serial": "SN-0003",
      "description": "*{SA|造价审计|标准版}",
      "products": [
        { "code": "SA", "nodes": 8, "info": "{SA\u0001P03\u0001SN-0003\u0001标准版\u00010\u0001}" } ] }
  ] })";

std::vector<std::string> PoolIds(const nlohmann::json& status) {
  std::vector<std::string> ids;
  for (const auto& pool : status["pools"]) ids.push_back(pool.value("id", ""));
  return ids;
}

const nlohmann::json* FindPool(const nlohmann::json& status, const std::string& id) {
  for (const auto& pool : status["pools"]) {
    if (pool.value("id", "") == id) return &pool;
  }
  return nullptr;
}

enum class Trigger { kSignal, kControl };

class ReloadTest : public ServerTest, public ::testing::WithParamInterface<Trigger> {
 protected:
  // Reloads by the way under test; for the control tool, what it printed.
  ProgramResult Reload() {
    if (GetParam() == Trigger::kControl) return server_.Ctl({"reload"});
    EXPECT_EQ(kill(server_.Pid(), SIGHUP), 0);
    ProgramResult signalled;
    signalled.exitCode = 0;
    return signalled;
  }
};

TEST_P(ReloadTest, KeepsEverySeatWhilePoolsAreAddedChangedAndRemoved) {
  // Setup: seats on P01 QD, P02 SA and P03 SA.
  TcpClient onP01(WorkstationIp(2), server_.TcpPort());
  TcpClient onP02(WorkstationIp(3), server_.TcpPort());
  TcpClient onP03(WorkstationIp(4), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(onP01, "QD", "P01", 2));
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(onP02, "SA", "P02", 3));
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(onP03, "SA", "P03", 4, "pw3"));

  // Action: the edited pool file, reloaded.
  server_.WritePools(kEditedPools);
  const ProgramResult reloaded = Reload();
  ASSERT_EQ(reloaded.exitCode, 0) << reloaded.err;
  if (GetParam() == Trigger::kControl) {
    for (const char* line : {"reloaded: pool P04 added\n", "reloaded: pool P01: QD nodes 20 -> 3\n",
                             "reloaded: pool P01: QS removed\n",
                             "reloaded: pool P02 removed; draining until its 1 seat(s) end\n"}) {
      EXPECT_NE(reloaded.out.find(line), std::string::npos) << line << reloaded.out;
    }
  }

  // Check: the new pools in file order, the removed one draining at the end, no seat lost.
  ASSERT_TRUE(server_.StatusBecomes([](const nlohmann::json& status) {
    return PoolIds(status) == std::vector<std::string>{"P04", "P01", "P03", "P02"};
  })) << server_.Status().dump(1);
  const nlohmann::json status = server_.Status();
  EXPECT_EQ((*FindPool(status, "P01"))["products"][0]["nodes"], 3);
  EXPECT_EQ((*FindPool(status, "P01"))["products"].size(), 1u);
  EXPECT_EQ((*FindPool(status, "P02"))["draining"], true);
  EXPECT_EQ((*FindPool(status, "P03"))["draining"], false);
  // (.3 asked for SA, which P03 offers too: its request there stays, as any request does.)
  EXPECT_EQ(AllHosts(status),
            (std::vector<std::string>{"P01/QD connected 127.0.0.2", "P03/SA requesting 127.0.0.3",
                                      "P03/SA connected 127.0.0.4", "P02/SA connected 127.0.0.3"}));
  for (TcpClient* link : {&onP01, &onP02, &onP03}) EXPECT_EQ(link->Ask("V"), kVersionReply);
  EXPECT_NE(server_.StandardError().find("reloaded the settings and"), std::string::npos);

  // A removed pool is no longer offered, and a connect to it is refused as to an unknown pool.
  TcpClient newcomer(WorkstationIp(5), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(newcomer, "SA", 5));
  EXPECT_EQ(newcomer.Ask(ConnectCommand("SA", "P02", 5)), "1CONNECTFAIL");
  EXPECT_NE(server_.StandardError().find("on SA of pool P02: unknown-pool"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(newcomer, "QD", "P04", 5));

  // Its last seat ends: it goes.
  onP02.Close();
  EXPECT_TRUE(server_.StatusBecomes([](const nlohmann::json& status) {
    return PoolIds(status) == std::vector<std::string>{"P04", "P01", "P03"};
  })) << server_.Status().dump(1);
}

TEST_P(ReloadTest, APoolFileThatDoesNotParseChangesNothing) {
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "QD", "P01", 2));
  const nlohmann::json before = server_.Status()["pools"];
  server_.WritePools(R"({ "pools": [ { "id": "P01", )");

  const ProgramResult reloaded = Reload();

  const std::string pools = (server_.Home() / "cfg" / "pools.json").string();
  if (GetParam() == Trigger::kControl) {
    EXPECT_EQ(reloaded.exitCode, 1);
    EXPECT_NE(reloaded.err.find(pools + ": bad JSON"), std::string::npos) << reloaded.err;
  } else {
    ASSERT_TRUE(server_.StatusBecomes([&](const nlohmann::json&) {
      return server_.StandardError().find("reload failed, nothing changed: " + pools +
                                          ": bad JSON") != std::string::npos;
    })) << server_.StandardError();
  }
  EXPECT_EQ(server_.Status()["pools"], before);
  EXPECT_EQ(link.Ask("V"), kVersionReply);
}

TEST_P(ReloadTest, SaysWhatNeedsARestart) {
  server_.WriteConfig(server_.ConfigText(kStandardSections, 120000));
  const ProgramResult reloaded = Reload();
  ASSERT_EQ(reloaded.exitCode, 0) << reloaded.err;
  const std::string line =
      "[ServerParameter] RefreshTime 0 min -> 2 min takes effect at the next start";
  if (GetParam() == Trigger::kControl) {
    EXPECT_NE(reloaded.out.find("reloaded: no pool changed\n"), std::string::npos) << reloaded.out;
    EXPECT_NE(reloaded.out.find("needs a restart: " + line + "\n"), std::string::npos)
        << reloaded.out;
  }
  EXPECT_TRUE(server_.StatusBecomes([&](const nlohmann::json&) {
    return server_.StandardError().find(line) != std::string::npos;
  })) << server_.StandardError();
  EXPECT_EQ(server_.Status()["refresh"]["periodMinutes"], 0);  // still the start's
}

INSTANTIATE_TEST_SUITE_P(By, ReloadTest, ::testing::Values(Trigger::kSignal, Trigger::kControl),
                         [](const auto& info) {
                           return info.param == Trigger::kSignal ? "Sighup" : "Kvserverctl";
                         });

// --check-config reads what a start reads, with its messages, while a server runs on the same
// ports: it binds nothing.
TEST_F(ServerTest, CheckConfigSaysWhetherTheFilesWouldStart) {
  const std::string home = server_.Home().string();
  const std::string pools = (server_.Home() / "cfg" / "pools.json").string();
  const ProgramResult good =
      RunProgram(ProgramPath("kvserverd"), {"--check-config", "--home", home});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_NE(good.out.find(" are good: 3 pool(s)"), std::string::npos) << good.out;

  const std::string other = (server_.Home() / "other.json").string();
  server_.WritePools(R"({ "pools": [ { "serial": "SN-1" } ] })");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {.name = "a pool without id",
       .args = {"--check-config", "--home", home},
       .message = "kvserverd: " + pools + ": pools[0] (no id): id: missing"},
      {.name = "a pool file that is not there",
       .args = {"--check-config", "--home", home, "--pools", other},
       .message = ""},
      {.name = "no settings file",
       .args = {"--check-config", "--home", (server_.Home() / "nowhere").string()},
       .message = "kvserverd: no settings file at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult bad = RunProgram(ProgramPath("kvserverd"), c.args);
    if (c.message.empty()) {
      // A missing pool file is no error at a start either: it serves no pools.
      EXPECT_EQ(bad.exitCode, 0) << bad.err;
      EXPECT_NE(bad.err.find("no pool file at " + other), std::string::npos) << bad.err;
      continue;
    }
    EXPECT_EQ(bad.exitCode, 1) << bad.out;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
  EXPECT_EQ(server_.Ctl({"status"}).exitCode, 0);  // the running server is untouched
}

}  // namespace
}  // namespace kv::e2e
