// The sections of cfg.ini (GBK), each with its keys spelled here and nowhere else, and one typed
// reader and writer. A reader takes the parsed file, or null when there is none (every value then
// its default); a writer adds its lines to a SettingsChange that ConfigStore applies. A new
// setting is a field here, read and written by its section.
//
//   [ServerParameter]  UdpPort, TCPPort, RefreshTime (milliseconds)
//   [ServerIP]         Address
//   [ServerCaption]    <pool id>=<caption>
//   [ServerPassword]   <pool id>=<password hash>
//   [MAC-<pool id>]    MAC_1, MAC_2, ...: the pool's MAC allow-list
//   [History]          Enabled, KeepDays
//   [WebAdmin]         Password, Address, Port, Certificate, Key, HostNames, MaxConnections,
//                      MaxConnectionsPerAddress
//   [Alerts]           Percent, Refusals, MailTo, Sendmail, Webhook, WebhookFormat, WebhookSecret
//
// Names match without letter case (IniFile), so files written by older versions under other
// spellings ("TcpPort", "ServerIp") read the same.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/IniFile.h"
#include "core/SettingsChange.h"
#include "core/Status.h"

namespace kv {

// [ServerParameter]: the listeners' ports and the refresh period. The ports are kept as stored:
// the start-up refuses a bad one by its text (ParsePortSetting), the dialog shows it as a number.
struct ServerParameterSection {
  static constexpr std::string_view kName = "ServerParameter";
  static constexpr std::string_view kUdpPort = "UdpPort";
  static constexpr std::string_view kTcpPort = "TCPPort";
  static constexpr std::string_view kRefreshTime = "RefreshTime";  // stored in milliseconds
  static constexpr int kMillisecondsPerMinute = 60000;

  std::string udpPort{};   // empty when missing
  std::string tcpPort{};   // empty when missing
  int refreshMinutes = 0;  // stored milliseconds / 60000, truncated; 0 when missing or no integer

  static ServerParameterSection Read(const IniFile* file);
  bool operator==(const ServerParameterSection&) const = default;
  void Write(SettingsChange& change) const;
};

// A port of [ServerParameter] as the start-up takes it: empty is "not given" (nullopt);
// otherwise a whole number from 0 to 65535 (decimal, or hexadecimal with 0x), else kBadSetting
// naming the key, its value and `shownFile`.
Status ParsePortSetting(std::string_view key, std::string_view text,
                        const std::filesystem::path& shownFile, std::optional<int>& port);

// The integer rule of the readers (IniFile::ReadInteger): anything that is no integer reads as 0.
int IniIntegerOrZero(std::string_view text);

// [ServerIP]
struct ServerAddressSection {
  static constexpr std::string_view kName = "ServerIP";
  static constexpr std::string_view kAddress = "Address";

  std::string address{};  // the address to listen on; empty: the machine's own

  static ServerAddressSection Read(const IniFile* file);
  bool operator==(const ServerAddressSection&) const = default;
  void Write(SettingsChange& change) const;
};

// [ServerCaption]: each pool's caption, keyed by the pool's id.
struct CaptionSection {
  static constexpr std::string_view kName = "ServerCaption";

  static std::string Read(const IniFile* file, std::string_view poolId);
  static void Write(SettingsChange& change, std::string_view poolId, std::string_view caption);
};

// [ServerPassword]: each pool's stored password, keyed by the pool's id: a password hash, a
// password stored in the clear by an older version, or empty for none.
struct PasswordSection {
  static constexpr std::string_view kName = "ServerPassword";

  // The view lives as long as `file`.
  static std::string_view Read(const IniFile* file, std::string_view poolId);
  static void Write(SettingsChange& change, std::string_view poolId, std::string_view stored);
};

// [MAC-<pool id>]: a pool's MAC allow-list. Written as MAC_1, MAC_2, ...; every key is read.
struct MacListSection {
  static constexpr std::string_view kNamePrefix = "MAC-";
  static constexpr std::string_view kKeyPrefix = "MAC_";

  static std::string Name(std::string_view poolId);
  // Calls visit(key, value) for each key of the pool's section in file order, copying nothing.
  template <typename Visit>
  static void ForEach(const IniFile* file, std::string_view poolId, Visit&& visit) {
    if (file != nullptr) file->ForEachEntry(Name(poolId), std::forward<Visit>(visit));
  }
  // Replaces the section by MAC_i for every non-empty text at position i (from 1); no text
  // leaves no section.
  static void Write(SettingsChange& change, std::string_view poolId,
                    const std::vector<std::string>& macs);
};

// [History]: the usage history. A missing value is nullopt: the history's own default holds.
struct HistorySection {
  static constexpr std::string_view kName = "History";
  static constexpr std::string_view kEnabled = "Enabled";
  static constexpr std::string_view kKeepDays = "KeepDays";

