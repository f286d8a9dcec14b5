// The sections of cfg.ini read and written through their typed readers and writers. The INI
// texts here are spelled as administrators and older versions write them, not through the
// module's own names, so that a misspelt key is caught.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/ConfigStore.h"
#include "core/IniFile.h"
#include "core/PasswordHash.h"
#include "core/SettingsChange.h"
#include "core/SettingsSections.h"
#include "support/ProgramHome.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Collects a pool's MAC list as "key=value" texts in the order ForEach gives them, so a test can
// compare the whole list at once.
std::vector<std::string> MacLines(const IniFile* file, std::string_view poolId) {
  std::vector<std::string> lines;
  MacListSection::ForEach(file, poolId, [&](std::string_view key, std::string_view value) {
    lines.push_back(std::string(key) + "=" + std::string(value));
  });
  return lines;
}

// Names match in any letter case and values lose their outer blanks. Ports are kept as the text
// found, and RefreshTime becomes whole minutes, so 90000 gives 1 and 59999 reads like a missing
// value. KeepDays takes its leading number, so 12abc gives 12. Enabled=0 turns history off, yet
// Enabled=no and an empty Enabled count as on. Enforce=1 sets seats enforcement but yes does not.
TEST(SettingsSectionsTest, ReadersGiveDefaultsForWhatIsMissingAndTheRuleForBadValues) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: there is no file
    // Fields a case leaves out stay value-initialised, which is what the readers must return for
    // missing or unusable values.
    ServerParameterSection parameters{};
    ServerAddressSection address{};
    HistorySection history{};
    SeatsSection seats{};
    std::string caption{};
    std::string password{};
    int udpNumber = 0;  // the UDP port as the settings dialog shows it
  };
  const Case cases[] = {
      {.name = "no file", .text = nullptr},
      {.name = "empty file", .text = ""},
      {.name = "other spellings, outer blanks dropped",
       .text = "[serverparameter]\nudpport= 0x1388 \ntcpport=6000\nrefreshtime=90000\n"
               "[ServerIp]\naddress = 10.0.0.2\n[HISTORY]\nENABLED=0\nkeepdays=30\n"
               "[servercaption]\np01=Caption\n[serverpassword]\np01=stored\n"
               "[SEATS]\nenforce= 1 \n",
       .parameters = {.udpPort = "0x1388", .tcpPort = "6000", .refreshMinutes = 1},
       .address = {.address = "10.0.0.2"},
       .history = {.enabled = false, .keepDays = 30},
       .seats = {.enforce = true},
       .caption = "Caption",
       .password = "stored",
       .udpNumber = 5000},
      {.name = "values that are no numbers",
       .text = "[ServerParameter]\nUdpPort=12abc\nRefreshTime=soon\n"
               "[History]\nEnabled=no\nKeepDays=12abc\n[Seats]\nEnforce=yes\n",
       .parameters = {.udpPort = "12abc", .tcpPort = "", .refreshMinutes = 0},
       .history = {.enabled = true, .keepDays = 12}},
      {.name = "empty values",
       .text = "[History]\nEnabled=\nKeepDays=\n[ServerCaption]\nP01=\n",
       .history = {.enabled = true, .keepDays = 0}},
      {.name = "a shorter period than a minute, and a negative one",
       .text = "[ServerParameter]\nRefreshTime=59999\n[History]\nKeepDays=-1\n",
       .history = {.enabled = std::nullopt, .keepDays = -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<IniFile> parsed =
        c.text ? std::optional(IniFile::Parse(c.text)) : std::nullopt;
    // The readers take a pointer, with null standing for a missing file.
    const IniFile* file = parsed ? &*parsed : nullptr;
    EXPECT_EQ(ServerParameterSection::Read(file), c.parameters);
    EXPECT_EQ(ServerAddressSection::Read(file), c.address);
    EXPECT_EQ(HistorySection::Read(file), c.history);
    EXPECT_EQ(SeatsSection::Read(file), c.seats);
    EXPECT_EQ(CaptionSection::Read(file, "P01"), c.caption);
    EXPECT_EQ(PasswordSection::Read(file, "P01"), c.password);
    // IniIntegerOrZero turns the kept port text into a number, so "0x1388" gives 5000 and "12abc"
    // gives 0.
    EXPECT_EQ(IniIntegerOrZero(ServerParameterSection::Read(file).udpPort), c.udpNumber);
  }
}

// Percent stays at its default of 90 unless the value is a whole number from 1 to 100. Outer
// blanks are allowed, but a trailing "%" or an empty value keeps the default.
TEST(SettingsSectionsTest, ThePercentOfAlertsIsAWholeNumberFrom1To100) {
  const struct {
    const char* text;
    int percent;
  } cases[] = {
      {.text = "", .percent = 90},
      {.text = "[Alerts]\nPercent=75\n", .percent = 75},
      {.text = "[alerts]\npercent= 100 \n", .percent = 100},
      {.text = "[Alerts]\nPercent=1\n", .percent = 1},
      {.text = "[Alerts]\nPercent=0\n", .percent = 90},
      {.text = "[Alerts]\nPercent=101\n", .percent = 90},
      {.text = "[Alerts]\nPercent=80%\n", .percent = 90},
      {.text = "[Alerts]\nPercent=\n", .percent = 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const IniFile file = IniFile::Parse(c.text);
    AlertsSection section;
    // A percent that does not read is an error naming the key, and the default holds.
    (void)AlertsSection::Read(&file, "cfg.ini", section);
    EXPECT_EQ(section.percent, c.percent);
  }
  AlertsSection none;
  // A missing file is no error and leaves the default percent.
  EXPECT_TRUE(AlertsSection::Read(nullptr, "cfg.ini", none).ok());
  EXPECT_EQ(none.percent, AlertsSection::kDefaultPercent);
}

// Read sets the whole section, not only the keys it finds, and empty values count as unset. Port
// must be 1 to 65535, so 0x1F90 reads as 8080, and Certificate and Key must come together. A
// failure returns kBadSetting with an error naming the file and either the key or the quoted bad
// value.
TEST(SettingsSectionsTest, TheWebSectionKeepsItsDefaultsAndRefusesWhatCannotServe) {
  struct Case {
    const char* name;
    const char* text;
    bool ok;
    const char* errorNames;  // a text the error holds
    WebAdminSection read{};
  };
  const Case cases[] = {
      {.name = "nothing set",
       .text = "[Other]\nPort=1\n",
       .ok = true,
       .errorNames = "",
       .read = {}},
      {.name = "empty values keep the defaults",
       .text = "[WebAdmin]\nAddress=\nPort=\nCertificate=\nKey=\n",
       .ok = true,
       .errorNames = "",
       .read = {}},
      {.name = "all set",
       .text = "[webadmin]\naddress=0.0.0.0\nport=0x1F90\ncertificate=web.pem\nkey=/etc/k.pem\n",
       .ok = true,
       .errorNames = "",
       .read = {.address = "0.0.0.0", .port = 8080, .certificate = "web.pem", .key = "/etc/k.pem"}},
      {.name = "port 0", .text = "[WebAdmin]\nPort=0\n", .ok = false, .errorNames = "Port"},
      {.name = "port too large",
       .text = "[WebAdmin]\nPort=65536\n",
       .ok = false,
       .errorNames = "\"65536\""},
      {.name = "port not a number",
       .text = "[WebAdmin]\nPort=web\n",
       .ok = false,
       .errorNames = "[WebAdmin] Port"},
      {.name = "a certificate without key",
       .text = "[WebAdmin]\nCertificate=web.pem\n",
       .ok = false,
       .errorNames = "Certificate and Key"},
      {.name = "a key without certificate",
       .text = "[WebAdmin]\nKey=web.key\n",
       .ok = false,
       .errorNames = "Certificate and Key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IniFile file = IniFile::Parse(c.text);
    WebAdminSection section;
    section.port = 1;  // whatever the caller held is replaced
    const Status status = WebAdminSection::Read(&file, "/home/cfg/cfg.ini", section);
    EXPECT_EQ(status.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(section, c.read);
    } else {
      EXPECT_EQ(status.code(), ErrorCode::kBadSetting);
      EXPECT_THAT(status.error(), HasSubstr(c.errorNames));
      EXPECT_THAT(status.error(), HasSubstr("/home/cfg/cfg.ini"));
    }
  }
}

// MailTo is split on commas, with blanks around entries and empty entries dropped. An entry with
// an inner blank, or one that is no address such as "ops", is refused. WebhookFormat is stored in
// lower case, and an unknown format is refused. Sendmail must be an absolute path, and an ftp
// Webhook is refused.
TEST(SettingsSectionsTest, AlertsReadTheirValuesAndRefuseBadOnes) {
  struct Case {
    const char* name;
    const char* text;
    const char* errorNames;  // empty: read fine
    AlertsSection read{};
  };
  const Case cases[] = {
      {.name = "nothing set", .text = "[Other]\nPercent=1\n", .errorNames = "", .read = {}},
      {.name = "empty values keep the defaults",
       .text = "[Alerts]\nPercent=\nRefusals=\nSendmail=\nWebhookFormat=\n",
       .errorNames = "",
       .read = {}},
      {.name = "all set",
       .text = "[alerts]\npercent=75\nrefusals=3\nmailto= a@example.org ,,b@example.org\n"
               "sendmail=/usr/bin/msmtp\nwebhook=https://robot.example/send?key=K\n"
               "webhookformat=DingTalk\nwebhooksecret=SEC1\n",
       .errorNames = "",
       .read = {.percent = 75,
                .refusals = 3,
                .mailTo = {"a@example.org", "b@example.org"},
                .sendmail = "/usr/bin/msmtp",
                .webhook = "https://robot.example/send?key=K",
                .webhookFormat = "dingtalk",
                .webhookSecret = "SEC1"}},
      {.name = "percent 0", .text = "[Alerts]\nPercent=0\n", .errorNames = "[Alerts] Percent"},
      {.name = "percent over 100", .text = "[Alerts]\nPercent=101\n", .errorNames = "\"101\""},
      {.name = "refusals not a number",
       .text = "[Alerts]\nRefusals=many\n",
       .errorNames = "[Alerts] Refusals"},
      {.name = "an address with a blank",
       .text = "[Alerts]\nMailTo=a@example.org, b @example.org\n",
       .errorNames = "[Alerts] MailTo"},
      {.name = "no address", .text = "[Alerts]\nMailTo=ops\n", .errorNames = "\"ops\""},
      {.name = "a relative sendmail",
       .text = "[Alerts]\nSendmail=sendmail\n",
       .errorNames = "[Alerts] Sendmail"},
      {.name = "a webhook that is no URL, not shown",
       .text = "[Alerts]\nWebhook=ftp://robot/key=SECRETKEY\n",
       .errorNames = "[Alerts] Webhook"},
      {.name = "an unknown format",
       .text = "[Alerts]\nWebhookFormat=slack\n",
       .errorNames = "[Alerts] WebhookFormat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IniFile file = IniFile::Parse(c.text);
    AlertsSection section;
    section.percent = 1;  // whatever the caller held is replaced
    const Status status = AlertsSection::Read(&file, "/home/cfg/cfg.ini", section);
    // An empty errorNames means the case must read fine; the streamed error shows why if it does
    // not.
    EXPECT_EQ(status.ok(), std::string(c.errorNames).empty()) << status.error();
    if (status.ok()) {
      EXPECT_EQ(section, c.read);
    } else {
      EXPECT_EQ(status.code(), ErrorCode::kBadSetting);
      EXPECT_THAT(status.error(), HasSubstr(c.errorNames));
      EXPECT_THAT(status.error(), HasSubstr("/home/cfg/cfg.ini"));
      // Checked on every failure, this keeps the refused webhook's value, which holds key text,
      // from being echoed into the error.
      EXPECT_THAT(status.error(), Not(HasSubstr("SECRETKEY")));
    }
  }
  AlertsSection none;
  EXPECT_TRUE(AlertsSection::Read(nullptr, "/home/cfg/cfg.ini", none).ok());
  // A missing file yields exactly a default-constructed section.
  EXPECT_EQ(none, AlertsSection());
}

// A stored web password counts only if it is a password hash. Clear text typed into the file, or
// no file at all, gives an empty hash.
TEST(SettingsSectionsTest, OnlyAHashIsAWebPassword) {
  const std::string hash = HashPassword("long web password");
  const IniFile hashed = IniFile::Parse("[WebAdmin]\r\nPassword=" + hash + "\r\n");
  const IniFile clear = IniFile::Parse("[WebAdmin]\r\nPassword=typed by hand\r\n");
  EXPECT_EQ(WebAdminSection::PasswordHash(&hashed), hash);
  EXPECT_EQ(WebAdminSection::PasswordHash(&clear), "");
  EXPECT_EQ(WebAdminSection::PasswordHash(nullptr), "");
}

// Every writer's values read back as written, in a file whose other lines (comments, sections
// and keys no writer owns, the spelling of existing keys) stay as they were.
TEST(SettingsSectionsTest, WrittenValuesReadBackAndForeignLinesStay) {
  // The sections the writers own are spelt differently here and mixed with foreign lines.
  // [Custom], the Extra key, the comment and pool P02's list must survive. Note in [MAC-P01] must
  // go, because the MAC writer replaces that section whole.
  const std::string before =
      "; kept comment\r\n"
      "[serverparameter]\r\nudpport=1\r\nExtra=keep\r\n\r\n"
      "[Custom]\r\nA = b\r\n"
      "[MAC-P01]\r\nMAC_9=old\r\nNote=gone with the list\r\n"
      "[MAC-P02]\r\nMAC_1=other pool\r\n"
      "[History]\r\nEnabled=1\r\n";
  const ServerParameterSection parameters{
      .udpPort = "5001", .tcpPort = "6001", .refreshMinutes = 3};
  const ServerAddressSection address{.address = "10.0.0.1"};
  const HistorySection history{.enabled = false, .keepDays = 30};
  const std::string caption = "\xD4\xEC\xBC\xDB";  // GBK
  const std::string hash = HashPassword("web password");

  // The writers only record their values into the change, and the file is parsed and edited only
  // at ApplyTo.
  SettingsChange change;
  parameters.Write(change);
  address.Write(change);
  CaptionSection::Write(change, "P01", caption);
  PasswordSection::Write(change, "P01", "stored");
  // The empty entry keeps its slot because entries are numbered by position. CC-DD is therefore
  // stored as MAC_3, and no MAC_2 is written.
  MacListSection::Write(change, "P01", {"AA-BB", "", "CC-DD"});
  history.Write(change);
  WebAdminSection::WritePasswordHash(change, hash);
  IniFile file = IniFile::Parse(before);
  ASSERT_TRUE(change.ApplyTo(file, "cfg.ini"));
  const std::string written = file.Serialise();
  // Parsing the serialised text again checks what a later run would read, not just the edited
  // document in memory.
  const IniFile reread = IniFile::Parse(written);

  EXPECT_EQ(ServerParameterSection::Read(&reread), parameters);
  EXPECT_EQ(ServerAddressSection::Read(&reread), address);
  EXPECT_EQ(HistorySection::Read(&reread), history);
  EXPECT_EQ(CaptionSection::Read(&reread, "P01"), caption);
  EXPECT_EQ(PasswordSection::Read(&reread, "P01"), "stored");
  EXPECT_EQ(MacLines(&reread, "P01"), (std::vector<std::string>{"MAC_1=AA-BB", "MAC_3=CC-DD"}));
  EXPECT_EQ(MacLines(&reread, "P02"), std::vector<std::string>{"MAC_1=other pool"});
  EXPECT_EQ(WebAdminSection::PasswordHash(&reread), hash);
  // The existing spellings [serverparameter] and udpport are kept, the new value replaces 1 in
  // place, and Extra still follows it.
  EXPECT_THAT(written, HasSubstr("; kept comment\r\n[serverparameter]\r\nudpport=5001\r\n"
                                 "Extra=keep\r\n"));
  EXPECT_THAT(written, HasSubstr("[Custom]\r\nA = b\r\n"));
  EXPECT_THAT(written, ::testing::Not(HasSubstr("gone with the list")));
}

// A change applies whole or not at all. The caption with a line break fails it, so the MAC list
// erase queued before it is not applied either, and the error names the file, section and key.
TEST(SettingsSectionsTest, AChangeWithAValueThatCannotBeStoredChangesNothing) {
  const std::string before = "[MAC-P01]\r\nMAC_1=AA\r\n[ServerCaption]\r\nP01=old\r\n";
  SettingsChange change;
  MacListSection::Write(change, "P01", {});
  CaptionSection::Write(change, "P01", "two\nlines");
  IniFile file = IniFile::Parse(before);
  const Status status = change.ApplyTo(file, "/x/cfg.ini");
  EXPECT_FALSE(status);
  EXPECT_THAT(status.error(), HasSubstr("/x/cfg.ini: [ServerCaption] \"P01\""));
  EXPECT_EQ(file.Serialise(), before);
}

// The store applies a change in one replacement, and a snapshot reads every section of it.
TEST(SettingsSectionsTest, TheStoreAppliesAChangeAndItsSnapshotReadsIt) {
  ProgramHome home{"kv-sections", ProgramHome::Cfg::kAbsent};
  SettingsChange change;
  HistorySection{.enabled = true, .keepDays = 7}.Write(change);
  ServerAddressSection{.address = "127.0.0.1"}.Write(change);
  SeatsSection{.enforce = true}.Write(change);
  ASSERT_TRUE(home.Config().Apply(change));
  // The expected text is the whole file: sections in the order they were written, CRLF line ends,
  // and a blank line between sections.
  EXPECT_EQ(home.ReadConfig(),
            "[History]\r\nEnabled=1\r\nKeepDays=7\r\n\r\n[ServerIP]\r\n"
            "Address=127.0.0.1\r\n\r\n[Seats]\r\nEnforce=1\r\n");
  const ConfigSnapshot snapshot = home.Config().Snapshot();
  EXPECT_EQ(snapshot.History(), (HistorySection{.enabled = true, .keepDays = 7}));
  EXPECT_EQ(snapshot.ServerAddress().address, "127.0.0.1");
  EXPECT_TRUE(snapshot.Seats().enforce);
  // No WebAdmin password has been written yet, so the snapshot's hash is empty.
  EXPECT_EQ(snapshot.WebPasswordHash(), "");

  // WriteWebPassword stores a hash that VerifyPassword accepts for the given text. An empty
  // password is refused with kUsage.
  ASSERT_TRUE(home.Config().WriteWebPassword("long web password"));
  EXPECT_TRUE(VerifyPassword(home.Config().ReadWebPasswordHash(), "long web password"));
  EXPECT_EQ(home.Config().WriteWebPassword("").code(), ErrorCode::kUsage);
}

}  // namespace
}  // namespace kv
