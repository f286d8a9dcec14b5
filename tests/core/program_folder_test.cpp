#include <gtest/gtest.h>

#include <filesystem>

#include "core/ProgramFolder.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace kv
