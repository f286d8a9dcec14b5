// The configuration store: the one reader and writer of the server's settings in
// HOME/cfg/cfg.ini (GBK), whose sections and keys are those of SettingsSections.h. Readers never
// fail and never create anything; each read sees the file's content of that moment, or, while
// the file exists but cannot be read, the last content that could (see IniCache: settings fail
// closed). Writers replace the file atomically and keep every line they do not own. Safe to call
// from several threads (the service thread reads, the window and the web page write).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ConfigSnapshot.h"
#include "core/SettingsChange.h"
#include "core/SettingsSections.h"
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
  // `programFolder` is the program folder (--home); the file is SettingsFilePath(programFolder).
  explicit ConfigStore(std::filesystem::path programFolder);
  ~ConfigStore();
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  const std::filesystem::path& ProgramFolder() const { return folder_; }
  std::filesystem::path FilePath() const;

  // The file's content of this moment, read section by section (ConfigSnapshot); for several
  // reads that belong to one request, one snapshot.
  ConfigSnapshot Snapshot() const;

  // Returns whether the file exists. When it does not, or when nothing of it could be read, the
  // outputs keep the caller's presets; otherwise all four are set (refresh period: stored
  // milliseconds / 60000, truncated; a port that is not an integer reads as 0).
  bool ReadServerParameter(int& udpPort, int& tcpPort, int& refreshMinutes,
                           std::string& address) const;
  std::string ReadServerCaption(std::string_view poolId) const;
  // See PasswordSection.
  std::string ReadServerPassword(std::string_view poolId) const;
  // See ConfigSnapshot::ReadMacList.
  void ReadMacList(std::string_view poolId, std::vector<std::string>& lines) const;
  // [WebAdmin] (see WebAdminSection::Read); the defaults when there is no file.
  Status ReadWebAdmin(WebAdminSection& section) const;
  // See WebAdminSection::PasswordHash.
  std::string ReadWebPasswordHash() const;
  // [Alerts] (see AlertsSection::Read); the defaults when there is no file.
  Status ReadAlerts(AlertsSection& section) const;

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
  // saved as UTF-8, whose captions would show garbled; a RefreshTime under a minute, which
  // turns the refresh scans off.
  Status ReadStartupParameters(StartupParameters& parameters,
                               std::vector<std::string>& warnings) const;
  // Removes the temporary copies that interrupted writes left beside the file; how many.
  int RemoveLeftTemporaries() const;

  // Writes the change (made by the section writers) in one atomic replacement, creating the
  // cfg folder when needed; nothing when a value cannot be stored. Every writer below is one.
  Status Apply(const SettingsChange& change);
  // GBK texts. With an empty poolId (a server without pools) no caption is written.
  Status WriteServerParameter(std::string_view udpPort, std::string_view tcpPort,
                              int refreshMinutes, std::string_view address, std::string_view poolId,
                              std::string_view caption);
  // Stores a salted slow hash of `password`; an empty password is stored as an empty value.
  Status WriteServerPassword(std::string_view poolId, std::string_view password);
  // See MacListSection::Write.
  Status WriteMacList(std::string_view poolId, const std::vector<std::string>& macs);
  // Stores the Argon2id hash of `password` as the web page's password. An empty password is
  // refused (kUsage).
  Status WriteWebPassword(std::string_view password);

 private:
  std::filesystem::path folder_;
  std::unique_ptr<IniCache> cache_;
};

}  // namespace kv
