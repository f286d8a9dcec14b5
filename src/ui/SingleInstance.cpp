/*
 * Keeps one process per user by holding an exclusive, non-blocking flock on the file from
 * LockPath. Acquire keeps the descriptor in fd_ while it holds the lock, and the destructor's
 * close releases the lock.
 */
#include "ui/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/TextUtil.h"

namespace kv {

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path SingleInstance::LockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::filesystem::path(runtime) / "QXSERVER.lock";
  return std::filesystem::path("/tmp") / ("QXSERVER-" + std::to_string(::getuid()) + ".lock");
}

bool SingleInstance::Acquire() {
  const std::string path = LockPath().string();
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // A file that cannot be opened counts as acquired, and so does a symbolic link refused by
  // O_NOFOLLOW.
  if (fd_ < 0) return true;
  if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  const bool held = errno == EWOULDBLOCK;
  ::close(fd_);
  fd_ = -1;
  // Only EWOULDBLOCK means another process holds the lock; any other flock error lets this process
  // run.
  return !held;
}

bool HasInstallSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Only one leading sign is stripped, so "/install" and "-Uninstall" match but "--install" does
    // not.
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/' && arg[0] != '\\')) continue;
    const std::string_view name = arg.substr(1);
    if (EqualsIgnoreCase(name, "INSTALL") || EqualsIgnoreCase(name, "UNINSTALL")) return true;
  }
  return false;
}

}  // namespace kv
