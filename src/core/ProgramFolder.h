// The program folder: where a program finds cfg/cfg.ini when it is given no --home.
#pragma once

#include <filesystem>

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

}  // namespace kv
