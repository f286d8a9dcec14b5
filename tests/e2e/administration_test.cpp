// The administrator's side of a kvserverd run for a year: the pools' settings from the command
// line (over the control socket while a server runs, on cfg.ini when none does), files that keep
// their owner, group and mode whoever writes them, a history its group reads while the server is
// stopped, and every administrator's action named with who did it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Actor.h"
#include "core/ConfigStore.h"
#include "core/TextCodec.h"
#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

namespace fs = std::filesystem;

// Throwaway ids that no account of the machine is expected to have.
constexpr uid_t kOtherOwner = 54321;
constexpr gid_t kAdminGroup = 54320;
constexpr uid_t kGroupMember = 54322;
constexpr uid_t kOutsider = 54323;

fs::path CfgPath(const ServerProcess& server) { return server.Home() / "cfg" / "cfg.ini"; }
fs::path HistoryPath(const ServerProcess& server) {
  return server.Home() / "cfg" / "history.sqlite";
}

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// kvserverctl with `input` on its standard input (a password, say).
ProgramResult CtlWithInput(const ServerProcess& server, const std::string& input,
                           const std::vector<std::string>& args) {
  std::string command = "printf '%s\\n' '" + input + "' | '" + ProgramPath("kvserverctl").string() +
                        "' --home '" + server.Home().string() + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  return RunProgram("/bin/sh", {"-c", command});
}

