// Passwords and MAC allow-lists saved in cfg.ini take effect at the next command, without a
// restart of kvserverd.
#include <string>

#include "core/PasswordHash.h"
#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

using ConfigChange = ServerTest;

// With no password set for P02 any password is accepted. Each step then rewrites cfg.ini with only
// a ServerPassword section, and the next "5" command on the same link must already see it: 51
// accepts, 50 refuses.
TEST_F(ConfigChange, PasswordsApplyFromTheNextCommand) {
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  ASSERT_EQ(link.Ask("5P02\001anything"), "51P02");

  // The hash is made once; the step that sends the hash itself expects refusal, so the stored hash
  // is compared with the hash of what is sent, not with the text.
  const std::string hash = HashPassword("geheim");
  struct Step {
    const char* name;
    IniKeys passwords;
    std::string command;
    std::string reply;
  };
  const Step steps[] = {
      {.name = "clear text set",
       .passwords = {{"P02", "first"}},
       .command = "5P02\001first",
       .reply = "51P02"},
      {.name = "clear text, wrong",
       .passwords = {{"P02", "first"}},
       .command = "5P02\001First",
       .reply = "50P02"},
      {.name = "changed",
       .passwords = {{"P02", "second"}},
       .command = "5P02\001first",
       .reply = "50P02"},
      {.name = "hash, right password",
       .passwords = {{"P02", hash}},
       .command = "5P02\001geheim",
       .reply = "51P02"},
      {.name = "hash, the hash itself is no password",
       .passwords = {{"P02", hash}},
       .command = "5P02\001" + hash,
       .reply = "50P02"},
      {.name = "removed again", .passwords = {}, .command = "5P02\001", .reply = "51P02"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    server_.WriteConfig(server_.ConfigText({{.name = "ServerPassword", .keys = step.passwords}}));
    EXPECT_EQ(link.Ask(step.command), step.reply);
  }
}

// The request is made once and the link kept; each step rewrites the MAC-P02 list. The steps
// expect a match regardless of letter case and separator, keys with gaps in their numbering to
// count, and an empty section to admit any workstation.
TEST_F(ConfigChange, MacAllowListAppliesFromTheNextCommand) {
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(link, "SA", 2));
  const std::string grant = "0\001" + TcpForm(kInfoP02SA);
  struct Step {
    const char* name;
    IniKeys macs;
    std::string reply;
  };
  const Step steps[] = {
      {.name = "another MAC only",
       .macs = {{"MAC_1", "AA-AA-AA-AA-AA-09"}},
       .reply = "1CONNECTFAIL"},
      {.name = "another writing of the address",
       .macs = {{"MAC_1", "aa:aa:aa:aa:aa:02"}},
       .reply = grant},
      {.name = "listed among others, with gaps",
       .macs = {{"MAC_1", "AA-AA-AA-AA-AA-09"}, {"MAC_3", "AA-AA-AA-AA-AA-02"}},
       .reply = grant},
      {.name = "empty section admits all", .macs = {}, .reply = grant},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    server_.WriteConfig(
        server_.ConfigText(WithStandardSections({{.name = "MAC-P02", .keys = step.macs}})));
    EXPECT_EQ(link.Ask(ConnectCommand("SA", "P02", 2)), step.reply);
  }
}

// The MAC list of P03 leaves workstation 2 out, yet a wrong password gets the password refusal
// 50P03; only the right one, pw3, reaches the MAC check and gets CONNECTFAIL.
TEST_F(ConfigChange, PasswordIsCheckedBeforeTheMac) {
  server_.WriteConfig(server_.ConfigText(
      WithStandardSections({{.name = "MAC-P03", .keys = {{"MAC_1", "AA-AA-AA-AA-AA-09"}}}})));
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  EXPECT_EQ(link.Ask(ConnectCommand("SA", "P03", 2, "wrong")), "50P03");
  EXPECT_EQ(link.Ask(ConnectCommand("SA", "P03", 2, "pw3")), "1CONNECTFAIL");
}

}  // namespace
}  // namespace kv::e2e
