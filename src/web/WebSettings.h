// The settings of the administration web page, section [WebAdmin] of cfg.ini:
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
  std::string address = "127.0.0.1";
  int port = 6080;  // 0: any free port (tests)
  std::filesystem::path certificate;
  std::filesystem::path key;
  std::vector<std::string> hostNames;  // [WebAdmin] HostNames, lower case
  WebLimits limits;

  bool Https() const { return !certificate.empty() && !key.empty(); }
};

inline constexpr std::string_view kWebSection = "WebAdmin";

// Reads [WebAdmin] of home/cfg/cfg.ini into `settings` (settings.home = home). Missing keys keep
// the defaults. A port that is not a number in 1..65535, or only one of Certificate and Key, is
// a kBadSetting error naming the key.
Status LoadWebSettings(const std::filesystem::path& home, WebSettings& settings);

// The stored web password hash of this moment; empty when none is set. A value that is not a
// hash (a password typed into the file by hand) reads as none: the page is never guarded by a
// clear-text password.
std::string ReadWebPasswordHash(const std::filesystem::path& home);

// Stores the Argon2id hash of `password` as [WebAdmin] Password, atomically, keeping every other
// line of the file. An empty password is refused (kUsage).
Status WriteWebPassword(const std::filesystem::path& home, std::string_view password);

// What an administrator runs to set the password, for messages.
inline constexpr std::string_view kSetWebPasswordHint =
    "set one with `kvserverctl web-password` and restart the server";

}  // namespace kv