// The rows of `kvserverctl history --csv` whose event is "admin" or "admin-release", as
// "event,pool,actor,detail" (the detail cut at its first space: its verb).
std::vector<std::string> AdminRows(const ServerProcess& server) {
  const ProgramResult result = server.Ctl({"history", "--csv"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::vector<std::string> rows;
  std::istringstream lines(result.out);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields(1);
    for (const char c : line) {
      if (c == ',') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    if (fields.size() < 10 || !fields[1].starts_with("admin")) continue;
    // A detail with a comma or a quote comes quoted.
    const std::string detail = fields[9].starts_with('"') ? fields[9].substr(1) : fields[9];
    rows.push_back(fields[1] + "," + fields[3] + "," + fields[8] + "," +
                   detail.substr(0, detail.find(' ')));
  }
  return rows;
}

// Waits for the history writer (about a quarter second) until `expected` are among the rows.
::testing::AssertionResult AdminRowsInclude(const ServerProcess& server,
                                            const std::vector<std::string>& expected) {
  std::vector<std::string> rows;
  for (int attempt = 0; attempt < 100; ++attempt) {
    rows = AdminRows(server);
    const std::set<std::string> have(rows.begin(), rows.end());
    if (std::all_of(expected.begin(), expected.end(),
                    [&](const std::string& row) { return have.contains(row); })) {
      return ::testing::AssertionSuccess();
    }
    std::this_thread::sleep_for(100ms);
  }
  std::string seen;
  for (const std::string& row : rows) seen += "\n  " + row;
  return ::testing::AssertionFailure() << "admin rows:" << seen;
}

std::string Me() { return Actor::Control(::getuid()).text; }

class Administration : public ServerTest {};

TEST_F(Administration, SettingsCommandsWhileServingTakeEffectAndNameTheUser) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string out = {};
    std::string errPart = {};
  };
  const Case cases[] = {
      {.name = "caption",
       .args = {"caption", "p02", "预算部 清单"},
       .exitCode = 0,
       .out = "pool P02: caption \"预算部 清单\"\n"},
      {.name = "add a MAC, normalised",
       .args = {"mac", "P01", "add", "aa:aa:aa:aa:aa:02"},
       .exitCode = 0,
       .out = "pool P01: mac add AA-AA-AA-AA-AA-02\n"},
      {.name = "add it again",
       .args = {"mac", "P01", "add", "AAAAAAAAAA02"},
       .exitCode = 0,
       .out = "pool P01: mac add AA-AA-AA-AA-AA-02 (already listed)\n"},
      {.name = "list", .args = {"mac", "P01"}, .exitCode = 0, .out = "AA-AA-AA-AA-AA-02\n"},
      {.name = "no MAC address",
       .args = {"mac", "P01", "add", "AA-AA:AA-AA-AA-02"},
       .exitCode = 1,
       .errPart = "is no MAC address"},
      {.name = "remove one not listed",
       .args = {"mac", "P01", "remove", "AA-AA-AA-AA-AA-09"},
       .exitCode = 1,
       .errPart = "is not in the MAC allow-list of pool P01"},
      {.name = "unknown pool",
       .args = {"caption", "P99", "x"},
       .exitCode = 1,
       .errPart = "no pool with id \"P99\"; pools: P01, P02, P03"},
      {.name = "usage", .args = {"mac", "P01", "drop", "x"}, .exitCode = 2, .errPart = "usage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramResult result = server_.Ctl(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.out, c.out);
    if (!c.errPart.empty()) {
      EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err;
    }
  }

  // The caption is in force at once; the MAC list from the next request.
  EXPECT_EQ(server_.Status()["pools"][1]["caption"], "预算部 清单");
  TcpClient listed(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(listed, "QD", "P01", 2));
  TcpClient other(WorkstationIp(3), server_.TcpPort());  // offered nothing: straight to connect
  EXPECT_EQ(other.Ask(ConnectCommand("QD", "P01", 3)), "1CONNECTFAIL");

  // The password: read from standard input; the old one no longer admits.
  const ProgramResult password = CtlWithInput(server_, "  new secret ", {"password", "P03"});
  EXPECT_EQ(password.exitCode, 0) << password.err;
  EXPECT_EQ(password.out, "pool P03: password set\n");
  TcpClient withOld(WorkstationIp(4), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(withOld, "SA", 4));
  EXPECT_EQ(withOld.Ask(ConnectCommand("SA", "P03", 4, "pw3")), "50P03");
  TcpClient withNew(WorkstationIp(5), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(withNew, "SA", "P03", 5, "new secret"));

  const ProgramResult removed = server_.Ctl({"mac", "P01", "remove", "aa-aa-aa-aa-aa-02"});
  EXPECT_EQ(removed.out, "pool P01: mac remove AA-AA-AA-AA-AA-02\n");
  EXPECT_EQ(server_.Ctl({"mac", "P01", "list"}).out,
            "pool P01 has no MAC allow-list: every workstation may connect\n");

  // The file holds what was stored, and the log and the history say who did it.
  const ConfigStore stored(server_.Home());
  EXPECT_EQ(stored.ReadServerCaption("P02"), Utf8ToGbk("预算部 清单"));
  EXPECT_TRUE(
      AdminRowsInclude(server_, {"admin,P02," + Me() + ",changed", "admin,P01," + Me() + ",changed",
                                 "admin,P03," + Me() + ",changed"}));
  const std::string log = server_.StandardError();
  EXPECT_NE(log.find("administrator " + Me() + " changed the settings of pool P03: password set"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("new secret"), std::string::npos) << "the password itself is never logged";
}

TEST_F(Administration, SettingsCommandsWithoutAServerWriteTheFileForTheNextStart) {
  ASSERT_TRUE(server_.Stop().has_value());
  const ProgramResult caption = server_.Ctl({"caption", "P01", "离线名称"});
  EXPECT_EQ(caption.exitCode, 0) << caption.err;
  EXPECT_EQ(caption.out, "pool P01: caption \"离线名称\"\n");
  const ProgramResult mac = server_.Ctl({"mac", "P02", "add", "001a2b3c4d5e"});
  EXPECT_EQ(mac.out, "pool P02: mac add 00-1A-2B-3C-4D-5E\n");
  const ProgramResult password = CtlWithInput(server_, "", {"password", "P03"});
  EXPECT_EQ(password.out, "pool P03: password removed\n") << password.err;
  const ProgramResult unknown = server_.Ctl({"mac", "P09", "list"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("no pool with id \"P09\""), std::string::npos) << unknown.err;

  ASSERT_TRUE(server_.Start());
  const nlohmann::json status = server_.Status();
  EXPECT_EQ(status["pools"][0]["caption"], "离线名称");
  EXPECT_EQ(server_.Ctl({"mac", "P02"}).out, "00-1A-2B-3C-4D-5E\n");
  TcpClient noPassword(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(noPassword, "SA", "P03", 2));
}

// Root (the tests run as root) edits a file that belongs to the service's user: it stays the
// service's, with its mode, whether the server or the tool writes it.
TEST_F(Administration, EveryWriterKeepsTheOwnerGroupAndModeOfTheSettings) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  ASSERT_EQ(::chown(CfgPath(server_).c_str(), kOtherOwner, kAdminGroup), 0);
  ASSERT_EQ(::chmod(CfgPath(server_).c_str(), 0640), 0);
  auto expectKept = [&](const char* writer) {
    SCOPED_TRACE(writer);
    const struct stat info = StatOf(CfgPath(server_));
    EXPECT_EQ(info.st_uid, kOtherOwner);
    EXPECT_EQ(info.st_gid, kAdminGroup);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
  };
  ASSERT_EQ(server_.Ctl({"caption", "P01", "served"}).exitCode, 0);
  expectKept("the server");
  ASSERT_TRUE(server_.Stop().has_value());
  ASSERT_EQ(server_.Ctl({"mac", "P01", "add", "AA-AA-AA-AA-AA-02"}).exitCode, 0);
  expectKept("kvserverctl mac");
  const ProgramResult web = CtlWithInput(server_, "a long web secret", {"web-password"});
  ASSERT_EQ(web.exitCode, 0) << web.err;
  expectKept("kvserverctl web-password");
}

// The service keeps its write-ahead log between runs (0640, as the database), so that a member
// of its group reads the history of a stopped server without creating any file; anyone else is
// told why not and what to do.
TEST_F(Administration, TheGroupReadsTheHistoryOfAStoppedServer) {
  const fs::path setpriv = "/usr/bin/setpriv";
  if (::geteuid() != 0 || !fs::exists(setpriv)) {
    GTEST_SKIP() << "cannot run kvserverctl as another user here";
  }
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", 2));
  ASSERT_TRUE(server_.Ctl({"refresh"}).exitCode == 0);
  ASSERT_TRUE(AdminRowsInclude(server_, {"admin,," + Me() + ",began"}));
  link.Close();
  ASSERT_TRUE(server_.Stop().has_value());

  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    const fs::path file = HistoryPath(server_).string() + suffix;
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(StatOf(file).st_mode & 0777, 0640u);
    ASSERT_EQ(::chown(file.c_str(), 0, kAdminGroup), 0);
  }
  for (const fs::path& folder : {server_.Home(), server_.Home() / "cfg"}) {
    ASSERT_EQ(::chown(folder.c_str(), 0, kAdminGroup), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0750), 0);
  }
  std::set<std::string> before;
  for (const auto& entry : fs::directory_iterator(server_.Home() / "cfg")) {
    before.insert(entry.path().filename().string());
  }
  auto historyAs = [&](uid_t uid, gid_t gid) {
    return RunProgram(setpriv, {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                                "--clear-groups", ProgramPath("kvserverctl").string(), "--home",
                                server_.Home().string(), "history", "--csv"});
  };

  const ProgramResult member = historyAs(kGroupMember, kAdminGroup);
  EXPECT_EQ(member.exitCode, 0) << member.err;
  EXPECT_NE(member.out.find(",grant,,P02,SA,WS-2,"), std::string::npos) << member.out;
  EXPECT_NE(member.out.find("," + Me() + ",began a refresh scan"), std::string::npos) << member.out;
  std::set<std::string> after;
  for (const auto& entry : fs::directory_iterator(server_.Home() / "cfg")) {
    after.insert(entry.path().filename().string());
  }
  EXPECT_EQ(after, before) << "the reader created or removed a file";

  const ProgramResult outsider = historyAs(kOutsider, kOutsider);
  EXPECT_EQ(outsider.exitCode, 1);
  EXPECT_NE(outsider.err.find("permission denied on " + HistoryPath(server_).string()),
            std::string::npos)
      << outsider.err;
  EXPECT_NE(outsider.err.find("join its group"), std::string::npos) << outsider.err;
}

TEST_F(Administration, AReleaseAndAHintNameTheUserInTheLogAndTheHistory) {
  TcpClient link(WorkstationIp(3), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "SA", "P02", 3));
  ASSERT_EQ(server_.Ctl({"hint", "P02", "请保存"}).exitCode, 0);
  ASSERT_EQ(server_.Ctl({"release", "P02", "SA", "WS-3"}).exitCode, 0);
  EXPECT_TRUE(AdminRowsInclude(server_,
                               {"admin,P02," + Me() + ",sent", "admin-release,P02," + Me() + ","}));
  const std::string log = server_.StandardError();
  for (const std::string& line :
       {"administrator " + Me() + " sent a hint to pool P02 (\"请保存\")",
        "administrator " + Me() + " freed the seat of WS-3 (127.0.0.3) on SA of pool P02"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

}  // namespace
}  // namespace kv::e2e
