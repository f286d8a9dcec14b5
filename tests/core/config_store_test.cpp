#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ConfigStore.h"
#include "core/PasswordHash.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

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

// A program folder of its own under /tmp, removed after the test.
class ConfigStoreTest : public ::testing::Test {
 protected:
  static fs::path MakeHome() {
    std::string pattern = (fs::temp_directory_path() / "kv-config-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }
  ~ConfigStoreTest() override { fs::remove_all(home_); }

  fs::path CfgFile() const { return home_ / "cfg" / "cfg.ini"; }
  void WriteCfg(const std::string& bytes) const {
    fs::create_directories(home_ / "cfg");
    std::ofstream(CfgFile(), std::ios::binary) << bytes;
  }
  std::string ReadCfg() const {
    std::ifstream in(CfgFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  Parameters ReadParameters(Parameters presets) const {
    presets.found =
        store_.ReadServerParameter(presets.udp, presets.tcp, presets.refresh, presets.address);
    return presets;
  }
  std::vector<std::string> MacList(std::string_view lockId) const {
    std::vector<std::string> lines = {"stale"};
    store_.ReadMacList(lockId, lines);
    return lines;
  }

  fs::path home_ = MakeHome();
  ConfigStore store_{home_};
};

TEST_F(ConfigStoreTest, WithoutTheFileReadersGiveDefaultsAndCreateNothing) {
  const Parameters presets{.udp = 5000, .tcp = 6000, .refresh = 1, .address = "preset"};
  EXPECT_EQ(ReadParameters(presets), presets);
  EXPECT_EQ(store_.ReadServerCaption("01"), "");
  EXPECT_EQ(store_.ReadServerPassword("01"), "");
  EXPECT_TRUE(MacList("01").empty());
  EXPECT_FALSE(fs::exists(home_ / "cfg"));
}

TEST_F(ConfigStoreTest, WritesParametersInOrderAndReadsThemUnderOtherSpellings) {
  const std::string caption = "\xD2\xBB\xBA\xC5\xB3\xD8";  // GBK text
  ASSERT_TRUE(store_.WriteServerParameter("5001", "6001", 3, "192.168.1.9", "01", caption));
  EXPECT_EQ(ReadCfg(),
            "[ServerParameter]\r\nUdpPort=5001\r\nTCPPort=6001\r\nRefreshTime=180000\r\n\r\n"
            "[ServerCaption]\r\n01=" +
                caption + "\r\n\r\n[ServerIP]\r\nAddress=192.168.1.9\r\n");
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
    WriteCfg(c.file);
    const Parameters presets{.udp = -9, .tcp = -9, .refresh = -9, .address = "preset"};
    EXPECT_EQ(ReadParameters(presets), c.expected);
  }
}

TEST_F(ConfigStoreTest, ReadsTheMacListAsKeyAndValueInFileOrder) {
  WriteCfg("[MAC-01]\r\nMAC_3=00-11-22-33-44-55\r\nMAC_1=a=b=c\r\n[MAC-02]\r\n");
  EXPECT_EQ(MacList("01"), (std::vector<std::string>{"MAC_3=00-11-22-33-44-55", "MAC_1=a=b=c"}));
  EXPECT_TRUE(MacList("02").empty());
  EXPECT_TRUE(MacList("03").empty());
}

TEST_F(ConfigStoreTest, WritersKeepLinesTheyDoNotOwn) {
  const std::string before =
      "; written by hand\n[ServerPassword]\n02 = old\n\n[Custom]\nAnything = goes\n"
      "[MAC-01]\nMAC_1=AA\nMAC_2=BB\n\n[ServerCaption]\n01=Caption\n";
  WriteCfg(before);
  ASSERT_TRUE(store_.WriteServerPassword("02", ""));
  ASSERT_TRUE(store_.WriteMacList("01", {"CC", "", "DD"}));
  EXPECT_EQ(ReadCfg(),
            "; written by hand\n[ServerPassword]\n02 =\n\n[Custom]\nAnything = goes\n"
            "[ServerCaption]\n01=Caption\n\n[MAC-01]\nMAC_1=CC\nMAC_3=DD\n");
  EXPECT_EQ(MacList("01"), (std::vector<std::string>{"MAC_1=CC", "MAC_3=DD"}));
}

TEST_F(ConfigStoreTest, AnEmptyMacListRemovesTheSection) {
  WriteCfg("[MAC-01]\r\nMAC_1=AA\r\n[MAC-02]\r\nMAC_1=BB\r\n");
  ASSERT_TRUE(store_.WriteMacList("01", {"", ""}));
  EXPECT_EQ(ReadCfg(), "[MAC-02]\r\nMAC_1=BB\r\n");
}

TEST_F(ConfigStoreTest, ThePasswordIsStoredAsAHash) {
  ASSERT_TRUE(store_.WriteServerPassword("01", "s3cret"));
  const std::string stored = store_.ReadServerPassword("01");
  EXPECT_TRUE(IsPasswordHash(stored));
  EXPECT_THAT(ReadCfg(), ::testing::Not(HasSubstr("s3cret")));
  EXPECT_TRUE(VerifyPassword(stored, "s3cret"));
  EXPECT_FALSE(VerifyPassword(stored, "S3cret"));
}

TEST_F(ConfigStoreTest, RefusesATextWithALineBreakAndWritesNothing) {
  WriteCfg("[ServerParameter]\r\nUdpPort=1\r\n");
  const Status status = store_.WriteServerParameter("2", "3", 1, "", "01", "two\r\nlines");
  EXPECT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr("Unable to write to " + CfgFile().string()));
  EXPECT_EQ(ReadCfg(), "[ServerParameter]\r\nUdpPort=1\r\n");
}

TEST_F(ConfigStoreTest, AFolderThatCannotBeCreatedIsAnError) {
  // A regular file where the program folder should be: no user, root included, can create
  // a folder below it.
  std::ofstream(home_ / "plain") << "x";
  ConfigStore store(home_ / "plain");
  const Status status = store.WriteMacList("01", {"AA"});
  EXPECT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr("Unable to create folder"));
}

TEST_F(ConfigStoreTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const std::string before = "[MAC-01]\r\nMAC_1=AA\r\n";
  WriteCfg(before);
  // The file-size limit binds root as well: the temporary file cannot take the new content.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status status =
      store_.WriteMacList("01", std::vector<std::string>(20, "00-11-22-33-44-55"));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr("Unable to write to " + CfgFile().string()));
  EXPECT_EQ(ReadCfg(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "cfg"), fs::directory_iterator()), 1);
  EXPECT_EQ(MacList("01"), std::vector<std::string>{"MAC_1=AA"});
}

