// The program folder: where a program finds cfg/cfg.ini when it is given no --home.
#pragma once

#include <filesystem>

namespace kv {

// The folder of the running executable (the current folder if it cannot be told).
std::filesystem::path ExecutableFolder();

}  // namespace kv
