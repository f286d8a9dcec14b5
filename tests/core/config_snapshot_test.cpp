/*
 * Checks that a ConfigSnapshot answers server passwords and MAC allow-list queries exactly as the
 * ConfigStore does for the same file, over a grid of pools and addresses. Further cases show that
 * a snapshot keeps the content of the moment it was taken, even after later writes, and that
 * allow-list entries shaped like addresses match in either separator style and letter case.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ConfigStore.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The allow-list rule over ReadMacList's lines: no lines admit every MAC; otherwise the text
// after the first "=" of some line must equal the MAC.
bool AllowedByLines(const ConfigStore& store, const std::string& poolId, const std::string& mac) {
  std::vector<std::string> lines;
  store.ReadMacList(poolId, lines);
  // An empty list, whether the section is missing or has no entries, admits every MAC.
  if (lines.empty()) return true;
  for (const auto& line : lines) {
    const auto equals = line.find('=');
    // Only the first '=' splits, so "MAC_3=X=Y" yields "X=Y"; a line without '=' is compared
    // whole.
    if ((equals == std::string::npos ? line : line.substr(equals + 1)) == mac) return true;
  }
  return false;
}

class ConfigSnapshotTest : public ::testing::Test {
 protected:
  ProgramHome home{"kv-snapshot", ProgramHome::Cfg::kAbsent};
  // A reference into home: it is valid only because home is declared, and so built, first.
  ConfigStore& store_ = home.Config();
};

TEST_F(ConfigSnapshotTest, ReadsAsTheStoreReadsTheSameFile) {
  // Packs the tricky cases into one file: CRLF endings, padded keys and values, a repeated key, a
  // ';' comment, a line without '=', a value holding '=', an empty section, an empty key, a
  // repeated section, and a section name in lower case.
  home.WriteConfig(
      "[ServerPassword]\r\nP01 = secret \r\nP02=\r\n"
      "[mac-P01]\r\nMAC_1=AA-BB\r\nMAC_1=CC-DD\r\n; MAC_2=EE-FF\r\nnot a key\r\n  MAC_3 = X=Y \r\n"
      "[MAC-P02]\r\n"
      "[MAC-P03]\r\n=no key\r\n"
      "[MAC-P04]\r\nMAC_1=AA-BB\r\n[MAC-P04]\r\nMAC_1=CC-DD\r\n");
  const ConfigSnapshot snapshot = store_.Snapshot();
  // P05 has no section, "p01" differs from P01 only in case, and "" is an empty id; the test
  // demands only that both readers agree on them.
  const std::vector<std::string> pools = {"P01", "P02", "P03", "P04", "P05", "p01", ""};
  const std::vector<std::string> macs = {"AA-BB", "aa-bb", "CC-DD", "EE-FF", "X=Y", "X", "", "Y"};
  for (const auto& pool : pools) {
    SCOPED_TRACE("pool " + pool);
    // Both readers must agree on every pool, including the ones with no entry.
    EXPECT_EQ(snapshot.ServerPassword(pool), store_.ReadServerPassword(pool));
    for (const auto& mac : macs) {
      SCOPED_TRACE("mac " + mac);
      EXPECT_EQ(snapshot.IsMacAllowed(pool, mac), AllowedByLines(store_, pool, mac));
    }
  }
  // Spot checks of the rule itself, so that both readers cannot be wrong together.
  EXPECT_EQ(snapshot.ServerPassword("P01"), "secret");
  // The padded line "  MAC_3 = X=Y " is trimmed and split at its first '=', which leaves "X=Y"; it
  // also shows that the "[mac-P01]" section serves P01.
  EXPECT_TRUE(snapshot.IsMacAllowed("P01", "X=Y"));
  EXPECT_FALSE(snapshot.IsMacAllowed("P01", "CC-DD"));  // a repeated key counts once
  EXPECT_TRUE(snapshot.IsMacAllowed("P04", "AA-BB"));
  EXPECT_FALSE(snapshot.IsMacAllowed("P04", "CC-DD"));  // the first section of a name counts
}

TEST_F(ConfigSnapshotTest, KeepsTheContentOfItsMoment) {
  // Taken before any file exists, so it stands for a missing file.
  const ConfigSnapshot missing = store_.Snapshot();
  home.WriteConfig("[ServerPassword]\nP01=one\n[MAC-P01]\nMAC_1=AA-BB\n");
  const ConfigSnapshot first = store_.Snapshot();
  // Writing an empty list removes the section, so the later snapshot sees no list at all and
  // admits every MAC.
  ASSERT_TRUE(store_.WriteMacList("P01", {}));
  ASSERT_TRUE(store_.WriteServerPassword("P01", ""));
  const ConfigSnapshot second = store_.Snapshot();

  EXPECT_FALSE(missing.Exists());
  EXPECT_EQ(missing.ServerPassword("P01"), "");
  // With no file there is no list, so every MAC is admitted.
  EXPECT_TRUE(missing.IsMacAllowed("P01", "CC-DD"));
  EXPECT_EQ(first.ServerPassword("P01"), "one");
  EXPECT_FALSE(first.IsMacAllowed("P01", "CC-DD"));
  EXPECT_EQ(second.ServerPassword("P01"), "");
  EXPECT_TRUE(second.IsMacAllowed("P01", "CC-DD"));
}

TEST_F(ConfigSnapshotTest, AllowListEntriesCompareAsAddresses) {
  // One entry in colon form with lower-case hex, and one that is not an address at all.
  home.WriteConfig("[MAC-P01]\nMAC_1=02:00:00:00:00:0a\nMAC_2=PC-Lab\n");
  const ConfigSnapshot snapshot = store_.Snapshot();
  struct Case {
    const char* mac;
    bool allowed;
  };
  const Case cases[] = {
      {.mac = "02-00-00-00-00-0A", .allowed = true},
      {.mac = "02:00:00:00:00:0a", .allowed = true},
      {.mac = "02-00-00-00-00-0B", .allowed = false},
      {.mac = "PC-Lab", .allowed = true},
      {.mac = "PC-LAB", .allowed = false},  // no address: the exact text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mac);
    EXPECT_EQ(snapshot.IsMacAllowed("P01", c.mac), c.allowed);
  }
}

}  // namespace
}  // namespace kv
