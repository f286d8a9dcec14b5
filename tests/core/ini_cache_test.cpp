#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/IniCache.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

class IniCacheTest : public ::testing::Test {
 protected:
  static fs::path MakeFolder() {
    std::string pattern = (fs::temp_directory_path() / "kv-cache-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }
  ~IniCacheTest() override { fs::remove_all(folder_); }

  // Rewrites the file in place (same inode) and gives it back its modification time, as a
  // rewrite within one time-stamp tick would leave it.
  void RewriteKeepingTime(const std::string& bytes) const {
    struct stat before {};
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    std::fstream(file_, std::ios::in | std::ios::out | std::ios::binary) << bytes;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
  }
  std::string Value() const {
    const auto file = cache_.Load();
    return file ? file->ReadString("S", "k") : "<missing>";
  }

  fs::path folder_ = MakeFolder();
  fs::path file_ = folder_ / "cfg.ini";
  std::chrono::seconds later_{0};  // how far the cache's clock runs ahead of the real one
  IniCache cache_{file_, [this] { return std::chrono::system_clock::now() + later_; }};
};

TEST_F(IniCacheTest, AFileChangedJustBeforeTheReadIsReadAgainOnEveryLoad) {
  std::ofstream(file_) << "[S]\nk=1\n";
  later_ = std::chrono::seconds(-60);  // however slow this machine, the file stays recent
  EXPECT_EQ(Value(), "1");
  EXPECT_EQ(Value(), "1");
  EXPECT_EQ(cache_.ParseCount(), 2);
}

TEST_F(IniCacheTest, AnOldUnchangedFileIsParsedOnce) {
  std::ofstream(file_) << "[S]\nk=1\n";
  later_ = std::chrono::seconds(3);
  EXPECT_EQ(Value(), "1");
  EXPECT_EQ(Value(), "1");
  EXPECT_EQ(cache_.ParseCount(), 1);
}

TEST_F(IniCacheTest, ARecentRewriteOfTheSameSizeAndModificationTimeIsSeen) {
  // Identity, size and modification time stay; the change time may too, within one tick.
  std::ofstream(file_) << "[S]\nk=1\n";
  EXPECT_EQ(Value(), "1");
  RewriteKeepingTime("[S]\nk=2\n");
  EXPECT_EQ(Value(), "2");
  RewriteKeepingTime("[S]\nk=3\n");
  EXPECT_EQ(Value(), "3");
}

TEST_F(IniCacheTest, AnOldFileIsReadAgainWhenItsSizeOrIdentityChanges) {
  std::ofstream(file_) << "[S]\nk=1\n";
  later_ = std::chrono::seconds(3);
  EXPECT_EQ(Value(), "1");
  std::ofstream(file_) << "[S]\nk=22\n";
  EXPECT_EQ(Value(), "22");
  std::ofstream(folder_ / "new") << "[S]\nk=33\n";
  fs::rename(folder_ / "new", file_);
  EXPECT_EQ(Value(), "33");
  EXPECT_EQ(cache_.ParseCount(), 3);
}

TEST_F(IniCacheTest, UpdatesAreSeenAndAMissingFileLoadsAsNothing) {
  EXPECT_EQ(cache_.Load(), nullptr);
  ASSERT_TRUE(cache_.Update([](IniFile& file) {
    file.Write("S", "k", "new");
    return Status();
  }));
  EXPECT_EQ(Value(), "new");
  fs::remove(file_);
  EXPECT_EQ(Value(), "<missing>");
}

TEST_F(IniCacheTest, AFailedEditWritesNothing) {
  const Status status = cache_.Update([](IniFile& file) {
    file.Write("S", "k", "lost");
    return Status::Error("refused");
  });
  EXPECT_EQ(status.error(), "refused");
  EXPECT_FALSE(fs::exists(file_));
}

}  // namespace
}  // namespace kv
