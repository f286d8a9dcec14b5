#include "web/WebSettings.h"

#include "core/IniCache.h"
#include "core/IniFile.h"
#include "core/PasswordHash.h"

namespace kv {
namespace {

std::filesystem::path ConfigFile(const std::filesystem::path& home) {
  return home / "cfg" / "cfg.ini";
}

std::filesystem::path FromCfgFolder(const std::filesystem::path& home, const std::string& value) {
  if (value.empty()) return {};
  const std::filesystem::path path(value);
  return path.is_absolute() ? path : home / "cfg" / path;
}

}  // namespace

Status LoadWebSettings(const std::filesystem::path& home, WebSettings& settings) {
  settings.home = home;
  const std::shared_ptr<const IniFile> file = IniCache(ConfigFile(home)).Load();
  if (!file) return {};
  if (const std::string* address = file->Find(kWebSection, "Address");
      address && !address->empty()) {
    settings.address = *address;
  }
  if (const std::string* port = file->Find(kWebSection, "Port"); port && !port->empty()) {
    int value = 0;
    if (!ParseIniInteger(*port, value) || value < 1 || value > 65535) {
      return Status::Error(ErrorCode::kBadSetting, "[WebAdmin] Port in " +
                                                       ConfigFile(home).string() +
                                                       " is not a port number: \"" + *port + "\"");
    }
    settings.port = value;
  }
  settings.certificate = FromCfgFolder(home, file->ReadString(kWebSection, "Certificate"));
  settings.key = FromCfgFolder(home, file->ReadString(kWebSection, "Key"));
  if (settings.certificate.empty() != settings.key.empty()) {
    return Status::Error(ErrorCode::kBadSetting,
                         "[WebAdmin] in " + ConfigFile(home).string() +
                             " needs both Certificate and Key for HTTPS, or neither");
  }
  return {};
}

std::string ReadWebPasswordHash(const std::filesystem::path& home) {
  const std::shared_ptr<const IniFile> file = IniCache(ConfigFile(home)).Load();
  if (!file) return {};
  std::string stored = file->ReadString(kWebSection, "Password");
  return IsPasswordHash(stored) ? stored : std::string();
}

Status WriteWebPassword(const std::filesystem::path& home, std::string_view password) {
  if (password.empty()) {
    return Status::Error(ErrorCode::kUsage, "the web password must not be empty");
  }
  const std::string hash = HashPassword(password);
  if (!IsPasswordHash(hash)) {
    return Status::Error(ErrorCode::kWriteFailed, "the password could not be hashed");
  }
  IniCache cache(ConfigFile(home));
  return cache.Update([&](IniFile& file) {
    file.Write(kWebSection, "Password", hash);
    return Status();
  });
}

}  // namespace kv
