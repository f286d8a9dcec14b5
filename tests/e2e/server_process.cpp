/*
 * Runs one kvserverd per test from a temporary home. The constructor picks distinct free ports,
 * ConfigText, WriteConfig and WritePools fill the home, and Start launches the daemon with --home
 * plus any scan tick and extra arguments. The start counts as done only once a first line arrives
 * on standard output. Standard error goes to stderr.txt in the home, and Ctl, Status and
 * StatusBecomes run kvserverctl against the same home. The /proc helpers at the top count what a
 * running pid holds.
 */
#include "e2e/server_process.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/TextCodec.h"
#include "support/LoopbackSockets.h"

namespace kv::e2e {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous for a sanitizer build on a busy machine; a healthy server needs a fraction.
constexpr auto kStartTimeout = 20s;
constexpr auto kStopTimeout = 10s;
// StatusBecomes polls every 20 ms within this span, so about 400 tries before it gives up.
constexpr auto kStatusPatience = 8s;

// Read in binary, so bytes such as GBK text come back unchanged.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

fs::path ProgramPath(const char* name) { return fs::path(KV_BIN_DIR) / name; }

int OpenDescriptors(pid_t pid) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry :
       fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++count;
  }
  return count;
}

int SettledDescriptors(pid_t pid) {
  int count = OpenDescriptors(pid);
  // Settled means three reads in a row, 100 ms apart, gave the same count, or 50 tries passed;
  // either way the last count is returned. Example: 12, 14, 14, 14, 14 moves same through 0, 1, 2,
  // 3 and returns 14.
  for (int same = 0, tries = 0; same < 3 && tries < 50; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int now = OpenDescriptors(pid);
    same = now == count ? same + 1 : 0;
    count = now;
  }
  return count;
}

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  // Walks the file token by token until "VmRSS:" and takes the number after it; 0 if that key
  // never appears.
  while (status >> key) {
    if (key == "VmRSS:" && status >> value) return value;
  }
  return 0;
}

ServerProcess::ServerProcess() {
  udpPort_ = FreePort(SOCK_DGRAM);
  // The two ports are drawn separately for datagram and stream sockets and could be the same
  // number, so TCP is redrawn until it differs.
  do {
    tcpPort_ = FreePort(SOCK_STREAM);
  } while (tcpPort_ == udpPort_);
}

ServerProcess::~ServerProcess() { Stop(); }

std::string ServerProcess::ConfigText(const std::vector<IniSection>& moreSections,
                                      int refreshMs) const {
  // The server's own sections come first and the test's extra sections are appended after them.
  std::vector<IniSection> sections = LoopbackServerSections(udpPort_, tcpPort_, refreshMs);
  sections.insert(sections.end(), moreSections.begin(), moreSections.end());
  return IniText(sections, "\n");
}

void ServerProcess::WriteConfig(const std::string& utf8Text) const {
  home_.WriteConfig(Utf8ToGbk(utf8Text));
}

void ServerProcess::WritePools(const std::string& json) const { home_.WritePools(json); }

::testing::AssertionResult ServerProcess::Start(const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = {"--home", Home().string()};
  // Passed only when a test set it; 0 leaves kvserverd's own tick.
  if (scanTickMs_ > 0) {
    args.push_back("--scan-tick-ms");
    args.push_back(std::to_string(scanTickMs_));
  }
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  if (!process_.Start(ProgramPath("kvserverd"), args, env_, Home() / "stderr.txt")) {
    return ::testing::AssertionFailure() << "cannot start " << ProgramPath("kvserverd");
  }
  // If no line arrives within kStartTimeout, the child is killed with SIGKILL and the failure
  // carries its exit code (-1 if none) and standard error.
  auto line = process_.ReadLine(kStartTimeout);
  if (!line) {
    const auto code = process_.Stop(SIGKILL, kStopTimeout);
    return ::testing::AssertionFailure() << "kvserverd printed no serving line (exit "
                                         << code.value_or(-1) << "); standard error:\n"
                                         << StandardError();
  }
  servingLine_ = *line;
  return ::testing::AssertionSuccess();
}

std::optional<int> ServerProcess::StartExpectingExit() {
  // Only --home is passed here, not the scan tick.
  if (!process_.Start(ProgramPath("kvserverd"), {"--home", Home().string()}, env_,
                      Home() / "stderr.txt")) {
    return std::nullopt;
  }
  return process_.WaitForExit(kStartTimeout);
}

std::string ServerProcess::StandardError() const { return ReadWholeFile(Home() / "stderr.txt"); }

std::optional<int> ServerProcess::Stop() { return process_.Stop(SIGTERM, kStopTimeout); }

ProgramResult ServerProcess::Ctl(const std::vector<std::string>& args) const {
  std::vector<std::string> all = {"--home", Home().string()};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(ProgramPath("kvserverctl"), all);
}

nlohmann::json ServerProcess::Status() const {
  const ProgramResult result = Ctl({"status", "--json"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Parsing without exceptions yields a discarded value on bad output, which fails is_object, so
  // the caller gets null instead of a throw.
  auto status = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_TRUE(status.is_object()) << result.out;
  return status.is_object() ? status : nlohmann::json();
}

bool ServerProcess::StatusBecomes(const std::function<bool(const nlohmann::json&)>& check) const {
  const auto deadline = std::chrono::steady_clock::now() + kStatusPatience;
  do {
    const ProgramResult result = Ctl({"status", "--json"});
    auto status = nlohmann::json::parse(result.out, nullptr, false);
    // Unlike Status, a failed call or unparsable output here fails nothing; it only counts as not
    // yet.
    if (result.exitCode == 0 && status.is_object() && check(status)) return true;
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

}  // namespace kv::e2e
