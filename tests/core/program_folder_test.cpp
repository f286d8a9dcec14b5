/*
 * Tests where the program keeps its files. DefaultHomeFor maps /usr/bin, /usr/sbin and
 * /usr/local/bin to /var/lib/kvserver and keeps any other executable folder as the home. The path
 * helpers put every file under the home's cfg folder, and SettingsNamedPath resolves names from
 * that folder. CreateStateFolders makes missing folders with mode 0750 and leaves existing ones
 * alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/ProgramFolder.h"
#include "support/TempFolder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The folder is matched as given, without normalising. "/usr/bin/../../opt/kv" stays its own home,
// and "/usrlocal/bin" shows that sharing a text prefix with /usr/local is not enough.
TEST(DefaultHome, InstalledProgramsUseTheStateFolderOthersTheirOwnFolder) {
  struct Case {
    const char* executableFolder;
    const char* home;
  };
  const Case cases[] = {
      {.executableFolder = "/usr/sbin", .home = "/var/lib/kvserver"},
      {.executableFolder = "/usr/bin", .home = "/var/lib/kvserver"},
      {.executableFolder = "/usr/local/bin", .home = "/var/lib/kvserver"},
      {.executableFolder = "/usr/bin/../../opt/kv", .home = "/usr/bin/../../opt/kv"},
      {.executableFolder = "/usrlocal/bin", .home = "/usrlocal/bin"},
      {.executableFolder = "/opt/kvserver/bin", .home = "/opt/kvserver/bin"},
      {.executableFolder = "build/bin", .home = "build/bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executableFolder);
    EXPECT_EQ(DefaultHomeFor(c.executableFolder), fs::path(c.home));
  }
}

TEST(ProgramFolder, EveryFileOfTheHomeIsInItsSettingsFolder) {
  const fs::path home = "/srv/kv";
  EXPECT_EQ(SettingsFolder(home), fs::path("/srv/kv/cfg"));
  EXPECT_EQ(SettingsFilePath(home), fs::path("/srv/kv/cfg/cfg.ini"));
  EXPECT_EQ(PoolFilePath(home), fs::path("/srv/kv/cfg/pools.json"));
  EXPECT_EQ(ControlSocketPath(home), fs::path("/srv/kv/cfg/kvserver.sock"));
  EXPECT_EQ(HistoryDatabasePath(home), fs::path("/srv/kv/cfg/history.sqlite"));
}

TEST(ProgramFolder, NamesInTheSettingsAreTakenFromTheSettingsFolder) {
  struct Case {
    const char* name;
    const char* path;
  };
  // Relative names, including ones with "..", are joined to home/cfg without normalising, and
  // absolute names are kept as they are. An empty name gives an empty path rather than the
  // settings folder.
  const Case cases[] = {
      {.name = "web.pem", .path = "/srv/kv/cfg/web.pem"},
      {.name = "tls/web.pem", .path = "/srv/kv/cfg/tls/web.pem"},
      {.name = "../web.pem", .path = "/srv/kv/cfg/../web.pem"},
      {.name = "/etc/ssl/web.pem", .path = "/etc/ssl/web.pem"},
      {.name = "", .path = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SettingsNamedPath("/srv/kv", c.name), fs::path(c.path));
  }
}

// The service's folders are for its user and its group, whatever the umask; folders that exist
// keep their mode.
TEST(ProgramFolder, StateFoldersAreMadeForTheOwnerAndTheGroup) {
  const TempFolder temp("kvfolders");
  const fs::path existing = temp.Path() / "home";
  fs::create_directory(existing);
  fs::permissions(existing, fs::perms(0755));
  // With the mask set to 0, any 0750 seen below comes from CreateStateFolders itself and not from
  // the test process's umask. The old mask is restored right after the call.
  const mode_t umask = ::umask(0);
  const std::error_code made = CreateStateFolders(existing / "cfg" / "deeper");
  ::umask(umask);
  ASSERT_FALSE(made) << made.message();
  // The existing home keeps 0755 even though it lies on the created path.
  EXPECT_EQ(fs::status(existing).permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(existing / "cfg").permissions(), fs::perms(0750));
  EXPECT_EQ(fs::status(existing / "cfg" / "deeper").permissions(), fs::perms(0750));
  // A second call on folders that already exist returns no error.
  EXPECT_FALSE(CreateStateFolders(existing / "cfg"));
}

}  // namespace
}  // namespace kv
