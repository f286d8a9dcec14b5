// A kvserverd of its own for one test: a temporary program folder with cfg/cfg.ini and
// cfg/pools.json, free loopback ports, the server started in the background and ended with
// SIGTERM, and kvserverctl run against the same folder.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "support/LoopbackSockets.h"
#include "support/ProgramHome.h"

namespace kv::e2e {

inline constexpr const char* kServerAddress = "127.0.0.1";

class ServerProcess {
 public:
  ServerProcess();  // a fresh folder and fresh ports; nothing runs yet
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::filesystem::path& Home() const { return home_.Path(); }
  int UdpPort() const { return udpPort_; }
  int TcpPort() const { return tcpPort_; }

  // The [ServerParameter] and [ServerIP] sections for this server's ports and 127.0.0.1, with a
  // refresh period of `refreshMs` (0: no periodic scan), followed by `moreSections`, as cfg.ini
  // text. UTF-8 here, GBK in the file.
  std::string ConfigText(const std::vector<IniSection>& moreSections = {}, int refreshMs = 0) const;
  // Writes cfg/cfg.ini (in place, as an administrator's editor would) in GBK.
  void WriteConfig(const std::string& utf8Text) const;
  void WritePools(const std::string& json) const;
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  // The pause between refresh-scan ticks (kvserverd --scan-tick-ms, an option for tests).
  void SetScanTickMs(int ms) { scanTickMs_ = ms; }

  // Starts kvserverd and waits for its serving line.
  ::testing::AssertionResult Start(const std::vector<std::string>& extraArgs = {});
  // For a start that must fail: starts kvserverd and waits for its end; the exit code.
  std::optional<int> StartExpectingExit();
  const std::string& ServingLine() const { return servingLine_; }
  std::string StandardError() const;
  // SIGTERM, then the exit code.
  std::optional<int> Stop();
  // SIGKILL: a crash that leaves the control socket's file behind.
  void Crash() { process_.Stop(SIGKILL, std::chrono::seconds(10)); }
  bool Running() const { return process_.Running(); }
  pid_t Pid() const { return process_.Pid(); }
  void SetOpenFileLimit(int limit) { process_.SetOpenFileLimit(limit); }

  // kvserverctl --home HOME args...
  ProgramResult Ctl(const std::vector<std::string>& args) const;
  // The parsed output of `kvserverctl status --json` (a failed call fails the test and gives
  // null).
  nlohmann::json Status() const;
  // Asks for the status until `check` holds or a few seconds pass; whether it held. Commands that
  // have no reply are awaited this way, before the next command goes out on the same link.
  bool StatusBecomes(const std::function<bool(const nlohmann::json&)>& check) const;

 private:
  // Under /tmp, so that the control socket's path stays well inside the limit of sun_path.
  ProgramHome home_{"kve2e", ProgramHome::Cfg::kMade, "/tmp"};
  int udpPort_ = 0;
  int tcpPort_ = 0;
  std::map<std::string, std::string> env_;
  int scanTickMs_ = 0;  // 0: kvserverd's own
  ChildProcess process_;
  std::string servingLine_;
};

std::filesystem::path ProgramPath(const char* name);

// What a process holds, read from /proc: its open descriptors, its resident memory in KiB.
int OpenDescriptors(pid_t pid);
// The count once it has held still for a few tenths of a second: the work that follows "serving
// on" (the web page's settings, the history's first write) opens and closes a few of its own.
int SettledDescriptors(pid_t pid);
long ResidentKb(pid_t pid);

}  // namespace kv::e2e
