#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/IniCache.h"
#include "support/TempFolder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class IniCacheTest : public ::testing::Test {
 protected:
  static fs::path MakeFolder() { return MakeTempFolder("kv-cache"); }
  ~IniCacheTest() override {
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }

  void Write(const std::string& bytes) const {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
  }
  // Rewrites the file in place (same inode) and gives it back its modification time, as a
  // rewrite within one time-stamp tick would leave it.
  void RewriteKeepingTime(const std::string& bytes) const {
    struct stat before {};
    ASSERT_EQ(::stat(file_.c_str(), &before), 0);
    std::fstream(file_, std::ios::in | std::ios::out | std::ios::binary) << bytes;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
  }
  void StampInTheFuture() const {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += 86400;  // a day ahead: the clock was set back since
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
  }
  std::string Value() const {
    const auto file = cache_.Load();
    return file ? file->ReadString("S", "k") : "<missing>";
  }

  fs::path folder_ = MakeFolder();
  fs::path file_ = folder_ / "cfg.ini";
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  IniCache cache_{file_, [this] { return now_; }};
};

TEST_F(IniCacheTest, AFileIsTrustedOnceReadAgainAfterTheSettleTimeWhateverItsTimeStamps) {
  struct Case {
    const char* name;
    bool future;
  };
  const Case cases[] = {
      {.name = "stamped now", .future = false},
      {.name = "stamped in the future", .future = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IniCache cache(file_, [this] { return now_; });
    Write("[S]\nk=1\n");
    if (c.future) StampInTheFuture();
    // Within the settle time every load reads the file, but the same bytes are parsed once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.Load()->ReadString("S", "k"), "1");
    EXPECT_EQ(cache.ReadCount(), 3);
    now_ += IniCache::kSettleTime;
    EXPECT_EQ(cache.Load()->ReadString("S", "k"), "1");  // the read that settles it
    for (int i = 0; i < 100; ++i) EXPECT_EQ(cache.Load()->ReadString("S", "k"), "1");
    EXPECT_EQ(cache.ReadCount(), 4);
    EXPECT_EQ(cache.ParseCount(), 1);
  }
}

TEST_F(IniCacheTest, ARecentRewriteOfTheSameSizeAndModificationTimeIsSeen) {
  // Identity, size and modification time stay; the change time may too, within one tick.
  Write("[S]\nk=1\n");
  EXPECT_EQ(Value(), "1");
  RewriteKeepingTime("[S]\nk=2\n");
  EXPECT_EQ(Value(), "2");
  now_ += 1s;
  RewriteKeepingTime("[S]\nk=3\n");
  EXPECT_EQ(Value(), "3");
}

TEST_F(IniCacheTest, ATrustedFileIsReadAgainWhenItsSizeOrIdentityChanges) {
  Write("[S]\nk=1\n");
  EXPECT_EQ(Value(), "1");
  now_ += IniCache::kSettleTime;
  EXPECT_EQ(Value(), "1");
  Write("[S]\nk=22\n");
  EXPECT_EQ(Value(), "22");
  std::ofstream(folder_ / "new") << "[S]\nk=33\n";
  fs::rename(folder_ / "new", file_);
  EXPECT_EQ(Value(), "33");
  EXPECT_EQ(cache_.ParseCount(), 3);
}

// Makes every descriptor of this process taken, for as long as it lives.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = 256;
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd = Open(); fd >= 0; fd = Open()) taken_.push_back(fd);
  }
  ~DescriptorsExhausted() {
    for (const int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  static int Open() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

  rlimit saved_{};
  std::vector<int> taken_;
};

TEST_F(IniCacheTest, AFileThatCannotBeReadNeverReplacesTheLastGoodContent) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;  // leaves the file unreadable
    bool forRootToo;
  };
  const Case cases[] = {
      {.name = "a folder in its place",
       .damage =
           [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
           },
       .forRootToo = true},
      {.name = "a pipe in its place",
       .damage =
           [](const fs::path& file) {
             fs::remove(file);
             ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
           },
       .forRootToo = true},
      {.name = "no permission",
       .damage = [](const fs::path& file) { fs::permissions(file, fs::perms::none); },
       .forRootToo = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.forRootToo && ::geteuid() == 0) continue;  // root reads it anyway
    Write("[S]\nk=good\n");
    EXPECT_EQ(Value(), "good");
    c.damage(file_);
    for (int i = 0; i < 2; ++i) {
      now_ += IniCache::kSettleTime;
      const IniCache::Loaded loaded = cache_.LoadChecked();
      ASSERT_NE(loaded.file, nullptr);
      EXPECT_EQ(loaded.file->ReadString("S", "k"), "good");
      EXPECT_EQ(loaded.status.code(), ErrorCode::kSettingsUnreadable);
      EXPECT_NE(loaded.status.error().find(file_.string()), std::string::npos);
    }
    // Readable again: the next load reads it.
    fs::remove_all(file_);
    Write("[S]\nk=next\n");
    EXPECT_EQ(Value(), "next");
    Write("[S]\nk=good\n");
  }
}

