#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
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

// A refusal by the file system is told apart: the user may run the command as another.
ErrorCode CodeOf(int error) {
  return error == EACCES || error == EPERM ? ErrorCode::kPermissionDenied : ErrorCode::kWriteFailed;
}

Status WriteError(const fs::path& path, const std::string& reason,
                  ErrorCode code = ErrorCode::kWriteFailed) {
  return Status::Error(code, "Unable to write to " + path.string() + ": " + reason);
}

Status ReadError(const fs::path& path, const std::string& reason, int error) {
  return Status::Error(
      error == EACCES || error == EPERM ? ErrorCode::kPermissionDenied : ErrorCode::kUnknown,
      "Unable to read " + path.string() + ": " + reason);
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

// The settings hold password hashes: their owner writes them, its group (the administrators)
// reads them, nobody else.
constexpr mode_t kNewFileMode = 0640;
constexpr std::string_view kTemporaryMark = ".kvtmp.";
constexpr std::size_t kTemporarySuffix = 6;  // the XXXXXX of mkostemp

bool IsTemporaryOf(const std::string& name, const std::string& file) {
  const std::string prefix = file + std::string(kTemporaryMark);
  if (name.size() != prefix.size() + kTemporarySuffix || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The owner, group and mode the replacement takes: those of the file it replaces, else a new
// file's.
struct Ownership {
  mode_t mode = kNewFileMode;
  std::optional<uid_t> owner;
  std::optional<gid_t> group;
};

Ownership OwnershipOf(const fs::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  return {.mode = info.st_mode & 07777, .owner = info.st_uid, .group = info.st_gid};
}

// Gives the temporary the old file's owner and group where this process may: root may give it
// to anyone; another user keeps the file its own and may pass it to a group of its own. What
// cannot be given is left as it is; the mode is set after, as a change of owner clears set-id
// bits.
bool GiveOwnership(int fd, const Ownership& ownership) {
  if (!ownership.owner) return true;
  return ::fchown(fd, *ownership.owner, *ownership.group) == 0 ||
         ::fchown(fd, static_cast<uid_t>(-1), *ownership.group) == 0;
}

// Writes the temporary file completely and durably; leaves it in place for the caller to rename
// or remove.
Status FillTemporary(int fd, std::string_view bytes, const Ownership& ownership,
                     const fs::path& shown) {
  if (!WriteAll(fd, bytes)) return WriteError(shown, Reason());
  GiveOwnership(fd, ownership);
  if (::fchmod(fd, ownership.mode) != 0) return WriteError(shown, Reason());
  if (::fsync(fd) != 0) return WriteError(shown, Reason());
  return {};
}

void SyncFolder(const fs::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The rename is done; a folder that cannot be flushed only weakens durability after a crash.
  if (fd.get() >= 0) ::fsync(fd.get());
}

}  // namespace

Status ReadWholeFile(const fs::path& path, std::string& bytes, bool& missing, struct stat* opened) {
  bytes.clear();
  missing = false;
  // Not blocking: a pipe in the file's place must not hold the reader until a writer comes.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    missing = errno == ENOENT;
    return ReadError(path, Reason(), errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return Status::Error("Unable to read " + path.string() + ": " + Reason());
  }
  if (!S_ISREG(info.st_mode)) {
    return Status::Error("Unable to read " + path.string() + ": not a regular file");
  }
  if (opened != nullptr) *opened = info;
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
      (target.parent_path() / (target.filename().string() + std::string(kTemporaryMark) + "XXXXXX"))
          .string();
  FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return WriteError(path, Reason(), CodeOf(errno));
  Status status = FillTemporary(fd.get(), bytes, OwnershipOf(target), path);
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

int RemoveLeftTemporaries(const fs::path& path) {
  const fs::path target = WriteTarget(path);
  const std::string file = target.filename().string();
  std::error_code error;
  int removed = 0;
  for (fs::directory_iterator it(target.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    if (!IsTemporaryOf(it->path().filename().string(), file)) continue;
    std::error_code ignored;
    if (fs::remove(it->path(), ignored)) ++removed;
  }
  return removed;
}

}  // namespace kv
