// The configuration store: the settings of the server in DIR/cfg/cfg.ini (GBK), read and written
// one group of values at a time. Readers never fail and never create anything; each read sees the
// file's content of that moment, or, while the file exists but cannot be read, the last content
// that could (see IniCache: settings fail closed). Writers replace the file atomically and keep
// every line they do not own. Safe to call from several threads (the service thread reads, the
// window writes).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConfigSnapshot.h"
#include "core/Status.h"

namespace kv {

class IniCache;

// The server parameters as the start-up takes them (ConfigStore::ReadStartupParameters).
struct StartupParameters {
  std::optional<int> udpPort;  // UdpPort, 0 to 65535; nullopt when missing or empty
  std::optional<int> tcpPort;  // TCPPort likewise
  int refreshMinutes = 1;      // stored milliseconds / 60000, truncated
  std::string address;         // ServerIP Address, empty when missing
};

class ConfigStore {
 public:
  // `programFolder` is the program folder (--home); the file is programFolder/cfg/cfg.ini.
  explicit ConfigStore(std::filesystem::path programFolder);
  ~ConfigStore();
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  const std::filesystem::path& ProgramFolder() const { return folder_; }
  std::filesystem::path FilePath() const;

  // Returns whether the file exists. When it does not, or when nothing of it could be read, the
  // outputs keep the caller's presets; otherwise all four are set (refresh period: stored
  // milliseconds / 60000, truncated; a port that is not an integer reads as 0).
  bool ReadServerParameter(int& udpPort, int& tcpPort, int& refreshMinutes,
                           std::string& address) const;
  std::string ReadServerCaption(std::string_view lockId) const;
  // The stored value: a password hash, a password stored in the clear by an older version, or
  // empty for none.
  std::string ReadServerPassword(std::string_view lockId) const;
  // Empties `lines`, then fills it with "key=value" for each key of section "MAC-" + lockId, in
  // file order.
  void ReadMacList(std::string_view lockId, std::vector<std::string>& lines) const;
  // The file's content of this moment, for several reads that belong to one request.
  ConfigSnapshot Snapshot() const;

  // For a watcher of the file's folder (see IniCache): while watched, reads trust the last good
  // content until MarkChanged.
  void SetWatched(bool watched);
  void MarkChanged();

  // For the start-up, which must not serve on settings it misread: reads the file afresh.
  //   kNoSettings: there is no file (`parameters` untouched);
  //   kSettingsUnreadable: it exists but cannot be read (the message names it and the reason);
  //   kBadSetting: a port is present but not a whole number from 0 to 65535 (the message
  //   names the key, its value and the file).
  // `warnings` (UTF-8) gains what is served anyway but is likely a mistake: a file that looks
  // saved as UTF-8, whose captions would show garbled.
  Status ReadStartupParameters(StartupParameters& parameters,
                               std::vector<std::string>& warnings) const;
  // Removes the temporary copies that interrupted writes left beside the file; how many.
  int RemoveLeftTemporaries() const;

  // Writers (GBK texts). Each creates the cfg folder when needed. WriteServerParameter with an
  // empty lockId (a server without pools) writes no caption.
  Status WriteServerParameter(std::string_view udpPort, std::string_view tcpPort,
                              int refreshMinutes, std::string_view address, std::string_view lockId,
                              std::string_view caption);
  // Stores a salted slow hash of `password`; an empty password is stored as an empty value.
  Status WriteServerPassword(std::string_view lockId, std::string_view password);
  // Erases section "MAC-" + lockId, then writes MAC_i for every non-empty text at position i.
  Status WriteMacList(std::string_view lockId, const std::vector<std::string>& macs);

 private:
  std::filesystem::path folder_;
  std::unique_ptr<IniCache> cache_;
};

}  // namespace kv
