#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kv {
namespace {

namespace fs = std::filesystem;

// Closes the descriptor it holds when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes now, so that a failing close (a late write error) is seen.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

std::string Reason() { return std::strerror(errno); }

Status WriteError(const fs::path& path, const std::string& reason) {
  return Status::Error("Unable to write to " + path.string() + ": " + reason);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The file that a write really replaces: the target of a symbolic link, else the path itself.
fs::path WriteTarget(const fs::path& path) {
  std::error_code error;
  if (!fs::is_symlink(path, error)) return path;
  const fs::path target = fs::read_symlink(path, error);
  if (error) return path;
  return target.is_absolute() ? target : path.parent_path() / target;
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0644;
  return info.st_mode & 07777;
}

// Writes the temporary file completely and durably; leaves it in place for the caller to rename
// or remove.
Status FillTemporary(int fd, std::string_view bytes, mode_t mode, const fs::path& shown) {
  if (!WriteAll(fd, bytes)) return WriteError(shown, Reason());
  if (::fchmod(fd, mode) != 0) return WriteError(shown, Reason());
  if (::fsync(fd) != 0) return WriteError(shown, Reason());
  return {};
}

void SyncFolder(const fs::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The rename is done; a folder that cannot be flushed only weakens durability after a crash.
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

Status ReadWholeFile(const fs::path& path, std::string& bytes, bool& missing) {
  bytes.clear();
  missing = false;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    missing = errno == ENOENT;
    return Status::Error("Unable to read " + path.string() + ": " + Reason());
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::Error("Unable to read " + path.string() + ": " + Reason());
    if (got == 0) return {};
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

Status ReplaceFileAtomically(const fs::path& path, std::string_view bytes) {
  const fs::path target = WriteTarget(path);
  std::string temporary =
      (target.parent_path() / (target.filename().string() + ".XXXXXX")).string();
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return WriteError(path, Reason());
  Status status = FillTemporary(fd.get(), bytes, ModeOf(target), path);
  if (status && fd.Close() != 0) status = WriteError(path, Reason());
  if (status && ::rename(temporary.c_str(), target.c_str()) != 0) {
    status = WriteError(path, Reason());
  }
  if (!status) {
    ::unlink(temporary.c_str());
    return status;
  }
  SyncFolder(target.parent_path());
  return {};
}

}  // namespace kv
