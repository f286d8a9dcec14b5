// The single-instance check of kvserver: an exclusive lock on the file "QXSERVER.lock" in the
// user's runtime folder ($XDG_RUNTIME_DIR, else /tmp with the user id in the name). The kernel
// drops the lock when the process ends, however it ends.
#pragma once

#include <filesystem>

namespace kv {

class SingleInstance {
 public:
  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock; false when another process holds it. A lock file that cannot be opened
  // does not stop the program: the check is then skipped.
  bool Acquire();

  static std::filesystem::path LockPath();

 private:
  int fd_ = -1;
};

// Whether the command line holds INSTALL or UNINSTALL after "-", "/" or "\", in any letter case.
bool HasInstallSwitch(int argc, char** argv);

}  // namespace kv
