/*
 * Watches one file through an inotify watch on its folder, run on the io_context, and calls
 * events_.changed when that file changes and events_.ended when the watch stops. Watching the
 * parent folder means saves that replace the file by rename are still seen. After Start, Wait and
 * ReadEvents alternate until the folder goes away or a wait fails; End then closes the descriptor.
 */
#include "net/FileChangeWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kv {

namespace {

constexpr std::uint32_t kFileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Any of these means the folder's watch no longer holds, so the watch ends.
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

FileChangeWatch::FileChangeWatch(asio::io_context& io, std::filesystem::path file, Events events)
    : descriptor_(io),
      file_(std::move(file)),
      name_(file_.filename().string()),
      events_(std::move(events)) {}

FileChangeWatch::~FileChangeWatch() {
  std::error_code ignored;
  descriptor_.close(ignored);
}

Status FileChangeWatch::Start() {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return Status::Error(std::string("inotify: ") + std::strerror(errno));
  const std::string folder = file_.parent_path().string();
  // On failure the fresh descriptor is closed here, since descriptor_ does not own it yet.
  if (::inotify_add_watch(fd, folder.c_str(), kFileEvents | IN_ONLYDIR) < 0) {
    const int error = errno;
    ::close(fd);
    return Status::Error("cannot watch " + folder + ": " + std::strerror(error));
  }
  descriptor_.assign(fd);
  Wait();
  return {};
}

void FileChangeWatch::Wait() {
  descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                         [this](const std::error_code& ec) {
                           if (ec == asio::error::operation_aborted) return;
                           if (ec) return End();
                           ReadEvents();
                         });
}

// Reads every waiting event; one change is reported once per wake-up, however many events
// (an editor's save makes several).
void FileChangeWatch::ReadEvents() {
  bool changed = false;
  bool gone = false;
  for (;;) {
    const ssize_t got = ::read(descriptor_.native_handle(), buffer_.data(), buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EAGAIN: all read
    // Events vary in length: a fixed header followed by len bytes of padded name, so each step
    // covers both; memcpy avoids reading the header unaligned.
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
      inotify_event event{};
      std::memcpy(&event, buffer_.data() + at, sizeof event);
      const char* name = buffer_.data() + at + sizeof event;
      // An overflow may have dropped events for the file, so it counts as a change.
      if (event.mask & IN_Q_OVERFLOW) changed = true;
      if (event.mask & kFolderGone) gone = true;
      if (event.len > 0 && name_ == name) changed = true;
      at += sizeof event + event.len;
    }
  }
  if (changed && events_.changed) events_.changed();
  if (gone) return End();
  Wait();
}

void FileChangeWatch::End() {
  std::error_code ignored;
  descriptor_.close(ignored);
  if (events_.ended) events_.ended();
}

}  // namespace kv
