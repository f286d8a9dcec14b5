/*
 * Reads go through a ConfigSnapshot taken from the IniCache, so each read sees the file's content
 * of that moment or the last good content. Writers describe their edit as a SettingsChange, and
 * Apply hands it to IniCache::Update for one atomic replacement. ReadStartupParameters alone reads
 * the file directly, bypassing the cache.
 */
#include "core/ConfigStore.h"

#include <utility>

#include "core/AtomicFile.h"
#include "core/IniCache.h"
#include "core/IniFile.h"
#include "core/PasswordHash.h"
#include "core/ProgramFolder.h"
#include "core/TextCodec.h"

namespace kv {

// The cache is built from FilePath(), which reads folder_; this works only because folder_ is
// declared, and so initialised, before cache_.
ConfigStore::ConfigStore(std::filesystem::path programFolder)
    : folder_(std::move(programFolder)), cache_(std::make_unique<IniCache>(FilePath())) {}

ConfigStore::~ConfigStore() = default;

std::filesystem::path ConfigStore::FilePath() const { return SettingsFilePath(folder_); }

ConfigSnapshot ConfigStore::Snapshot() const {
  // An unreadable load still carries the last good content. ConfigSnapshot fails closed only when
  // that content is null and the status is an error.
  IniCache::Loaded loaded = cache_->LoadChecked();
  const bool unreadable = !loaded.status.ok();
  return ConfigSnapshot(std::move(loaded.file), unreadable);
}

bool ConfigStore::ReadServerParameter(int& udpPort, int& tcpPort, int& refreshMinutes,
                                      std::string& address) const {
  const ConfigSnapshot snapshot = Snapshot();
  // No file: the outputs keep the caller's presets and the result is false.
  if (!snapshot.Exists()) return false;
  // Unreadable with nothing good read before: the file exists, so true, but the outputs keep their
  // presets rather than take closed values.
  if (snapshot.FailsClosed()) return true;
  const ServerParameterSection parameters = snapshot.ServerParameters();
  udpPort = IniIntegerOrZero(parameters.udpPort);
  tcpPort = IniIntegerOrZero(parameters.tcpPort);
  refreshMinutes = parameters.refreshMinutes;
  address = snapshot.ServerAddress().address;
  return true;
}

std::string ConfigStore::ReadServerCaption(std::string_view poolId) const {
  return Snapshot().Caption(poolId);
}

std::string ConfigStore::ReadServerPassword(std::string_view poolId) const {
  // The snapshot is a temporary and the view lives only as long as it, so the value is copied
  // before the snapshot goes.
  return std::string(Snapshot().ServerPassword(poolId));
}

void ConfigStore::ReadMacList(std::string_view poolId, std::vector<std::string>& lines) const {
  Snapshot().ReadMacList(poolId, lines);
}

Status ConfigStore::ReadWebAdmin(WebAdminSection& section) const {
  // Load() keeps only the content and drops the load status. The section reader therefore gets
  // null both for a missing file and for an unreadable one with no good content before.
  return WebAdminSection::Read(cache_->Load().get(), FilePath(), section);
}

Status ConfigStore::ReadAlerts(AlertsSection& section) const {
  return AlertsSection::Read(cache_->Load().get(), FilePath(), section);
}

std::string ConfigStore::ReadWebPasswordHash() const { return Snapshot().WebPasswordHash(); }

void ConfigStore::SetWatched(bool watched) { cache_->SetWatched(watched); }

void ConfigStore::MarkChanged() { cache_->MarkChanged(); }

Status ConfigStore::ReadStartupParameters(StartupParameters& parameters,
                                          std::vector<std::string>& warnings) const {
  // The file is read afresh, not through the cache, so an unreadable file is reported here instead
  // of being served from earlier content.
  const std::filesystem::path path = FilePath();
  std::string bytes;
  bool missing = false;
  if (Status read = ReadWholeFile(path, bytes, missing); !read) {
    // ReadWholeFile sets `missing` only for a file that does not exist; every other read failure
    // is kSettingsUnreadable.
    if (missing) {
      return Status::Error(ErrorCode::kNoSettings, "no settings file at " + path.string());
    }
    return Status::Error(ErrorCode::kSettingsUnreadable, read.error());
  }
  const IniFile file = IniFile::Parse(bytes);
  const ServerParameterSection stored = ServerParameterSection::Read(&file);
  // Values are gathered in a local and moved out only after both ports parse, so a kBadSetting
  // return leaves `parameters` untouched.
  StartupParameters read;
  if (Status status =
          ParsePortSetting(ServerParameterSection::kUdpPort, stored.udpPort, path, read.udpPort);
      !status) {
    return status;
  }
  if (Status status =
          ParsePortSetting(ServerParameterSection::kTcpPort, stored.tcpPort, path, read.tcpPort);
      !status) {
    return status;
  }
  read.refreshMinutes = stored.refreshMinutes;
  read.address = ServerAddressSection::Read(&file).address;
  parameters = std::move(read);
  const std::string refreshText =
      file.ReadString(ServerParameterSection::kName, ServerParameterSection::kRefreshTime);
  // An absent or empty RefreshTime gives no warning. A present value such as 30000 gives 30000 /
  // 60000 = 0 minutes and is flagged.
  if (stored.refreshMinutes <= 0 && !refreshText.empty()) {
    // The period is counted in whole minutes: 30000 is 0, and a period of 0 runs no scan.
    warnings.push_back(
        std::string(ServerParameterSection::kRefreshTime) + "=" + refreshText + " in " +
        path.string() +
        " is under a minute: the refresh period is counted in whole minutes, so no refresh scan"
        " runs by itself and silent connections are not unregistered; set it to 60000 or more");
  }
  if (LooksLikeUtf8(bytes)) {
    warnings.push_back(path.string() +
                       " looks saved as UTF-8, but it is read as GBK: its captions will show"
                       " garbled; save it in GBK (e.g. iconv -f UTF-8 -t GBK) or set them in the"
                       " settings dialog");
  }
  return {};
}

int ConfigStore::RemoveLeftTemporaries() const { return kv::RemoveLeftTemporaries(FilePath()); }

Status ConfigStore::Apply(const SettingsChange& change) {
  // The edit runs inside Update, which rereads the file under its update lock, so lines written by
  // another writer in between are kept.
  return cache_->Update([&](IniFile& file) { return change.ApplyTo(file, FilePath()); });
}

Status ConfigStore::WriteServerParameter(std::string_view udpPort, std::string_view tcpPort,
                                         int refreshMinutes, std::string_view address,
                                         std::string_view poolId, std::string_view caption) {
  // All sections go into one change so that ports, caption and address land in a single atomic
  // replacement.
  SettingsChange change;
  ServerParameterSection{.udpPort = std::string(udpPort),
                         .tcpPort = std::string(tcpPort),
                         .refreshMinutes = refreshMinutes}
      .Write(change);
  if (!poolId.empty()) CaptionSection::Write(change, poolId, caption);
  ServerAddressSection{.address = std::string(address)}.Write(change);
  return Apply(change);
}

Status ConfigStore::WriteServerPassword(std::string_view poolId, std::string_view password) {
  std::string stored;
  // An empty password skips hashing and stores an empty value, meaning the pool has no password.
  if (!password.empty()) {
    stored = HashPassword(password);
    // The check comes before Apply, so a hash that failed never reaches the file.
    if (!IsPasswordHash(stored)) {
      return Status::Error("Unable to write to " + FilePath().string() +
                           ": the password could not be hashed");
    }
  }
  SettingsChange change;
  PasswordSection::Write(change, poolId, stored);
  return Apply(change);
}

Status ConfigStore::WriteMacList(std::string_view poolId, const std::vector<std::string>& macs) {
  SettingsChange change;
  MacListSection::Write(change, poolId, macs);
  return Apply(change);
}

Status ConfigStore::WriteWebPassword(std::string_view password) {
  // Unlike a pool password, the web password has no empty "no password" form.
  if (password.empty()) {
    return Status::Error(ErrorCode::kUsage, "the web password must not be empty");
  }
  const std::string hash = HashPassword(password);
  if (!IsPasswordHash(hash)) {
    return Status::Error(ErrorCode::kWriteFailed, "the password could not be hashed");
  }
  SettingsChange change;
  WebAdminSection::WritePasswordHash(change, hash);
  return Apply(change);
}

}  // namespace kv