  std::optional<bool> enabled{};  // any value but "0" enables
  std::optional<int> keepDays{};  // the leading whole number (std::atoi); 0 or less keeps every row

  static HistorySection Read(const IniFile* file);
  bool operator==(const HistorySection&) const = default;
  void Write(SettingsChange& change) const;  // the values given
};

// [WebAdmin]: the administration web page.
struct WebAdminSection {
  static constexpr std::string_view kName = "WebAdmin";
  static constexpr std::string_view kPassword = "Password";  // an Argon2id hash string
  static constexpr std::string_view kAddress = "Address";
  static constexpr std::string_view kPort = "Port";
  static constexpr std::string_view kCertificate = "Certificate";
  static constexpr std::string_view kKey = "Key";
  static constexpr std::string_view kHostNames = "HostNames";
  static constexpr std::string_view kMaxConnections = "MaxConnections";
  static constexpr std::string_view kMaxConnectionsPerAddress = "MaxConnectionsPerAddress";
  static constexpr int kMostConnections = 4096;
  static constexpr std::string_view kDefaultAddress = "127.0.0.1";
  static constexpr int kDefaultPort = 6080;

  std::string address{kDefaultAddress};
  int port = kDefaultPort;
  std::string certificate{};  // as stored: a relative name is from the settings folder
  std::string key{};
  std::vector<std::string> hostNames{};  // HostNames: comma or blank separated, lower case
  // The caps on web connections; none: the page's own defaults.
  std::optional<int> maxConnections{};
  std::optional<int> maxConnectionsPerAddress{};

  // Missing or empty keys keep the defaults. A port that is not a number from 1 to 65535, a
  // connection cap that is not one from 1 to kMostConnections, or only one of Certificate and
  // Key, is kBadSetting naming the key and `shownFile`.
  static Status Read(const IniFile* file, const std::filesystem::path& shownFile,
                     WebAdminSection& section);
  bool operator==(const WebAdminSection&) const = default;
  // The stored password hash; empty when none is set. A value that is not a hash (a password
  // typed into the file by hand) reads as none: the page is never guarded by a clear text.
  static std::string PasswordHash(const IniFile* file);
  static void WritePasswordHash(SettingsChange& change, std::string_view hash);
};

// [Alerts]: when the service raises an alert and where it sends it. Missing or empty keys keep
// the defaults; no MailTo and no Webhook send nothing (the alerts still reach the log, the
// history, the status and the window).
struct AlertsSection {
  static constexpr std::string_view kName = "Alerts";
  static constexpr std::string_view kPercent = "Percent";
  static constexpr std::string_view kRefusals = "Refusals";
  static constexpr std::string_view kMailTo = "MailTo";
  static constexpr std::string_view kSendmail = "Sendmail";
  static constexpr std::string_view kWebhook = "Webhook";
  static constexpr std::string_view kWebhookFormat = "WebhookFormat";
  static constexpr std::string_view kWebhookSecret = "WebhookSecret";
  static constexpr int kDefaultPercent = 90;
  static constexpr int kDefaultRefusals = 5;
  static constexpr std::string_view kDefaultSendmail = "/usr/sbin/sendmail";

  int percent = kDefaultPercent;      // near full at this share of the node count (1-100)
  int refusals = kDefaultRefusals;    // refusals of one product within 10 minutes
  std::vector<std::string> mailTo{};  // MailTo: comma separated addresses
  std::string sendmail{kDefaultSendmail};
  std::string webhook{};              // an http or https URL; it holds a robot's key
  std::string webhookFormat{"json"};  // json, wecom, dingtalk or feishu (lower case)
  std::string webhookSecret{};        // the signing secret of the robots that sign

  // A percent outside 1-100, a refusal count outside 1-1000, a MailTo entry that is no plain
  // address (user@host, no blanks or brackets), a format not known, a webhook that is no
  // http(s) URL or a sendmail program that is no absolute path is kBadSetting naming the key
  // and `shownFile` (never the webhook's value: it holds a key).
  static Status Read(const IniFile* file, const std::filesystem::path& shownFile,
                     AlertsSection& section);
  bool operator==(const AlertsSection&) const = default;
};

}  // namespace kv
