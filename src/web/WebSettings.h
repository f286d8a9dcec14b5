// The settings of the administration web page as its server takes them: [WebAdmin] of cfg.ini
// (see WebAdminSection in core/SettingsSections.h, which owns the keys and defaults) with the
// certificate and key as paths:
//   Password     an Argon2id hash string (set by `kvserverctl web-password`); none: no web page
//   Address      the address to listen on (default 127.0.0.1)
//   Port         the TCP port (default 6080)
//   Certificate  a PEM certificate and, with Key, its private key: HTTPS instead of HTTP
//   Key          (relative paths are taken from the cfg folder)
// The password is read again for every login, so a new one takes effect without a restart.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/SettingsSections.h"
#include "core/Status.h"

namespace kv {

struct WebSettings {
  std::filesystem::path home;  // program folder: cfg/cfg.ini below it
  std::string address{WebAdminSection::kDefaultAddress};
  int port = WebAdminSection::kDefaultPort;  // 0: any free port (tests)
  std::filesystem::path certificate;
  std::filesystem::path key;

  bool Https() const { return !certificate.empty() && !key.empty(); }
};

// Reads [WebAdmin] of home's cfg.ini into `settings` (settings.home = home); the errors are
// those of WebAdminSection::Read.
Status LoadWebSettings(const std::filesystem::path& home, WebSettings& settings);

// ConfigStore::ReadWebPasswordHash of home's settings.
std::string ReadWebPasswordHash(const std::filesystem::path& home);

// ConfigStore::WriteWebPassword of home's settings.
Status WriteWebPassword(const std::filesystem::path& home, std::string_view password);

// What an administrator runs to set the password, for messages.
inline constexpr std::string_view kSetWebPasswordHint =
    "set one with `kvserverctl web-password` and restart the server";

}  // namespace kv
