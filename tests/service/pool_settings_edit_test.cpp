// A pool's password, MAC allow-list and caption as kvserverctl and the web page edit them: each
// edit checked as the settings dialog checks it, written to cfg.ini, and said in a few words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PasswordHash.h"
#include "core/TextCodec.h"
#include "service/PoolSettingsEdit.h"
#include "support/PoolBuilder.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

using Kind = PoolSettingsChange::Kind;

// The fixture sets up two pools, P01 with QD and P02 with SA, and a cfg.ini whose [MAC-P01]
// section already lists one entry that is no address and one lower-case colon address. edit_ works
// on the same inventory and configuration that the assertions read back.
class PoolSettingsEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AddPool(pools_, "P01", {"QD"});
    AddPool(pools_, "P02", {"SA"});
    // The list has a gap at MAC_2. The final check, which finds the one remaining address stored
    // as MAC_1, shows the list is numbered from 1 again when written.
    home_.WriteConfig("[MAC-P01]\nMAC_1=PC-LAB-1\nMAC_3=aa:bb:cc:dd:ee:01\n");
  }

  // Declared before edit_ so that its configuration exists when edit_ is built from
  // home_.Config(); members are built in declaration order.
  ProgramHome home_{"kv-pool-settings"};
  PoolInventory pools_;
  PoolSettingsEdit edit_{pools_, home_.Config()};
};

// The cases share state and run in order: each MAC case starts from the list the one before left,
// so reordering them changes the expected lists.
TEST_F(PoolSettingsEditTest, EditsAreCheckedStoredAndSaid) {
  struct Case {
    const char* name;
    PoolSettingsChange change;
    ErrorCode error = ErrorCode::kNone;
    std::string done = {};
    std::vector<std::string> macs = {};  // of the pool after the edit (when it succeeds)
  };
  // "AABBCCDDEE01" and the stored "aa:bb:cc:dd:ee:01" both normalise to AA-BB-CC-DD-EE-01, so the
  // add reports "already listed" and adds nothing. A remove by address names the entry as it was
  // stored. "PC-LAB-2" is refused as no address, yet "pc-lab-1" removes PC-LAB-1 by its text,
  // whatever the case.
  const Case cases[] = {
      {.name = "add, normalised, at the end",
       .change = {.kind = Kind::kMacAdd, .poolId = "p01", .value = " 00:1a:2b:3c:4d:5e "},
       .done = "mac add 00-1A-2B-3C-4D-5E",
       .macs = {"PC-LAB-1", "aa:bb:cc:dd:ee:01", "00-1A-2B-3C-4D-5E"}},
      {.name = "add one listed in another form",
       .change = {.kind = Kind::kMacAdd, .poolId = "P01", .value = "AABBCCDDEE01"},
       .done = "mac add AA-BB-CC-DD-EE-01 (already listed)",
       .macs = {"PC-LAB-1", "aa:bb:cc:dd:ee:01", "00-1A-2B-3C-4D-5E"}},
      {.name = "add no address",
       .change = {.kind = Kind::kMacAdd, .poolId = "P01", .value = "PC-LAB-2"},
       .error = ErrorCode::kUsage},
      {.name = "remove by address, as listed",
       .change = {.kind = Kind::kMacRemove, .poolId = "P01", .value = "AA-BB-CC-DD-EE-01"},
       .done = "mac remove aa:bb:cc:dd:ee:01",
       .macs = {"PC-LAB-1", "00-1A-2B-3C-4D-5E"}},
      {.name = "remove an entry that is no address, by its text",
       .change = {.kind = Kind::kMacRemove, .poolId = "P01", .value = "pc-lab-1"},
       .done = "mac remove PC-LAB-1",
       .macs = {"00-1A-2B-3C-4D-5E"}},
      {.name = "remove one not listed",
       .change = {.kind = Kind::kMacRemove, .poolId = "P01", .value = "AA-BB-CC-DD-EE-09"},
       .error = ErrorCode::kNotFound},
      {.name = "unknown pool",
       .change = {.kind = Kind::kCaption, .poolId = "P09", .value = "x"},
       .error = ErrorCode::kNotFound},
      {.name = "password",
       .change = {.kind = Kind::kPassword, .poolId = "P02", .value = " secret "},
       .done = "password set"},
      {.name = "caption, trimmed",
       .change = {.kind = Kind::kCaption, .poolId = "P02", .value = Utf8ToGbk(" 审计 中心 ")},
       .done = "caption \"审计 中心\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolSettings after;
    std::string done;
    const Status status = edit_.Apply(c.change, after, done);
    EXPECT_EQ(status.code(), c.error) << status.error();
    // After a failed edit, neither done nor after is checked; only the error code is.
    if (!status) continue;
    EXPECT_EQ(done, c.done);
    // The MAC list is compared only for P01 edits; "p01" finds P01 as well, so both spellings
    // count.
    if (c.change.poolId == "P01" || c.change.poolId == "p01") {
      EXPECT_EQ(after.macs, c.macs);
    }
  }

  // What the file holds, and what is in force.
  PoolSettings p02;
  ASSERT_TRUE(edit_.Read("P02", p02));
  EXPECT_TRUE(p02.hasPassword);
  // Verified against "secret", not " secret ": the password was trimmed before it was stored, and
  // it is stored in a form that must be verified rather than compared.
  EXPECT_TRUE(VerifyPassword(home_.Config().ReadServerPassword("P02"), "secret"));
  EXPECT_EQ(home_.Config().ReadServerCaption("P02"), Utf8ToGbk("审计 中心"));
  // The caption is written to cfg.ini and also set on the running pool record.
  EXPECT_EQ(pools_.FindPool("P02")->Caption, Utf8ToGbk("审计 中心"));
  std::vector<std::string> lines;
  home_.Config().ReadMacList("P01", lines);
  EXPECT_EQ(lines, std::vector<std::string>{"MAC_1=00-1A-2B-3C-4D-5E"});
}

// A password of only spaces counts as empty and removes the stored one. An empty caption clears
// cfg.ini's entry but leaves the running pool's caption as it was.
TEST_F(PoolSettingsEditTest, AnEmptyPasswordOrCaptionRemovesTheStoredOne) {
  PoolSettings after;
  std::string done;
  ASSERT_TRUE(edit_.Apply({.kind = Kind::kPassword, .poolId = "P01", .value = "pw"}, after, done));
  ASSERT_TRUE(edit_.Apply({.kind = Kind::kPassword, .poolId = "P01", .value = "  "}, after, done));
  EXPECT_EQ(done, "password removed");
  EXPECT_FALSE(after.hasPassword);
  const std::string before = pools_.FindPool("P01")->Caption;
  ASSERT_TRUE(edit_.Apply({.kind = Kind::kCaption, .poolId = "P01", .value = ""}, after, done));
  EXPECT_EQ(done, "caption removed (the default caption from the next start)");
  EXPECT_EQ(home_.Config().ReadServerCaption("P01"), "");
  EXPECT_EQ(after.caption, before) << "in force until the next start";
  // Removing a password or a caption removes no pool: both are still read.
  EXPECT_EQ(edit_.ReadAll().size(), 2u);
}

}  // namespace
}  // namespace kv
