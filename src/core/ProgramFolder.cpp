#include "core/ProgramFolder.h"

#include <system_error>

namespace kv {

namespace fs = std::filesystem;

namespace {

// Whether `folder` is /usr or below it: where the package manager puts programs, never a build.
bool UnderUsr(const fs::path& folder) {
  const fs::path relative = folder.lexically_normal().lexically_relative("/usr");
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

fs::path ExecutableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

fs::path DefaultHomeFor(const fs::path& executableFolder) {
  std::error_code ec;
  if (fs::is_directory(SettingsFolder(executableFolder), ec)) return executableFolder;
  return UnderUsr(executableFolder) ? fs::path(kInstalledHome) : executableFolder;
}

fs::path DefaultHome() { return DefaultHomeFor(ExecutableFolder()); }

fs::path SettingsFolder(const fs::path& home) { return home / "cfg"; }

fs::path SettingsFilePath(const fs::path& home) { return SettingsFolder(home) / "cfg.ini"; }

fs::path PoolFilePath(const fs::path& home) { return SettingsFolder(home) / "pools.json"; }

fs::path ControlSocketPath(const fs::path& home) { return SettingsFolder(home) / "kvserver.sock"; }

fs::path HistoryDatabasePath(const fs::path& home) {
  return SettingsFolder(home) / "history.sqlite";
}

fs::path SettingsNamedPath(const fs::path& home, std::string_view name) {
  if (name.empty()) return {};
  const fs::path path(name);
  return path.is_absolute() ? path : SettingsFolder(home) / path;
}

}  // namespace kv
