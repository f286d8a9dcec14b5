#include "core/ConfigStore.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "core/IniCache.h"
#include "core/IniFile.h"
#include "core/PasswordHash.h"

namespace kv {
namespace {

constexpr std::string_view kParameterSection = "ServerParameter";
constexpr std::string_view kAddressSection = "ServerIP";
constexpr std::string_view kCaptionSection = "ServerCaption";
constexpr std::string_view kPasswordSection = ConfigSnapshot::kPasswordSection;
constexpr int kMillisecondsPerMinute = 60000;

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

}  // namespace

ConfigStore::ConfigStore(std::filesystem::path programFolder)
    : folder_(std::move(programFolder)), cache_(std::make_unique<IniCache>(FilePath())) {}

ConfigStore::~ConfigStore() = default;

std::filesystem::path ConfigStore::FilePath() const { return folder_ / "cfg" / "cfg.ini"; }

bool ConfigStore::ReadServerParameter(int& udpPort, int& tcpPort, int& refreshMinutes,
                                      std::string& address) const {
  const std::shared_ptr<const IniFile> file = cache_->Load();
  if (!file) return false;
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

ConfigSnapshot ConfigStore::Snapshot() const { return ConfigSnapshot(cache_->Load()); }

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