TEST_F(ConfigStoreTest, ASymbolicLinkKeepsPointingToTheRewrittenFile) {
  WriteCfg("");
  fs::rename(CfgFile(), home_ / "real.ini");
  fs::create_symlink(home_ / "real.ini", CfgFile());
  ASSERT_TRUE(store_.WriteServerPassword("01", ""));
  EXPECT_TRUE(fs::is_symlink(CfgFile()));
  EXPECT_EQ(ReadCfg(), "[ServerPassword]\r\n01=\r\n");
}

TEST_F(ConfigStoreTest, EachReadSeesAnExternalRewriteAtOnce) {
  WriteCfg("[ServerPassword]\r\n01=aaaa\r\n[MAC-01]\r\nMAC_1=AA\r\n");
  EXPECT_EQ(store_.ReadServerPassword("01"), "aaaa");
  EXPECT_EQ(MacList("01"), std::vector<std::string>{"MAC_1=AA"});
  // Same size, same moment, in place (same inode).
  {
    std::fstream file(CfgFile(), std::ios::in | std::ios::out | std::ios::binary);
    file << "[ServerPassword]\r\n01=bbbb\r\n[MAC-01]\r\nMAC_1=BB\r\n";
  }
  EXPECT_EQ(store_.ReadServerPassword("01"), "bbbb");
  EXPECT_EQ(MacList("01"), std::vector<std::string>{"MAC_1=BB"});
  fs::remove(CfgFile());
  EXPECT_EQ(store_.ReadServerPassword("01"), "");
}

}  // namespace
}  // namespace kv
