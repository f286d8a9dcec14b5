#include "core/ConfigStore.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "core/AtomicFile.h"
#include "core/IniCache.h"
#include "core/IniFile.h"
#include "core/PasswordHash.h"
#include "core/TextCodec.h"

namespace kv {
namespace {

constexpr std::string_view kParameterSection = "ServerParameter";
constexpr std::string_view kAddressSection = "ServerIP";
constexpr std::string_view kCaptionSection = "ServerCaption";
constexpr std::string_view kPasswordSection = ConfigSnapshot::kPasswordSection;
constexpr int kMillisecondsPerMinute = 60000;
constexpr int kLargestPort = 65535;

struct Setting {
  std::string_view section;
  std::string_view key;
  std::string_view value;
};

// A setting that would not read back as written (a line break, an empty name) is refused.
Status CheckStorable(const std::filesystem::path& path, const Setting& setting) {
  if (IniFile::CanWrite(setting.section, setting.key, setting.value)) return {};
  return Status::Error("Unable to write to " + path.string() + ": [" +
                       std::string(setting.section) + "] \"" + std::string(setting.key) +
                       "\" cannot be stored on one line");
}

// Writes the settings in the given order, or nothing when one of them cannot be stored.
Status WriteSettings(IniFile& file, const std::filesystem::path& path,
                     std::initializer_list<Setting> settings) {
  for (const Setting& setting : settings) {
    if (Status status = CheckStorable(path, setting); !status) return status;
  }
  for (const Setting& setting : settings) file.Write(setting.section, setting.key, setting.value);
  return {};
}

// A port of the start-up: missing or empty is "not given"; otherwise a whole number from 0 to
// 65535 (decimal, or hexadecimal with 0x), else a settings error naming `shownKey`.
Status ReadPort(const IniFile& file, const std::filesystem::path& path, std::string_view key,
                std::string_view shownKey, std::optional<int>& port) {
  port.reset();
  const std::string* text = file.Find(kParameterSection, key);
  if (text == nullptr || text->empty()) return {};
  int value = 0;
  if (!ParseIniInteger(*text, value) || value < 0 || value > kLargestPort) {
    const std::string setting = std::string(shownKey) + "=" + GbkToUtf8(*text);
    return Status::Error(ErrorCode::kBadSetting,
                         setting + " in " + path.string() + " is not a port number (1-65535)");
  }
  port = value;
  return {};
}

}  // namespace

ConfigStore::ConfigStore(std::filesystem::path programFolder)
    : folder_(std::move(programFolder)), cache_(std::make_unique<IniCache>(FilePath())) {}

ConfigStore::~ConfigStore() = default;

std::filesystem::path ConfigStore::FilePath() const { return folder_ / "cfg" / "cfg.ini"; }

bool ConfigStore::ReadServerParameter(int& udpPort, int& tcpPort, int& refreshMinutes,
                                      std::string& address) const {
  const IniCache::Loaded loaded = cache_->LoadChecked();
  const std::shared_ptr<const IniFile>& file = loaded.file;
  if (!file) return !loaded.status.ok();
  udpPort = file->ReadInteger(kParameterSection, "UdpPort");
  tcpPort = file->ReadInteger(kParameterSection, "TcpPort");
  refreshMinutes = file->ReadInteger(kParameterSection, "refreshTime") / kMillisecondsPerMinute;
  address = file->ReadString("ServerIp", "Address");
  return true;
}

std::string ConfigStore::ReadServerCaption(std::string_view lockId) const {
  const std::shared_ptr<const IniFile> file = cache_->Load();
  return file ? file->ReadString(kCaptionSection, lockId) : std::string();
}

std::string ConfigStore::ReadServerPassword(std::string_view lockId) const {
  return std::string(Snapshot().ServerPassword(lockId));
}

void ConfigStore::ReadMacList(std::string_view lockId, std::vector<std::string>& lines) const {
  Snapshot().ReadMacList(lockId, lines);
}

ConfigSnapshot ConfigStore::Snapshot() const {
  IniCache::Loaded loaded = cache_->LoadChecked();
  const bool unreadable = !loaded.status.ok();
  return ConfigSnapshot(std::move(loaded.file), unreadable);
}

void ConfigStore::SetWatched(bool watched) { cache_->SetWatched(watched); }

void ConfigStore::MarkChanged() { cache_->MarkChanged(); }

Status ConfigStore::ReadStartupParameters(StartupParameters& parameters,
                                          std::vector<std::string>& warnings) const {
  const std::filesystem::path path = FilePath();
  std::string bytes;
  bool missing = false;
  if (Status read = ReadWholeFile(path, bytes, missing); !read) {
    if (missing) {
      return Status::Error(ErrorCode::kNoSettings, "no settings file at " + path.string());
    }
    return Status::Error(ErrorCode::kSettingsUnreadable, read.error());
  }
  const IniFile file = IniFile::Parse(bytes);
  StartupParameters read;
  if (Status status = ReadPort(file, path, "UdpPort", "UdpPort", read.udpPort); !status) {
    return status;
  }
  if (Status status = ReadPort(file, path, "TcpPort", "TCPPort", read.tcpPort); !status) {
    return status;
  }
  read.refreshMinutes = file.ReadInteger(kParameterSection, "refreshTime") / kMillisecondsPerMinute;
  read.address = file.ReadString("ServerIp", "Address");
  parameters = std::move(read);
  if (LooksLikeUtf8(bytes)) {
    warnings.push_back(path.string() +
                       " looks saved as UTF-8, but it is read as GBK: its captions will show"
                       " garbled; save it in GBK (e.g. iconv -f UTF-8 -t GBK) or set them in the"
                       " settings dialog");
  }
  return {};
}

int ConfigStore::RemoveLeftTemporaries() const { return kv::RemoveLeftTemporaries(FilePath()); }

Status ConfigStore::WriteServerParameter(std::string_view udpPort, std::string_view tcpPort,
                                         int refreshMinutes, std::string_view address,
                                         std::string_view lockId, std::string_view caption) {
  // Computed wide: a period too long for the readers' integers reads back as 0, not wrapped.
  const std::string refresh = std::to_string(std::int64_t{refreshMinutes} * kMillisecondsPerMinute);
  return cache_->Update([&](IniFile& file) {
    if (lockId.empty()) {  // a server without pools: there is no caption to write
      return WriteSettings(file, FilePath(),
                           {{kParameterSection, "UdpPort", udpPort},
                            {kParameterSection, "TCPPort", tcpPort},
                            {kParameterSection, "RefreshTime", refresh},
                            {kAddressSection, "Address", address}});
    }
    return WriteSettings(file, FilePath(),
                         {{kParameterSection, "UdpPort", udpPort},
                          {kParameterSection, "TCPPort", tcpPort},
                          {kParameterSection, "RefreshTime", refresh},
                          {kCaptionSection, lockId, caption},
                          {kAddressSection, "Address", address}});
  });
}

Status ConfigStore::WriteServerPassword(std::string_view lockId, std::string_view password) {
  std::string stored;
  if (!password.empty()) {
    stored = HashPassword(password);
    if (!IsPasswordHash(stored)) {
      return Status::Error("Unable to write to " + FilePath().string() +
                           ": the password could not be hashed");
    }
  }
  return cache_->Update([&](IniFile& file) {
    return WriteSettings(file, FilePath(), {{kPasswordSection, lockId, stored}});
  });
}

Status ConfigStore::WriteMacList(std::string_view lockId, const std::vector<std::string>& macs) {
  const std::string section = ConfigSnapshot::MacSection(lockId);
  return cache_->Update([&](IniFile& file) {
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < macs.size(); ++i) keys.push_back("MAC_" + std::to_string(i + 1));
    for (std::size_t i = 0; i < macs.size(); ++i) {
      if (macs[i].empty()) continue;
      if (Status status = CheckStorable(FilePath(), {section, keys[i], macs[i]}); !status) {
        return status;
      }
    }
    file.EraseSection(section);
    for (std::size_t i = 0; i < macs.size(); ++i) {
      if (!macs[i].empty()) file.Write(section, keys[i], macs[i]);
    }
    return Status();
  });
}

}  // namespace kv