TEST_F(IniCacheTest, WithoutAFreeDescriptorTheLastGoodContentStays) {
  Write("[S]\nk=good\n");
  EXPECT_EQ(Value(), "good");
  Write("[S]\n");  // an edit the cache cannot read yet
  IniCache::Loaded loaded;
  {
    DescriptorsExhausted exhausted;
    loaded = cache_.LoadChecked();
  }
  ASSERT_NE(loaded.file, nullptr);
  EXPECT_EQ(loaded.file->ReadString("S", "k"), "good");
  EXPECT_EQ(loaded.status.code(), ErrorCode::kSettingsUnreadable);
  EXPECT_EQ(Value(), "");  // a later load tries again
}

TEST_F(IniCacheTest, AnUnreadableFileWithNothingGoodBeforeLoadsAsNothingButSaysSo) {
  fs::create_directory(file_);
  const IniCache::Loaded loaded = cache_.LoadChecked();
  EXPECT_EQ(loaded.file, nullptr);
  EXPECT_EQ(loaded.status.code(), ErrorCode::kSettingsUnreadable);
  // And it is never replaced by an update.
  const Status status = cache_.Update([](IniFile& file) {
    file.Write("S", "k", "lost");
    return Status();
  });
  EXPECT_FALSE(status);
  EXPECT_TRUE(fs::is_directory(file_));
}

TEST_F(IniCacheTest, UpdatesAreSeenAndAMissingFileLoadsAsNothing) {
  EXPECT_EQ(cache_.Load(), nullptr);
  EXPECT_TRUE(cache_.LoadChecked().status);
  ASSERT_TRUE(cache_.Update([](IniFile& file) {
    file.Write("S", "k", "new");
    return Status();
  }));
  EXPECT_EQ(Value(), "new");
  fs::remove(file_);
  EXPECT_EQ(Value(), "<missing>");
  EXPECT_TRUE(cache_.LoadChecked().status);
}

// Watched, a good load holds until a change is reported, whatever happens to the file meanwhile;
// a load that failed is never held.
TEST_F(IniCacheTest, AWatchedFileIsReadAgainOnlyAfterAReportedChange) {
  cache_.SetWatched(true);
  EXPECT_EQ(Value(), "<missing>");
  Write("[S]\nk=first\n");
  EXPECT_EQ(Value(), "<missing>");
  cache_.MarkChanged();
  EXPECT_EQ(Value(), "first");
  const long reads = cache_.ReadCount();
  Write("[S]\nk=second, longer\n");
  EXPECT_EQ(Value(), "first");
  EXPECT_EQ(cache_.ReadCount(), reads);
  cache_.MarkChanged();
  EXPECT_EQ(Value(), "second, longer");

  // Unreadable: every load tries again until one succeeds.
  fs::remove(file_);
  fs::create_directory(file_);
  cache_.MarkChanged();
  EXPECT_EQ(cache_.LoadChecked().status.code(), ErrorCode::kSettingsUnreadable);
  fs::remove(file_);
  Write("[S]\nk=third\n");
  EXPECT_EQ(Value(), "third");

  // The watch ended: every load looks at the file again.
  cache_.SetWatched(false);
  Write("[S]\nk=fourth, longer\n");
  EXPECT_EQ(Value(), "fourth, longer");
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
