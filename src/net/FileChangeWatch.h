// Tells the event loop when one file changes: an inotify watch on the file's folder, read by the
// service thread like any socket. Any write, replacement, removal or change of permissions of
// the file counts; so does a lost event (the kernel's queue overflowed). Once the folder itself
// is removed or moved the watch has ended, which is reported too, for the owner to go back to
// looking at the file itself.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <filesystem>
#include <functional>
#include <string>

#include "core/Status.h"

namespace kv {

class FileChangeWatch {
 public:
  struct Events {
    std::function<void()> changed;
    std::function<void()> ended;
  };

  FileChangeWatch(asio::io_context& io, std::filesystem::path file, Events events);
  ~FileChangeWatch();
  FileChangeWatch(const FileChangeWatch&) = delete;
  FileChangeWatch& operator=(const FileChangeWatch&) = delete;

  // Fails when the folder is missing or the system allows no more watches.
  Status Start();
  bool Watching() const { return descriptor_.is_open(); }

 private:
  void Wait();
  void ReadEvents();
  void End();

  asio::posix::stream_descriptor descriptor_;
  std::filesystem::path file_;
  std::string name_;
  Events events_;
  alignas(8) std::array<char, 4096> buffer_{};
};

}  // namespace kv
