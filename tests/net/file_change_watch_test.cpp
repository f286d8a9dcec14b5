/*
 * Watches cfg.ini in a temporary folder with FileChangeWatch and counts the changed and ended
 * events it delivers on an io_context. Each check acts on the folder, then runs the loop for 50 ms
 * so any resulting event has time to arrive. The cases show which changes to the file are reported
 * and that other files in the same folder are not. They also show that deleting the folder ends
 * the watch, and that a watch on a missing folder fails to start.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "net/FileChangeWatch.h"
#include "support/TempFolder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileChangeWatchTest : public ::testing::Test {
 protected:
  // The folder may already be gone after the folder-removal test; remove_all then has nothing to
  // do.
  ~FileChangeWatchTest() override { fs::remove_all(folder_); }

  // Runs what the loop has to do after `act`, for long enough that an event would have come.
  void After(const std::function<void()>& act) {
    act();
    // Each After call runs the loop again, so the context is restarted after its earlier run
    // returned.
    io_.restart();
    io_.run_for(50ms);
  }

  static void WriteFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }

  fs::path folder_ = MakeTempFolder("kv-watch");
  fs::path file_ = folder_ / "cfg.ini";
  asio::io_context io_;
  int changes_ = 0;
  int ends_ = 0;
  FileChangeWatch watch_{
      io_, file_,
      FileChangeWatch::Events{.changed = [this] { ++changes_; }, .ended = [this] { ++ends_; }}};
};

TEST_F(FileChangeWatchTest, EveryKindOfChangeOfTheFileIsReportedAndOtherFilesAreNot) {
  ASSERT_TRUE(watch_.Start());
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> act;
    bool reported;
  };
  // The cases run in order on one file: it is created first, so every later case acts on a file
  // that exists, and removal comes last.
  const Case cases[] = {
      {.name = "created",
       .act = [](const fs::path& f) { WriteFile(f, "[S]\n"); },
       .reported = true},
      {.name = "rewritten in place",
       .act = [](const fs::path& f) { WriteFile(f, "[S]\nk=1\n"); },
       .reported = true},
      {.name = "replaced by a rename",
       .act =
           [](const fs::path& f) {
             WriteFile(f.string() + ".tmp", "[S]\nk=2\n");
             fs::rename(f.string() + ".tmp", f);
           },
       .reported = true},
      {.name = "permissions changed",
       .act = [](const fs::path& f) { ::chmod(f.c_str(), 0600); },
       .reported = true},
      {.name = "another file of the folder",
       .act = [](const fs::path& f) { WriteFile(f.parent_path() / "pools.json", "{}"); },
       .reported = false},
      {.name = "removed", .act = [](const fs::path& f) { fs::remove(f); }, .reported = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changes_ = 0;
    After([&] { c.act(file_); });
    EXPECT_EQ(changes_ > 0, c.reported);
    // However many events one change makes, they are reported as one per wake-up.
    EXPECT_LE(changes_, 2);
  }
  // Removing the file itself does not end the watch; only losing the folder does, as the next test
  // shows.
  EXPECT_EQ(ends_, 0);
  EXPECT_TRUE(watch_.Watching());
}

TEST_F(FileChangeWatchTest, TheWatchEndsWithItsFolder) {
  ASSERT_TRUE(watch_.Start());
  After([&] { fs::remove_all(folder_); });
  EXPECT_EQ(ends_, 1);
  EXPECT_FALSE(watch_.Watching());
}

TEST_F(FileChangeWatchTest, AMissingFolderCannotBeWatched) {
  // No callbacks are given, since Start is expected to fail.
  FileChangeWatch watch(io_, folder_ / "nowhere" / "cfg.ini", {});
  const Status status = watch.Start();
  EXPECT_FALSE(status);
  // The error must name the missing part of the path.
  EXPECT_NE(status.error().find("nowhere"), std::string::npos);
}

}  // namespace
}  // namespace kv
