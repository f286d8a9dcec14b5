/*
 * Exercises ConfigStore on a program folder of its own: what readers give when the file is
 * missing, empty or unreadable; the exact text writers produce and the lines they keep; how values
 * are parsed, including hex, padding and the millisecond refresh period; and how writes replace
 * the file through a temporary, keeping its mode and any symbolic link. The start-up reader's port
 * checks, error codes and warnings, fail-closed behaviour, and cleanup of temporaries left by
 * interrupted writes are checked too. Each test writes its own file through ProgramHome and reads
 * it back with ReadConfig.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/AtomicFile.h"
#include "core/ConfigStore.h"
#include "core/PasswordHash.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Gathers ReadServerParameter's four outputs and its result into one value, so that a whole
// reading compares with == and prints through PrintTo.
struct Parameters {
  int udp = 0;
  int tcp = 0;
  int refresh = 0;
  std::string address{};
  bool found = false;  // what ReadServerParameter returned
  bool operator==(const Parameters&) const = default;
};

void PrintTo(const Parameters& p, std::ostream* out) {
  *out << "{" << p.udp << ", " << p.tcp << ", " << p.refresh << ", \"" << p.address << "\", "
       << p.found << "}";
}

// A program folder of its own under /tmp, without cfg/ at first, removed after the test.
class ConfigStoreTest : public ::testing::Test {
 protected:
  // The presets go in as the outputs' starting values: without a file they come back unchanged,
  // while an existing file overwrites all four, with 0 or "" for keys it lacks (the "empty file"
  // case turns -9 into 0).
  Parameters ReadParameters(Parameters presets) const {
    presets.found =
        store_.ReadServerParameter(presets.udp, presets.tcp, presets.refresh, presets.address);
    return presets;
  }
  std::vector<std::string> MacList(std::string_view poolId) const {
    // Seeded with "stale" to show that ReadMacList clears the vector and does not append to it.
    std::vector<std::string> lines = {"stale"};
    store_.ReadMacList(poolId, lines);
    return lines;
  }

  ProgramHome home{"kv-config", ProgramHome::Cfg::kAbsent};
  // References into home, valid because home is declared and so built before them.
  const fs::path& home_ = home.Path();
  ConfigStore& store_ = home.Config();
};

TEST_F(ConfigStoreTest, WithoutTheFileReadersGiveDefaultsAndCreateNothing) {
  const Parameters presets{.udp = 5000, .tcp = 6000, .refresh = 1, .address = "preset"};
  EXPECT_EQ(ReadParameters(presets), presets);
  EXPECT_EQ(store_.ReadServerCaption("01"), "");
  EXPECT_EQ(store_.ReadServerPassword("01"), "");
  EXPECT_TRUE(MacList("01").empty());
  // Reading must not create cfg/ as a side effect.
  EXPECT_FALSE(fs::exists(home_ / "cfg"));
}

TEST_F(ConfigStoreTest, WritesParametersInOrderAndReadsThemUnderOtherSpellings) {
  // Raw bytes in the file's legacy encoding, stored and read back unchanged with no conversion.
  const std::string caption = "\xD2\xBB\xBA\xC5\xB3\xD8";  // GBK text
  // The refresh period is given in minutes and stored in milliseconds: 3 minutes becomes
  // RefreshTime=180000.
  ASSERT_TRUE(store_.WriteServerParameter("5001", "6001", 3, "192.168.1.9", "01", caption));
  // A new file has its sections in the order ServerParameter, ServerCaption, ServerIP, with CRLF
  // endings and a blank line between sections.
  EXPECT_EQ(home.ReadConfig(),
            "[ServerParameter]\r\nUdpPort=5001\r\nTCPPort=6001\r\nRefreshTime=180000\r\n\r\n"
            "[ServerCaption]\r\n01=" +
                caption + "\r\n\r\n[ServerIP]\r\nAddress=192.168.1.9\r\n");
  // Reading converts 180000 ms back to 3 minutes and reports found.
  EXPECT_EQ(ReadParameters({}),
            (Parameters{
                .udp = 5001, .tcp = 6001, .refresh = 3, .address = "192.168.1.9", .found = true}));
  EXPECT_EQ(store_.ReadServerCaption("01"), caption);
}

TEST_F(ConfigStoreTest, ReadsParametersOfAnExistingFile) {
  struct Case {
    const char* name;
    std::string file;
    Parameters expected;
  };
  const Case cases[] = {
      {.name = "90000 ms is one minute, hex port, outer blanks dropped",
       .file = "[serverparameter]\nudpport=0x1388\nTcpPort= 6000 \nrefreshtime=90000\n"
               "[SERVERIP]\nADDRESS=  10.0.0.2  \n",
       .expected = {.udp = 5000, .tcp = 6000, .refresh = 1, .address = "10.0.0.2", .found = true}},
      {.name = "59999 ms is no minute, not an integer is 0",
       .file = "[ServerParameter]\nUdpPort=12abc\nRefreshTime=59999\n",
       .expected = {.found = true}},
      {.name = "negative periods divide toward zero",
       .file = "[ServerParameter]\nRefreshTime=-90000\n",
       .expected = {.refresh = -1, .found = true}},
      {.name = "empty file", .file = "", .expected = {.found = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home.WriteConfig(c.file);
    // Presets of -9 show that an existing file overwrites every output, even for absent keys.
    const Parameters presets{.udp = -9, .tcp = -9, .refresh = -9, .address = "preset"};
    EXPECT_EQ(ReadParameters(presets), c.expected);
  }
}

TEST_F(ConfigStoreTest, ReadsTheMacListAsKeyAndValueInFileOrder) {
  // Entries come back as key=value in file order: MAC_3 before MAC_1, with "a=b=c" kept whole.
  home.WriteConfig("[MAC-01]\r\nMAC_3=00-11-22-33-44-55\r\nMAC_1=a=b=c\r\n[MAC-02]\r\n");
  EXPECT_EQ(MacList("01"), (std::vector<std::string>{"MAC_3=00-11-22-33-44-55", "MAC_1=a=b=c"}));
  // A section with no entries and a missing section both give an empty list.
  EXPECT_TRUE(MacList("02").empty());
  EXPECT_TRUE(MacList("03").empty());
}

TEST_F(ConfigStoreTest, WritersKeepLinesTheyDoNotOwn) {
  const std::string before =
      "; written by hand\n[ServerPassword]\n02 = old\n\n[Custom]\nAnything = goes\n"
      "[MAC-01]\nMAC_1=AA\nMAC_2=BB\n\n[ServerCaption]\n01=Caption\n";
  home.WriteConfig(before);
  // Only the value changes: the key keeps its own spelling, so "02 = old" becomes "02 =".
  ASSERT_TRUE(store_.WriteServerPassword("02", ""));
  // The empty middle entry is skipped but still uses up its number, so the entries become MAC_1
  // and MAC_3.
  ASSERT_TRUE(store_.WriteMacList("01", {"CC", "", "DD"}));
  // The old MAC-01 section goes together with the blank line after it; the new section is appended
  // at the end after a blank line, and the file keeps its LF endings.
  EXPECT_EQ(home.ReadConfig(),
            "; written by hand\n[ServerPassword]\n02 =\n\n[Custom]\nAnything = goes\n"
            "[ServerCaption]\n01=Caption\n\n[MAC-01]\nMAC_1=CC\nMAC_3=DD\n");
  EXPECT_EQ(MacList("01"), (std::vector<std::string>{"MAC_1=CC", "MAC_3=DD"}));
}

TEST_F(ConfigStoreTest, AnEmptyMacListRemovesTheSection) {
  home.WriteConfig("[MAC-01]\r\nMAC_1=AA\r\n[MAC-02]\r\nMAC_1=BB\r\n");
  // A list of nothing but empty entries counts as empty and removes the section, leaving no blank
  // line in its place.
  ASSERT_TRUE(store_.WriteMacList("01", {"", ""}));
  EXPECT_EQ(home.ReadConfig(), "[MAC-02]\r\nMAC_1=BB\r\n");
}

TEST_F(ConfigStoreTest, ThePasswordIsStoredAsAHash) {
  ASSERT_TRUE(store_.WriteServerPassword("01", "s3cret"));
  // The reader returns the stored hash, not the plain password.
  const std::string stored = store_.ReadServerPassword("01");
  EXPECT_TRUE(IsPasswordHash(stored));
  EXPECT_THAT(home.ReadConfig(), ::testing::Not(HasSubstr("s3cret")));
  EXPECT_TRUE(VerifyPassword(stored, "s3cret"));
  // Verification is case-sensitive.
  EXPECT_FALSE(VerifyPassword(stored, "S3cret"));
}

TEST_F(ConfigStoreTest, RefusesATextWithALineBreakAndWritesNothing) {
  home.WriteConfig("[ServerParameter]\r\nUdpPort=1\r\n");
  // A caption with a line break would split into two lines of the file, so the whole write is
  // refused.
  const Status status = store_.WriteServerParameter("2", "3", 1, "", "01", "two\r\nlines");
  EXPECT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr("Unable to write to " + home.ConfigFile().string()));
  // Nothing is written, not even the other valid values.
  EXPECT_EQ(home.ReadConfig(), "[ServerParameter]\r\nUdpPort=1\r\n");
}

TEST_F(ConfigStoreTest, AFolderThatCannotBeCreatedIsAnError) {
  // A regular file where the program folder should be: no user, root included, can create
  // a folder below it.
  std::ofstream(home_ / "plain") << "x";
  // Points the store at a regular file as its program folder, so creating cfg/ below it must fail.
  ConfigStore store(home_ / "plain");
  const Status status = store.WriteMacList("01", {"AA"});
  EXPECT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr("Unable to create folder"));
}

TEST_F(ConfigStoreTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const std::string before = "[MAC-01]\r\nMAC_1=AA\r\n";
  home.WriteConfig(before);
  // The file-size limit binds root as well: the temporary file cannot take the new content.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that going past the limit makes the write fail instead of killing the
  // test process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // 64 bytes is far less than 20 entries of a 17-character address need.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status status =
      store_.WriteMacList("01", std::vector<std::string>(20, "00-11-22-33-44-55"));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr("Unable to write to " + home.ConfigFile().string()));
  EXPECT_EQ(home.ReadConfig(), before);
  // Exactly one entry left in cfg/: the old file remains and the failed temporary is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "cfg"), fs::directory_iterator()), 1);
  EXPECT_EQ(MacList("01"), std::vector<std::string>{"MAC_1=AA"});
}

TEST_F(ConfigStoreTest, ASymbolicLinkKeepsPointingToTheRewrittenFile) {
  home.WriteConfig("");
  // Makes cfg.ini a symbolic link to a file beside cfg/.
  fs::rename(home.ConfigFile(), home_ / "real.ini");
  fs::create_symlink(home_ / "real.ini", home.ConfigFile());
  ASSERT_TRUE(store_.WriteServerPassword("01", ""));
  EXPECT_TRUE(fs::is_symlink(home.ConfigFile()));
  // The write went through to the link's target, since reading through the link shows the new
  // content; a new empty file starts with CRLF endings.
  EXPECT_EQ(home.ReadConfig(), "[ServerPassword]\r\n01=\r\n");
}

TEST_F(ConfigStoreTest, EachReadSeesAnExternalRewriteAtOnce) {
  home.WriteConfig("[ServerPassword]\r\n01=aaaa\r\n[MAC-01]\r\nMAC_1=AA\r\n");
  EXPECT_EQ(store_.ReadServerPassword("01"), "aaaa");
  EXPECT_EQ(MacList("01"), std::vector<std::string>{"MAC_1=AA"});
  // Same size, same moment, in place (same inode).
  {
    // Opened for reading and writing, so it is overwritten in place without truncation; the new
    // text has the same length, so size, inode and possibly timestamp stay the same.
    std::fstream file(home.ConfigFile(), std::ios::in | std::ios::out | std::ios::binary);
    file << "[ServerPassword]\r\n01=bbbb\r\n[MAC-01]\r\nMAC_1=BB\r\n";
  }
  // The store still sees the new content, so it must not cache the file by size, inode or time.
  EXPECT_EQ(store_.ReadServerPassword("01"), "bbbb");
  EXPECT_EQ(MacList("01"), std::vector<std::string>{"MAC_1=BB"});
  fs::remove(home.ConfigFile());
  // A removed file reads as no value, unlike a file that becomes unreadable (see below).
  EXPECT_EQ(store_.ReadServerPassword("01"), "");
}

TEST_F(ConfigStoreTest, TheStartUpTakesPortsThatArePortsAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::string file;
    ErrorCode code;
    std::optional<int> udp;
    std::optional<int> tcp;
    const char* errorPart;
  };
  const Case cases[] = {
      {.name = "both given",
       .file = "[ServerParameter]\nUdpPort=5000\nTCPPort=6000\n",
       .code = ErrorCode::kNone,
       .udp = 5000,
       .tcp = 6000,
       .errorPart = ""},
      {.name = "missing and empty are not given",
       .file = "[ServerParameter]\nTCPPort=\n",
       .code = ErrorCode::kNone,
       .udp = std::nullopt,
       .tcp = std::nullopt,
       .errorPart = ""},
      {.name = "0 and hexadecimal",
       .file = "[ServerParameter]\nUdpPort=0\nTCPPort=0xFFFF\n",
       .code = ErrorCode::kNone,
       .udp = 0,
       .tcp = 65535,
       .errorPart = ""},
      {.name = "UDP above 65535",
       .file = "[ServerParameter]\nUdpPort=70000\n",
       .code = ErrorCode::kBadSetting,
       .udp = std::nullopt,
       .tcp = std::nullopt,
       .errorPart = "UdpPort=70000 in "},
      {.name = "UDP negative",
       .file = "[ServerParameter]\nUdpPort=-1\n",
       .code = ErrorCode::kBadSetting,
       .udp = std::nullopt,
       .tcp = std::nullopt,
       .errorPart = "UdpPort=-1 in "},
      {.name = "UDP with letters",
       .file = "[ServerParameter]\nUdpPort=5000abc\n",
       .code = ErrorCode::kBadSetting,
       .udp = std::nullopt,
       .tcp = std::nullopt,
       .errorPart = "UdpPort=5000abc in "},
      {.name = "TCP beyond any integer",
       .file = "[ServerParameter]\nTCPPort=99999999999\n",
       .code = ErrorCode::kBadSetting,
       .udp = std::nullopt,
       .tcp = std::nullopt,
       .errorPart = "TCPPort=99999999999 in "},
      {.name = "TCP negative",
       .file = "[ServerParameter]\ntcpport=-5\n",
       .code = ErrorCode::kBadSetting,
       .udp = std::nullopt,
       .tcp = std::nullopt,
       .errorPart = "TCPPort=-5 in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home.WriteConfig(c.file);
    StartupParameters parameters;
    std::vector<std::string> warnings;
    const Status status = store_.ReadStartupParameters(parameters, warnings);
    EXPECT_EQ(status.code(), c.code) << status.error();
    // None of these files holds a non-ASCII byte or a refresh period under a minute, so no case
    // warns.
    EXPECT_TRUE(warnings.empty());
    if (status) {
      // Missing and empty ports come back as nullopt, not as 0.
      EXPECT_EQ(parameters.udpPort, c.udp);
      EXPECT_EQ(parameters.tcpPort, c.tcp);
    } else {
      EXPECT_THAT(status.error(), HasSubstr(c.errorPart));
      EXPECT_THAT(status.error(), HasSubstr(home.ConfigFile().string()));
    }
  }
}

TEST_F(ConfigStoreTest, TheStartUpTellsAMissingFileFromAnUnreadableOne) {
  StartupParameters parameters{.udpPort = 1, .tcpPort = 2, .refreshMinutes = 3, .address = "a"};
  std::vector<std::string> warnings;
  // A missing file is reported as kNoSettings and leaves the outputs untouched.
  EXPECT_EQ(store_.ReadStartupParameters(parameters, warnings).code(), ErrorCode::kNoSettings);
  EXPECT_EQ(parameters.udpPort, 1);
  // A folder in the file's place cannot be read, by root either.
  fs::create_directories(home.ConfigFile());
  const Status status = store_.ReadStartupParameters(parameters, warnings);
  EXPECT_EQ(status.code(), ErrorCode::kSettingsUnreadable);
  EXPECT_THAT(status.error(), HasSubstr(home.ConfigFile().string()));
  EXPECT_THAT(status.error(), HasSubstr("not a regular file"));
}

TEST_F(ConfigStoreTest, TheStartUpWarnsOfAFileSavedAsUtf8) {
  struct Case {
    const char* name;
    std::string file;
    bool warned;
  };
  const Case cases[] = {
      {.name = "GBK caption", .file = "[ServerCaption]\nP02=\xC9\xF3\xBC\xC6\n", .warned = false},
      {.name = "ASCII only", .file = "[ServerParameter]\nUdpPort=5000\n", .warned = false},
      {.name = "UTF-8 caption",
       .file = "[ServerCaption]\nP02=\xE5\xAE\xA1\xE8\xAE\xA1\n",
       .warned = true},
      {.name = "UTF-8 byte-order mark",
       .file = "\xEF\xBB\xBF[ServerParameter]\nUdpPort=5000\n",
       .warned = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home.WriteConfig(c.file);
    StartupParameters parameters;
    std::vector<std::string> warnings;
    ASSERT_TRUE(store_.ReadStartupParameters(parameters, warnings));
    // Each warned case gives exactly one warning, which names the file.
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_THAT(warnings[0], HasSubstr(home.ConfigFile().string()));
    }
  }
}

// The refresh period is counted in whole minutes: a value under 60000 ms is a period of 0, and
// no scan runs. It is served as read (the period stays 0), with a warning naming the value.
TEST_F(ConfigStoreTest, TheStartUpWarnsOfARefreshTimeUnderAMinute) {
  const struct {
    const char* name;
    const char* value;  // null: no RefreshTime line
    int minutes;
    bool warned;
  } cases[] = {
      {.name = "half a minute", .value = "30000", .minutes = 0, .warned = true},
      {.name = "zero", .value = "0", .minutes = 0, .warned = true},
      {.name = "no number", .value = "fast", .minutes = 0, .warned = true},
      {.name = "one minute", .value = "60000", .minutes = 1, .warned = false},
      {.name = "ninety seconds", .value = "90000", .minutes = 1, .warned = false},
      {.name = "not given", .value = nullptr, .minutes = 0, .warned = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // UdpPort is always present so that only the RefreshTime line differs; a null value leaves
    // that line out entirely.
    home.WriteConfig(std::string("[ServerParameter]\nUdpPort=5000\n") +
                     (c.value ? std::string("RefreshTime=") + c.value + "\n" : ""));
    StartupParameters parameters;
    std::vector<std::string> warnings;
    ASSERT_TRUE(store_.ReadStartupParameters(parameters, warnings));
    // "fast" is no number and reads as 0 minutes, which warns just like "0"; a missing line also
    // gives 0 but no warning.
    EXPECT_EQ(parameters.refreshMinutes, c.minutes);
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
    if (c.warned) {
      EXPECT_THAT(warnings[0], HasSubstr(std::string("RefreshTime=") + c.value + " in " +
                                         home.ConfigFile().string() + " is under a minute"));
    }
  }
}

TEST_F(ConfigStoreTest, WhileTheFileCannotBeReadPasswordsAndMacListsFailClosed) {
  home.WriteConfig("[ServerPassword]\n01=pw\n[MAC-01]\nMAC_1=AA-BB-CC-DD-EE-FF\n");
  EXPECT_EQ(store_.ReadServerPassword("01"), "pw");
  // Replaces the file with a directory, so it exists but can no longer be read.
  fs::remove(home.ConfigFile());
  fs::create_directory(home.ConfigFile());
  // A store that read the file before keeps what it read.
  EXPECT_EQ(store_.ReadServerPassword("01"), "pw");
  EXPECT_EQ(MacList("01"), std::vector<std::string>{"MAC_1=AA-BB-CC-DD-EE-FF"});
  // One that never read it lets nobody in.
  const ConfigStore fresh(home_);
  const ConfigSnapshot snapshot = fresh.Snapshot();
  // Exists is true because something stands at the path, while FailsClosed marks that it could not
  // be read.
  EXPECT_TRUE(snapshot.Exists());
  EXPECT_TRUE(snapshot.FailsClosed());
  EXPECT_FALSE(VerifyPassword(snapshot.ServerPassword("02"), ""));
  // The password of a fail-closed snapshot verifies neither against the empty password nor against
  // its own text.
  EXPECT_FALSE(
      VerifyPassword(snapshot.ServerPassword("02"), std::string(snapshot.ServerPassword("02"))));
  EXPECT_FALSE(snapshot.IsMacAllowed("02", "AA-BB-CC-DD-EE-FF"));
}

// A write keeps the file's mode (and, as far as it may, its owner and group: see the end-to-end
// tests, which run as root); a new file is for its owner and group only.
TEST_F(ConfigStoreTest, KeepsTheModeOfTheFileAndMakesANewOneForOwnerAndGroup) {
  home.WriteConfig("[ServerCaption]\n01=x\n");
  // Owner read and write plus group read; it is also the mode expected for a newly created file at
  // the end of the test.
  const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  for (const fs::perms mode :
       {kept, kept | fs::perms::group_write, fs::perms::owner_read | fs::perms::owner_write}) {
    // Each mode is set before a write and must survive that write's replacement of the file.
    fs::permissions(home.ConfigFile(), mode);
    ASSERT_TRUE(store_.WriteServerPassword("01", ""));
    EXPECT_EQ(fs::status(home.ConfigFile()).permissions(), mode);
  }
  struct stat before {};
  ASSERT_EQ(::stat(home.ConfigFile().c_str(), &before), 0);
  ASSERT_TRUE(store_.WriteMacList("01", {"AA-BB-CC-DD-EE-FF"}));
  struct stat after {};
  ASSERT_EQ(::stat(home.ConfigFile().c_str(), &after), 0);
  // Owner and group survive the replacement too.
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  fs::remove(home.ConfigFile());
  ASSERT_TRUE(store_.WriteServerPassword("01", ""));
  // After removal the write creates a new file, and it gets owner read and write plus group read.
  EXPECT_EQ(fs::status(home.ConfigFile()).permissions(), kept);
}

TEST_F(ConfigStoreTest, RemovesOnlyTheTemporariesOfItsOwnWrites) {
  home.WriteConfig("[ServerCaption]\n01=x\n");
  // What counts as a temporary of this store: the file name, ".kvtmp." and exactly six letters or
  // digits.
  const std::vector<std::string> ours = {"cfg.ini.kvtmp.Ab12Z9", "cfg.ini.kvtmp.zzzzzz"};
  const std::vector<std::string> others = {
      "cfg.ini.bak",           "cfg.ini.backup",          "cfg.ini.kvtmp.Ab12Z",
      "cfg.ini.kvtmp.Ab12Z9x", "pools.json.kvtmp.Ab12Z9", "cfg.ini.kvtmp.Ab-2Z9"};
  for (const auto& name : ours) std::ofstream(home_ / "cfg" / name) << "x";
  for (const auto& name : others) std::ofstream(home_ / "cfg" / name) << "x";
  // Returns how many it removed.
  EXPECT_EQ(store_.RemoveLeftTemporaries(), 2);
  for (const auto& name : ours) EXPECT_FALSE(fs::exists(home_ / "cfg" / name)) << name;
  for (const auto& name : others) EXPECT_TRUE(fs::exists(home_ / "cfg" / name)) << name;
  EXPECT_TRUE(fs::exists(home.ConfigFile()));
}

TEST_F(ConfigStoreTest, AnInterruptedWriteLeavesATemporaryThatTheNextStartRemoves) {
  home.WriteConfig("[ServerCaption]\n01=x\n");
  // A write killed before its rename: the file-size limit kills the writing child in the
  // middle of its temporary.
  const pid_t child = ::fork();
  if (child == 0) {
    // No core dump from the killed child.
    const rlimit noCore{.rlim_cur = 0, .rlim_max = 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // 8 bytes, against the 4096 the child tries to write, so it is killed in the middle of the
    // temporary and never reaches the rename.
    const rlimit small{.rlim_cur = 8, .rlim_max = RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::signal(SIGXFSZ, SIG_DFL);
    (void)ReplaceFileAtomically(home_ / "cfg" / "cfg.ini", std::string(4096, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must have died by a signal, not by reaching _exit.
  ASSERT_TRUE(WIFSIGNALED(status));
  // Two entries: the untouched cfg.ini and the half-written temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "cfg"), fs::directory_iterator()), 2);
  EXPECT_EQ(store_.RemoveLeftTemporaries(), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "cfg"), fs::directory_iterator()), 1);
  // The interrupted write never touched cfg.ini.
  EXPECT_EQ(home.ReadConfig(), "[ServerCaption]\n01=x\n");
}

TEST_F(ConfigStoreTest, SavesTheMacListOfAPoolWhoseIdEndsInTheByte5D) {
  // In each id the 0x5D byte (']' in ASCII) follows a byte of 0x80 or above; the write and read
  // back must still find the section whose name ends in that byte.
  for (const std::string id : {"\x9B\x5D", "P\x91\x5D", "\x93\x5D\x8F\x5D\x89\x5D"}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(store_.WriteMacList(id, {"AA-BB-CC-DD-EE-FF"}));
    EXPECT_EQ(MacList(id), std::vector<std::string>{"MAC_1=AA-BB-CC-DD-EE-FF"});
  }
  // Here ']' follows an ASCII letter, and the write is refused.
  EXPECT_FALSE(store_.WriteMacList("P]", {"AA-BB-CC-DD-EE-FF"}));
}

}  // namespace
}  // namespace kv
