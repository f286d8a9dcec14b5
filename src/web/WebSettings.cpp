#include "web/WebSettings.h"

#include <utility>

#include "core/IniCache.h"
#include "core/IniFile.h"
#include "core/PasswordHash.h"
#include "core/TextUtil.h"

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

// The words of a list written with commas or blanks, lower case.
std::vector<std::string> ListOfNames(const std::string& value) {
  std::vector<std::string> names;
  std::string name;
  for (const char c : value + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!name.empty()) names.push_back(std::exchange(name, {}));
    } else {
      name += AsciiLower(c);
    }
  }
  return names;
}

// A count key of [WebAdmin] (1..`most`) into `value`; a missing or empty key keeps it.
Status ReadCount(const IniFile& file, const std::filesystem::path& home, const char* key, int most,
                 std::size_t& value) {
  const std::string* text = file.Find(kWebSection, key);
  if (!text || text->empty()) return {};
  int number = 0;
  if (!ParseIniInteger(*text, number) || number < 1 || number > most) {
    return Status::Error(ErrorCode::kBadSetting, "[WebAdmin] " + std::string(key) + " in " +
                                                     ConfigFile(home).string() +
                                                     " is not a number from 1 to " +
                                                     std::to_string(most) + ": \"" + *text + "\"");
  }
  value = static_cast<std::size_t>(number);
  return {};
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
  settings.hostNames = ListOfNames(file->ReadString(kWebSection, "HostNames"));
  if (Status read = ReadCount(*file, home, "MaxConnections", 4096, settings.limits.maxConnections);
      !read) {
    return read;
  }
  return ReadCount(*file, home, "MaxConnectionsPerAddress", 4096,
                   settings.limits.maxConnectionsPerAddress);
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
