// Passwords and MAC allow-lists saved in cfg.ini take effect at the next command, without a
// restart of kvserverd.
#include <string>

#include "core/PasswordHash.h"
#include "e2e/e2e_fixture.h"

namespace kv::e2e {
namespace {

using ConfigChange = ServerTest;

TEST_F(ConfigChange, PasswordsApplyFromTheNextCommand) {
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  ASSERT_EQ(link.Ask("5P02\001anything"), "51P02");

  const std::string hash = HashPassword("geheim");
  struct Step {
    const char* name;
    std::string passwordSection;
    std::string command;
    std::string reply;
  };
  const Step steps[] = {
      {.name = "clear text set",
       .passwordSection = "P02=first\n",
       .command = "5P02\001first",
       .reply = "51P02"},
      {.name = "clear text, wrong",
       .passwordSection = "P02=first\n",
       .command = "5P02\001First",
       .reply = "50P02"},
      {.name = "changed",
       .passwordSection = "P02=second\n",
       .command = "5P02\001first",
       .reply = "50P02"},
      {.name = "hash, right password",
       .passwordSection = "P02=" + hash + "\n",
       .command = "5P02\001geheim",
       .reply = "51P02"},
      {.name = "hash, the hash itself is no password",
       .passwordSection = "P02=" + hash + "\n",
       .command = "5P02\001" + hash,
       .reply = "50P02"},
      {.name = "removed again", .passwordSection = "", .command = "5P02\001", .reply = "51P02"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    server_.WriteConfig(server_.ConfigText("[ServerPassword]\n" + step.passwordSection));
    EXPECT_EQ(link.Ask(step.command), step.reply);
  }
}

TEST_F(ConfigChange, MacAllowListAppliesFromTheNextCommand) {
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(link, "SA", 2));
  const std::string grant = "0\001" + TcpForm(kInfoP02SA);
  struct Step {
    const char* name;
    std::string macSection;
    std::string reply;
  };
  const Step steps[] = {
      {.name = "another MAC only",
       .macSection = "MAC_1=AA-AA-AA-AA-AA-09\n",
       .reply = "1CONNECTFAIL"},
      {.name = "another writing of the address",
       .macSection = "MAC_1=aa:aa:aa:aa:aa:02\n",
       .reply = grant},
      {.name = "listed among others, with gaps",
       .macSection = "MAC_1=AA-AA-AA-AA-AA-09\nMAC_3=AA-AA-AA-AA-AA-02\n",
       .reply = grant},
      {.name = "empty section admits all", .macSection = "", .reply = grant},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    server_.WriteConfig(
        server_.ConfigText(std::string(kStandardSections) + "[MAC-P02]\n" + step.macSection));
    EXPECT_EQ(link.Ask(ConnectCommand("SA", "P02", 2)), step.reply);
  }
}

TEST_F(ConfigChange, PasswordIsCheckedBeforeTheMac) {
  server_.WriteConfig(
      server_.ConfigText(std::string(kStandardSections) + "[MAC-P03]\nMAC_1=AA-AA-AA-AA-AA-09\n"));
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  EXPECT_EQ(link.Ask(ConnectCommand("SA", "P03", 2, "wrong")), "50P03");
  EXPECT_EQ(link.Ask(ConnectCommand("SA", "P03", 2, "pw3")), "1CONNECTFAIL");
}

}  // namespace
}  // namespace kv::e2e
