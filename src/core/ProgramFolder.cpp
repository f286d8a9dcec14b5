/*
 * Finds the program folder and names every file under its cfg settings folder. DefaultHome picks
 * the home from where the executable lies, and each path helper builds on SettingsFolder.
 * CreateStateFolders makes missing folders from the top down and gives each a fixed mode.
 */
#include "core/ProgramFolder.h"

#include <system_error>

namespace kv {

namespace fs = std::filesystem;

namespace {

// Whether `folder` is /usr or below it: where the package manager puts programs, never a build.
bool UnderUsr(const fs::path& folder) {
  // For /usr/bin the relative path is "bin", and for /usr itself it is "."; both count as under
  // /usr. /opt gives "../opt", and a relative folder gives an empty path, so neither counts.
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

std::error_code CreateStateFolders(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || fs::is_directory(folder, ec)) return {};
  // The root is its own parent, which ends the recursion.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (std::error_code above = CreateStateFolders(folder.parent_path())) return above;
  }
  // If someone else creates the folder in between, create_directory returns false without an
  // error: that is success, and the folder's mode is left untouched.
  if (!fs::create_directory(folder, ec) || ec) return ec;
  // The mode of mkdir passes the umask; the folder's mode is set outright.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                  fs::perm_options::replace, ec);
  return ec;
}

fs::path SettingsNamedPath(const fs::path& home, std::string_view name) {
  if (name.empty()) return {};
  const fs::path path(name);
  return path.is_absolute() ? path : SettingsFolder(home) / path;
}

}  // namespace kv
