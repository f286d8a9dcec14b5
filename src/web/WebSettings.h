// The settings of the administration web page as its server takes them: [WebAdmin] of cfg.ini
// (see WebAdminSection in core/SettingsSections.h, which owns the keys and defaults) with the
// certificate and key as paths:
//   Password     an Argon2id hash string (set by `kvserverctl web-password`); none: no web page
//   Address      the address to listen on (default 127.0.0.1)
//   Port         the TCP port (default 6080)
//   Certificate  a PEM certificate and, with Key, its private key: HTTPS instead of HTTP
//   Key          (relative paths are taken from the cfg folder)
//   HostNames    further names the page is reached by (comma or space separated), beyond
//                loopback, the machine's host name and its addresses; other Host headers: 421
//   MaxConnections, MaxConnectionsPerAddress   caps on open web connections (see WebLimits)
// The password is read again for every login, so a new one takes effect without a restart.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/SettingsSections.h"
#include "core/Status.h"

namespace kv {

// What the page grants one client before any login: every limit holds for a stranger. Tests set
// small values; cfg.ini sets the connection caps.
struct WebLimits {
  // Open web connections in all, and from one address. The total is further held to an eighth of
  // the process's descriptor limit, so that the workstations keep theirs.
  std::size_t maxConnections = 32;
  std::size_t maxConnectionsPerAddress = 8;
  // Memory of one connection for its request line and headers (their number and size alike).
  std::size_t maxHeaderBytes = 16 * 1024;
  // A request body, however it is framed (length, chunks).
  std::size_t maxBodyBytes = 64 * 1024;
  // A whole request, from the moment the server waits for it (connection, or the end of the
  // previous response) until it has been read; TLS handshake and keep-alive wait included.
  std::chrono::milliseconds requestDeadline{10'000};
  // A connection without any traffic for this long is closed.
  unsigned idleSeconds = 5;
  // Password checks (logins, /metrics credentials) of all addresses together.
  double passwordChecksPerSecond = 2.0;
};

struct WebSettings {
  std::filesystem::path home;  // program folder: cfg/cfg.ini below it
  std::string address{WebAdminSection::kDefaultAddress};
  int port = WebAdminSection::kDefaultPort;  // 0: any free port (tests)
  std::filesystem::path certificate;
  std::filesystem::path key;
  std::vector<std::string> hostNames;  // [WebAdmin] HostNames, lower case
  WebLimits limits;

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
