// The program folder (HOME, the --home of every program): where it is when no --home is given,
// and where its files are. Every file of a program folder is in its settings folder HOME/cfg;
// nobody else spells these names.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace kv {

// The state folder of the installed service (the packages create it and run kvserverd on it).
inline constexpr const char* kInstalledHome = "/var/lib/kvserver";

// The folder of the running executable (the current folder if it cannot be told).
std::filesystem::path ExecutableFolder();

// The home a program uses without --home: the executable's folder when it holds cfg/ (a build
// or a copied folder), else the installed service's state folder when the program itself is
// installed under /usr, else the executable's folder.
std::filesystem::path DefaultHome();

// DefaultHome for a given executable folder; exposed for tests.
std::filesystem::path DefaultHomeFor(const std::filesystem::path& executableFolder);

// HOME/cfg.
std::filesystem::path SettingsFolder(const std::filesystem::path& home);
// HOME/cfg/cfg.ini: the settings (see SettingsSections.h).
std::filesystem::path SettingsFilePath(const std::filesystem::path& home);
// HOME/cfg/pools.json: the pool file when none is given.
std::filesystem::path PoolFilePath(const std::filesystem::path& home);
// HOME/cfg/kvserver.sock: the control socket.
std::filesystem::path ControlSocketPath(const std::filesystem::path& home);
// HOME/cfg/history.sqlite: the usage history.
std::filesystem::path HistoryDatabasePath(const std::filesystem::path& home);
// Creates `folder` and the folders above it that are missing, each 0750: the service's files
// are for its own user and its group (the administrators), nobody else. Folders that exist are
// left as they are.
std::error_code CreateStateFolders(const std::filesystem::path& folder);
// A file named in the settings (the web page's certificate, say): an absolute path as given, a
// relative one from the settings folder; an empty name stays empty.
std::filesystem::path SettingsNamedPath(const std::filesystem::path& home, std::string_view name);

}  // namespace kv
