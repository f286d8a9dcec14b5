#include "core/IniCache.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>
#include <utility>

#include "core/AtomicFile.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A parse is trusted once the file's last change is this much older than the parse: wider than
// any time-stamp tick of the file systems in use.
constexpr std::chrono::seconds kRacyWindow{2};

std::chrono::nanoseconds SinceEpoch(const timespec& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool IniCache::Stamp::operator==(const Stamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

IniCache::IniCache(fs::path file, WallClock now) : file_(std::move(file)), now_(std::move(now)) {}

std::shared_ptr<const IniFile> IniCache::Load() const {
  const auto readStart = now_().time_since_epoch();
  std::lock_guard lock(mutex_);
  struct stat info {};
  if (::stat(file_.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    parsed_.reset();
    return nullptr;
  }
  const Stamp stamp{.device = info.st_dev,
                    .inode = info.st_ino,
                    .size = info.st_size,
                    .modified = info.st_mtim,
                    .changed = info.st_ctim};
  if (parsed_ && trusted_ && stamp == stamp_) return parsed_;

  // The stamp is taken after the clock and before the read: a change during the read alters the
  // stamp or is recent enough to leave the parse untrusted, so it is never missed.
  std::string bytes;
  bool missing = false;
  if (!ReadWholeFile(file_, bytes, missing)) {
    if (missing) return nullptr;  // removed after the stat
    bytes.clear();
  }
  ++parseCount_;
  parsed_ = std::make_shared<const IniFile>(IniFile::Parse(bytes));
  stamp_ = stamp;
  trusted_ = SinceEpoch(info.st_mtim) + kRacyWindow <= readStart &&
             SinceEpoch(info.st_ctim) + kRacyWindow <= readStart;
  return parsed_;
}

long IniCache::ParseCount() const {
  std::lock_guard lock(mutex_);
  return parseCount_;
}

Status IniCache::Update(const std::function<Status(IniFile&)>& edit) {
  std::lock_guard updateLock(updateMutex_);
  std::error_code error;
  const fs::path folder = file_.parent_path();
  if (!fs::is_directory(folder, error)) {
    fs::create_directories(folder, error);
    if (error) {
      return Status::Error("Unable to create folder " + folder.string() + ": " + error.message());
    }
  }
  std::string bytes;
  bool missing = false;
  if (Status read = ReadWholeFile(file_, bytes, missing); !read && !missing) {
    // Never replace a file whose content could not be read: its lines would be lost.
    return Status::Error("Unable to write to " + file_.string() + ": " + read.error());
  }
  IniFile document = IniFile::Parse(bytes);
  if (Status edited = edit(document); !edited) return edited;
  Status written = ReplaceFileAtomically(file_, document.Serialise());
  std::lock_guard lock(mutex_);
  parsed_.reset();
  return written;
}

}  // namespace kv
