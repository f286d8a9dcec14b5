// A program folder of its own for one test, fuzz target or benchmark, removed with everything in
// it when the object goes: cfg/cfg.ini written from bytes or from sections of keys and values,
// cfg/pools.json, the usage history's file, and the configuration store that reads them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ConfigStore.h"
#include "support/TempFolder.h"

namespace kv {

// The key=value lines of one section, in order.
using IniKeys = std::vector<std::pair<std::string, std::string>>;

// One [name] section of cfg.ini and its key=value lines.
struct IniSection {
  std::string name;
  IniKeys keys;
};

// The sections as cfg.ini text, every line ended by `newline`.
std::string IniText(const std::vector<IniSection>& sections, std::string_view newline = "\r\n");

// [ServerParameter] UdpPort, TCPPort, RefreshTime (milliseconds) and [ServerIP] Address
// 127.0.0.1: a server that listens on loopback only.
std::vector<IniSection> LoopbackServerSections(int udpPort, int tcpPort, int refreshMs);

class ProgramHome {
 public:
  enum class Cfg { kMade, kAbsent };  // whether cfg/ exists before anything is written

  explicit ProgramHome(std::string_view prefix = "kv-home", Cfg cfg = Cfg::kMade,
                       const std::filesystem::path& base = {});
  // A test may have taken the write permission of cfg/ away; it is given back for the removal.
  ~ProgramHome();
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  const std::filesystem::path& Path() const { return folder_.Path(); }
  std::filesystem::path ConfigFile() const { return Path() / "cfg" / "cfg.ini"; }
  std::filesystem::path HistoryFile() const { return Path() / "cfg" / "history.sqlite"; }
  const ConfigStore& Config() const { return config_; }
  ConfigStore& Config() { return config_; }

  // cfg/cfg.ini in place (as an administrator's editor writes it), the bytes as given (GBK).
  void WriteConfig(std::string_view bytes) const;
  void WriteSettings(const std::vector<IniSection>& sections) const {
    WriteConfig(IniText(sections));
  }
  std::string ReadConfig() const;  // the bytes of cfg/cfg.ini; empty when there is none
  void WritePools(std::string_view json) const;

 private:
  TempFolder folder_;
  ConfigStore config_;
};

}  // namespace kv
