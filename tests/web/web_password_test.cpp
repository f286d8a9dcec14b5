// `kvserverctl web-password` and the [WebAdmin] settings it shares with the web server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/ctl/WebPasswordCommand.h"
#include "core/PasswordHash.h"
#include "support/ProgramHome.h"
#include "web/WebSettings.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

struct CommandRun {
  int exit = -1;
  std::string out;
  std::string err;
};

// Runs the command in-process with input as its standard input, so a test feeds the password the
// way a typed line arrives.
CommandRun RunCommand(const ProgramHome& home, const std::vector<std::string>& args,
                      const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  CommandRun run;
  run.exit = RunWebPasswordCommand(home.Path(), args, in, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

TEST(WebPasswordCommandTest, StoresAHashAndKeepsTheRestOfTheFile) {
  ProgramHome home;
  // GBK bytes of a caption ("服务器") and CRLF line ends, as the window writes the file.
  const std::string before = "[ServerCaption]\r\nP01=\xB7\xFE\xCE\xF1\xC6\xF7\r\n";
  home.WriteConfig(before);

  // The input ends in CRLF. The stored hash verifies the password without the CR and rejects it
  // with the CR, so the line end is not part of the hashed password.
  const CommandRun run = RunCommand(home, {}, "correct horse battery\r\n");
  EXPECT_EQ(run.exit, 0) << run.err;
  const std::string hash = ReadWebPasswordHash(home.Path());
  EXPECT_TRUE(IsPasswordHash(hash));
  EXPECT_TRUE(hash.starts_with("$argon2id$"));
  EXPECT_TRUE(VerifyPassword(hash, "correct horse battery"));
  EXPECT_FALSE(VerifyPassword(hash, "correct horse battery\r"));
  const std::string after = home.ReadConfig();
  // The original bytes, GBK text and CRLF line ends included, must stay unchanged at the start.
  // The new section follows them with the same CRLF line ends, and the plain password appears
  // nowhere.
  EXPECT_TRUE(after.starts_with(before));
  EXPECT_THAT(after, HasSubstr("[WebAdmin]\r\nPassword=$argon2id$"));
  EXPECT_EQ(after.find("correct horse"), std::string::npos);
}

TEST(WebPasswordCommandTest, Refusals) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* input;
    int exit;
    const char* message;
  } cases[] = {
      {.name = "too short", .args = {}, .input = "short\n", .exit = 1, .message = "at least 8"},
      {.name = "no input", .args = {}, .input = "", .exit = 1, .message = "no password"},
      {.name = "password as argument",
       .args = {"secret-password"},
       .input = "",
       .exit = 2,
       .message = "never from the command line"},
  };
  // Each case runs in a fresh home and must leave no hash stored. A password given as an argument
  // is refused with exit 2, while the input cases fail with exit 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramHome home;
    const CommandRun run = RunCommand(home, c.args, c.input);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(ReadWebPasswordHash(home.Path()), "");
  }
  ProgramHome home;
  // --help is not taken as a password: it exits 0 and prints usage that includes an example.
  const CommandRun help = RunCommand(home, {"--help"}, "");
  EXPECT_EQ(help.exit, 0);
  EXPECT_THAT(help.out, HasSubstr("example:"));
}

TEST(WebSettingsTest, ReadsWebAdmin) {
  // The member defaults let the failing cases give only name, config and ok.
  const struct {
    const char* name;
    const char* config = nullptr;
    bool ok = true;
    const char* address = "";
    int port = 0;
    bool https = false;
  } cases[] = {
      {.name = "no file", .config = nullptr, .ok = true, .address = "127.0.0.1", .port = 6080},
      {.name = "no section",
       .config = "[ServerIP]\r\nAddress=10.0.0.5\r\n",
       .ok = true,
       .address = "127.0.0.1",
       .port = 6080},
      {.name = "LAN address and port",
       .config = "[WebAdmin]\r\nAddress=10.0.0.5\r\nPort=8443\r\n",
       .ok = true,
       .address = "10.0.0.5",
       .port = 8443},
      {.name = "HTTPS",
       .config = "[WebAdmin]\r\nCertificate=web.crt\r\nKey=/etc/web.key\r\n",
       .ok = true,
       .address = "127.0.0.1",
       .port = 6080,
       .https = true},
      {.name = "bad port", .config = "[WebAdmin]\r\nPort=70000\r\n", .ok = false},
      {.name = "port not a number", .config = "[WebAdmin]\r\nPort=web\r\n", .ok = false},
      {.name = "certificate without key",
       .config = "[WebAdmin]\r\nCertificate=web.crt\r\n",
       .ok = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramHome home;
    if (c.config) home.WriteConfig(c.config);
    WebSettings settings;
    const Status status = LoadWebSettings(home.Path(), settings);
    ASSERT_EQ(status.ok(), c.ok) << status.error();
    if (!c.ok) {
      EXPECT_EQ(status.code(), ErrorCode::kBadSetting);
      continue;
    }
    EXPECT_EQ(settings.address, c.address);
    EXPECT_EQ(settings.port, c.port);
    EXPECT_EQ(settings.Https(), c.https);
    if (c.https) {
      // The relative certificate path is resolved under the home's cfg directory, and the absolute
      // key path is kept as written.
      EXPECT_EQ(settings.certificate, home.Path() / "cfg" / "web.crt");
      EXPECT_EQ(settings.key, "/etc/web.key");
    }
  }
}

TEST(WebSettingsTest, ReadsHostNamesAndConnectionCaps) {
  const struct {
    const char* name;
    const char* config;
    bool ok = true;
    std::vector<std::string> hostNames{};
    // The expected caps default to those of a default-constructed WebLimits, so cases that set no
    // caps expect whatever it holds.
    std::size_t maxConnections = WebLimits{}.maxConnections;
    std::size_t perAddress = WebLimits{}.maxConnectionsPerAddress;
  } cases[] = {
      {.name = "defaults", .config = "[WebAdmin]\r\n"},
      {.name = "names by comma and blank, any case",
       .config = "[WebAdmin]\r\nHostNames=KV.example.org, kv-admin  10.0.0.5\r\n",
       .hostNames = {"kv.example.org", "kv-admin", "10.0.0.5"}},
      {.name = "caps",
       .config = "[WebAdmin]\r\nMaxConnections=64\r\nMaxConnectionsPerAddress=4\r\n",
       .maxConnections = 64,
       .perAddress = 4},
      {.name = "cap zero", .config = "[WebAdmin]\r\nMaxConnections=0\r\n", .ok = false},
      {.name = "cap not a number",
       .config = "[WebAdmin]\r\nMaxConnectionsPerAddress=many\r\n",
       .ok = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramHome home;
    home.WriteConfig(c.config);
    WebSettings settings;
    const Status status = LoadWebSettings(home.Path(), settings);
    ASSERT_EQ(status.ok(), c.ok) << status.error();
    if (!c.ok) {
      EXPECT_EQ(status.code(), ErrorCode::kBadSetting);
      continue;
    }
    // Host names are split on commas and blanks and lower-cased. A cap of zero or a value that is
    // not a number is refused.
    EXPECT_EQ(settings.hostNames, c.hostNames);
    EXPECT_EQ(settings.limits.maxConnections, c.maxConnections);
    EXPECT_EQ(settings.limits.maxConnectionsPerAddress, c.perAddress);
  }
}

}  // namespace
}  // namespace kv
