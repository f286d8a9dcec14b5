// The parsed INI file of the configuration store, read again only when the file has changed.
// A change is seen by the file's identity, size and time stamps (modification and status
// change). A rewrite of the same size within one time-stamp tick leaves all of these equal, so a
// parse is trusted only once a read at least kSettleTime (by the steady clock) after the first
// read of those stamps found the same bytes; until then every load reads the file again and
// parses it only when its bytes differ. The wall clock plays no part: a file stamped in the
// future (a clock set back) is trusted as soon as any other.
// Fail closed: a file that exists but cannot be read (no free descriptor, no permission, not a
// regular file) never replaces the last good content and is never cached; the next load tries
// again. Only "no such file" means that there are no settings.
// While the file's folder is watched for changes (SetWatched, from a watcher of the event loop),
// a load that follows a good one asks nothing of the file system until MarkChanged reports a
// change: a server that answers thousands of messages a second does not look at the file for
// each of them. A load after a change reads the file again, as above.
// Loads come from any thread; updates from the window.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/IniFile.h"
#include "core/Status.h"

namespace kv {

class IniCache {
 public:
  using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;
  // Wider than the time-stamp tick of any file system in use.
  static constexpr std::chrono::seconds kSettleTime{2};

  struct Loaded {
    // The content in force: null when there is no file, or when it cannot be read and nothing
    // good was read before.
    std::shared_ptr<const IniFile> file;
    // kSettingsUnreadable (naming the file and the reason) when the file exists but this load
    // could not read it.
    Status status;
  };

  explicit IniCache(std::filesystem::path file, SteadyClock now = std::chrono::steady_clock::now);

  Loaded LoadChecked() const;
  // LoadChecked().file.
  std::shared_ptr<const IniFile> Load() const { return LoadChecked().file; }

  // Reads the file afresh (empty when missing), lets `edit` change it and, when `edit` succeeds,
  // replaces the file atomically. A file that cannot be read is never replaced. Updates are
  // serial.
  Status Update(const std::function<Status(IniFile&)>& edit);

  // Watched: a change of the file is reported through MarkChanged. Not watched (the default,
  // and whenever the watch ends): every load looks at the file.
  void SetWatched(bool watched);
  void MarkChanged();

  // How many times Load read the file, and how many of those reads it parsed (for tests).
  long ReadCount() const;
  long ParseCount() const;

 private:
  struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool operator==(const Stamp& other) const;
  };
  static Stamp StampOf(const struct stat& info);

  Loaded Unreadable(const std::string& reason) const;
  void Forget() const;

  std::filesystem::path file_;
  SteadyClock now_;
  mutable std::mutex mutex_;                                 // guards the fields below
  mutable std::shared_ptr<const IniFile> parsed_;            // the last good content
  mutable std::string bytes_;                                // what parsed_ was parsed from
  mutable Stamp stamp_;                                      // the stamps of the last read
  mutable std::chrono::steady_clock::time_point firstRead_;  // first read with these stamps
  mutable bool trusted_ = false;
  bool watched_ = false;
  // Watched, and nothing changed since the last good load (parsed_ or no file): it still holds.
  mutable bool current_ = false;
  mutable long readCount_ = 0;
  mutable long parseCount_ = 0;
  std::mutex updateMutex_;  // one update at a time
};

}  // namespace kv
