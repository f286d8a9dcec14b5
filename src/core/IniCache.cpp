#include "core/IniCache.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "core/AtomicFile.h"
#include "core/ProgramFolder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool IniCache::Stamp::operator==(const Stamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         SameTime(modified, other.modified) && SameTime(changed, other.changed);
}

IniCache::Stamp IniCache::StampOf(const struct stat& info) {
  return Stamp{.device = info.st_dev,
               .inode = info.st_ino,
               .size = info.st_size,
               .modified = info.st_mtim,
               .changed = info.st_ctim};
}

IniCache::IniCache(fs::path file, SteadyClock now) : file_(std::move(file)), now_(std::move(now)) {}

IniCache::Loaded IniCache::Unreadable(const std::string& reason) const {
  return {.file = parsed_, .status = Status::Error(ErrorCode::kSettingsUnreadable, reason)};
}

void IniCache::Forget() const {
  parsed_.reset();
  bytes_.clear();
  trusted_ = false;
}

IniCache::Loaded IniCache::LoadChecked() const {
  std::lock_guard lock(mutex_);
  if (current_) return {.file = parsed_, .status = {}};
  const auto now = now_();
  struct stat info {};
  if (::stat(file_.c_str(), &info) != 0) {
    if (errno == ENOENT) {
      Forget();
      current_ = watched_;
      return {};
    }
    return Unreadable("Unable to read " + file_.string() + ": " + std::strerror(errno));
  }
  if (parsed_ && trusted_ && StampOf(info) == stamp_) {
    current_ = watched_;
    return {.file = parsed_, .status = {}};
  }

  std::string bytes;
  bool missing = false;
  struct stat opened {};
  if (Status read = ReadWholeFile(file_, bytes, missing, &opened); !read) {
    if (missing) {  // removed after the stat
      Forget();
      return {};
    }
    return Unreadable(read.error());
  }
  ++readCount_;
  // The stamps are those of the file as opened, before its bytes were read: a change during
  // the read alters them, so it is seen at the next load.
  const Stamp stamp = StampOf(opened);
  if (!parsed_ || !(stamp == stamp_)) {
    firstRead_ = now;
    trusted_ = false;
  } else if (now - firstRead_ >= kSettleTime) {
    // Any rewrite that kept these stamps fell within one tick of the first read, long before
    // this read: these bytes are the file's.
    trusted_ = true;
  }
  stamp_ = stamp;
  if (!parsed_ || bytes != bytes_) {
    ++parseCount_;
    parsed_ = std::make_shared<const IniFile>(IniFile::Parse(bytes));
    bytes_ = std::move(bytes);
  }
  // A watched file's change is reported, whatever its stamps: these bytes hold until then.
  current_ = watched_;
  return {.file = parsed_, .status = {}};
}

void IniCache::SetWatched(bool watched) {
  std::lock_guard lock(mutex_);
  watched_ = watched;
  current_ = false;
}

void IniCache::MarkChanged() {
  std::lock_guard lock(mutex_);
  current_ = false;
}

long IniCache::ReadCount() const {
  std::lock_guard lock(mutex_);
  return readCount_;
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
    error = CreateStateFolders(folder);
    if (error) {
      return Status::Error(error == std::errc::permission_denied ? ErrorCode::kPermissionDenied
                                                                 : ErrorCode::kWriteFailed,
                           "Unable to create folder " + folder.string() + ": " + error.message());
    }
  }
  std::string bytes;
  bool missing = false;
  if (Status read = ReadWholeFile(file_, bytes, missing); !read && !missing) {
    // Never replace a file whose content could not be read: its lines would be lost.
    return Status::Error(
        read.code() == ErrorCode::kPermissionDenied ? read.code() : ErrorCode::kWriteFailed,
        "Unable to write to " + file_.string() + ": " + read.error());
  }
  IniFile document = IniFile::Parse(bytes);
  if (Status edited = edit(document); !edited) return edited;
  std::string written = document.Serialise();
  if (Status status = ReplaceFileAtomically(file_, written); !status) return status;
  // What was written is the last good content, should the next read fail; the next load still
  // reads the file, whose stamps are not known yet.
  std::lock_guard lock(mutex_);
  parsed_ = std::make_shared<const IniFile>(std::move(document));
  bytes_ = std::move(written);
  stamp_ = Stamp{};
  trusted_ = false;
  current_ = false;
  return {};
}

}  // namespace kv
