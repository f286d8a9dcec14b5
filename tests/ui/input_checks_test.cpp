// The field checks of the settings dialog and the command line of kvserver.
#include <gtest/gtest.h>

#include "ui/InputChecks.h"
#include "ui/KvServerMain.h"
#include "ui/SingleInstance.h"

namespace kv {
namespace {

TEST(InputChecks, ServerIpPattern) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {.text = "10.0.0.1", .valid = true},        {.text = "0.0.0.0", .valid = true},
      {.text = "255.255.255.255", .valid = true}, {.text = "192.168.01.5", .valid = true},
      {.text = "256.1.1.1", .valid = false},      {.text = "1.2.3", .valid = false},
      {.text = "010.1.1.1", .valid = false},      {.text = " 1.2.3.4", .valid = false},
      {.text = "1.2.3.4.5", .valid = false},      {.text = "a.b.c.d", .valid = false},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the input text to any failure inside the loop, so the failing case is
    // named.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsValidServerIp(QString::fromLatin1(c.text)), c.valid);
  }
}

// The cases show ParseIntText accepting leading spaces, a sign and hex written with '$' or '0x'
// (31 for $1F, 16 for 0x10), and refusing trailing spaces, fractions, a lone sign and 2147483648,
// one past the int maximum.
TEST(InputChecks, IntegerTexts) {
  struct Case {
    const char* text;
    std::optional<int> value;
  };
  const Case cases[] = {
      {.text = "5000", .value = 5000}, {.text = "  42", .value = 42},
      {.text = "-7", .value = -7},     {.text = "+8", .value = 8},
      {.text = "$1F", .value = 31},    {.text = "0x10", .value = 16},
      {.text = "", .value = {}},       {.text = "12 ", .value = {}},
      {.text = "1.5", .value = {}},    {.text = "abc", .value = {}},
      {.text = "-", .value = {}},      {.text = "2147483648", .value = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseIntText(QString::fromLatin1(c.text)), c.value);
  }
}

// The cases show a switch counting when it has exactly one leading '-', '/' or '\\', any letter
// case, and the whole word, so "--install", "install" and "-installer" do not.
TEST(KvServerCommandLine, InstallSwitches) {
  struct Case {
    const char* arg;
    bool install;
  };
  const Case cases[] = {
      {.arg = "-install", .install = true},  {.arg = "/UNINSTALL", .install = true},
      {.arg = "\\Install", .install = true}, {.arg = "--install", .install = false},
      {.arg = "install", .install = false},  {.arg = "-installer", .install = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    std::string arg = c.arg;
    char program[] = "kvserver";
    // argv is built from a writable copy of the text, because HasInstallSwitch takes char*
    // pointers.
    char* argv[] = {program, arg.data()};
    EXPECT_EQ(HasInstallSwitch(2, argv), c.install);
  }
}

// An install switch among the arguments is accepted by the parser; without --home the given
// default folder is used.
TEST(KvServerCommandLine, HomePoolsAndErrors) {
  QString error;
  auto args = ParseKvServerArgs({"kvserver", "--home", "/srv/kv", "--pools", "p.json", "/install"},
                                "/opt/kv", error);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->home, "/srv/kv");
  EXPECT_EQ(args->pools, std::filesystem::path("p.json"));

  args = ParseKvServerArgs({"kvserver"}, "/opt/kv", error);
  ASSERT_TRUE(args);
  EXPECT_EQ(args->home, "/opt/kv");

  EXPECT_FALSE(ParseKvServerArgs({"kvserver", "--bogus"}, "/opt/kv", error));
  EXPECT_TRUE(error.contains(QStringLiteral("--bogus")));
  // A switch missing its value fails as well.
  EXPECT_FALSE(ParseKvServerArgs({"kvserver", "--home"}, "/opt/kv", error));
  // The pictures have a program of their own now; the old switch says where they went.
  EXPECT_FALSE(ParseKvServerArgs({"kvserver", "--screenshot", "/tmp/x"}, "/opt/kv", error));
  EXPECT_TRUE(error.contains(QStringLiteral("kvserver-screenshots")));
}

TEST(InputChecks, MacAddressesAreNormalizedOrRefused) {
  struct Case {
    const char* typed;
    const char* kept;  // empty: refused
  };
  // The cases show separators all '-', all ':' or none, never mixed, exactly six hex pairs, and
  // output in upper case joined with '-'.
  const Case cases[] = {
      {.typed = "00-1A-2B-3C-4D-5E", .kept = "00-1A-2B-3C-4D-5E"},
      {.typed = "00:1a:2b:3c:4d:5e", .kept = "00-1A-2B-3C-4D-5E"},
      {.typed = "001a2b3c4d5e", .kept = "00-1A-2B-3C-4D-5E"},
      {.typed = "00-1a:2b-3c-4d-5e", .kept = ""},
      {.typed = "00-1A-2B-3C-4D", .kept = ""},
      {.typed = "00-1A-2B-3C-4D-5E-6F", .kept = ""},
      {.typed = "0G-1A-2B-3C-4D-5E", .kept = ""},
      {.typed = "PC-7", .kept = ""},
      {.typed = "", .kept = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::optional<QString> kept = NormalizedMac(QString::fromLatin1(c.typed));
    EXPECT_EQ(kept.value_or(QString()), QString::fromLatin1(c.kept));
  }
  // The accepted port range is 1 to 65535 inclusive.
  EXPECT_FALSE(IsPortInRange(0));
  EXPECT_TRUE(IsPortInRange(1));
  EXPECT_TRUE(IsPortInRange(65535));
  EXPECT_FALSE(IsPortInRange(65536));
}

}  // namespace
}  // namespace kv
