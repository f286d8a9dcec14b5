// The parsed INI file of the configuration store, read again only when the file has changed.
// A change is seen by the file's identity, size and time stamps. Because a rewrite of the same
// size within one time-stamp tick leaves all of these equal, a parse is trusted only when the
// file was last modified well before it was read (as git treats a racily clean index); until
// then every load reads the file again. Loads come from any thread; updates from the window.
// The wall clock is passed in so that tests can age a file without waiting.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "core/IniFile.h"
#include "core/Status.h"

namespace kv {

class IniCache {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  explicit IniCache(std::filesystem::path file, WallClock now = std::chrono::system_clock::now);

  // The file's content of this moment; nullptr when there is no such file. A file that exists
  // but cannot be read loads as an empty document.
  std::shared_ptr<const IniFile> Load() const;

  // Reads the file afresh (empty when missing), lets `edit` change it and, when `edit` succeeds,
  // replaces the file atomically. Updates are serial.
  Status Update(const std::function<Status(IniFile&)>& edit);

  // How many times the file was read and parsed by Load (for tests).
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

  std::shared_ptr<const IniFile> Reparse(const Stamp& stamp) const;

  std::filesystem::path file_;
  WallClock now_;
  mutable std::mutex mutex_;  // guards the fields below
  mutable std::shared_ptr<const IniFile> parsed_;
  mutable Stamp stamp_;
  mutable bool trusted_ = false;
  mutable long parseCount_ = 0;
  std::mutex updateMutex_;  // one update at a time
};

}  // namespace kv
