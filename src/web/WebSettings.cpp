/*
 * Fills WebSettings from home's [WebAdmin] section. It also passes password reads and writes
 * through to a ConfigStore made for home on each call.
 */
#include "web/WebSettings.h"

#include "core/ConfigStore.h"
#include "core/ProgramFolder.h"

namespace kv {

Status LoadWebSettings(const std::filesystem::path& home, WebSettings& settings) {
  settings.home = home;
  WebAdminSection section;
  // home is set even when the section cannot be read; the other fields then keep the values they
  // had.
  if (Status read = ConfigStore(home).ReadWebAdmin(section); !read) return read;
  settings.address = section.address;
  settings.port = section.port;
  settings.certificate = SettingsNamedPath(home, section.certificate);
  settings.key = SettingsNamedPath(home, section.key);
  settings.hostNames = section.hostNames;
  // Caps that are absent from the section leave the WebLimits defaults in place.
  if (section.maxConnections) {
    settings.limits.maxConnections = static_cast<std::size_t>(*section.maxConnections);
  }
  if (section.maxConnectionsPerAddress) {
    settings.limits.maxConnectionsPerAddress =
        static_cast<std::size_t>(*section.maxConnectionsPerAddress);
  }
  return {};
}

std::string ReadWebPasswordHash(const std::filesystem::path& home) {
  return ConfigStore(home).ReadWebPasswordHash();
}

Status WriteWebPassword(const std::filesystem::path& home, std::string_view password) {
  return ConfigStore(home).WriteWebPassword(password);
}

}  // namespace kv
