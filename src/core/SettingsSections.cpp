/*
 * Reads and writes the named sections of cfg.ini. Each Read takes the parsed file, which may be
 * null, in which case it yields defaults. Reads check values that have a range or a form and
 * return a kBadSetting status naming the section, key and file. Each Write only records Set and
 * EraseSection calls on a SettingsChange, which applies them later. Shared helpers parse integers
 * by the INI rule, bounded counts, name lists and mail addresses.
 */
#include "core/SettingsSections.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/PasswordHash.h"
#include "core/TextCodec.h"
#include "core/TextUtil.h"

namespace kv {
namespace {

constexpr int kLargestPort = 65535;

// The words of a list written with commas or blanks, lower case.
std::vector<std::string> ListOfNames(const std::string& value) {
  std::vector<std::string> names;
  std::string name;
  // The appended comma flushes the last name: "a.com, B.com" gives "a.com" and "b.com", and runs
  // of separators add nothing.
  for (const char c : value + ",") {
    if (c == ',' || c == ' ' || c == '\t') {
      if (!name.empty()) names.push_back(std::exchange(name, {}));
    } else {
      name += AsciiLower(c);
    }
  }
  return names;
}

// A count key of `section` from 1 to `most`; a missing or empty key leaves `value` alone.
Status ReadCount(const IniFile& file, std::string_view section, std::string_view key, int most,
                 const std::filesystem::path& shownFile, std::optional<int>& value) {
  // An empty value counts as missing, so "key=" keeps the caller's default.
  const std::string* text = file.Find(section, key);
  if (!text || text->empty()) return {};
  int number = 0;
  if (!ParseIniInteger(*text, number) || number < 1 || number > most) {
    return Status::Error(ErrorCode::kBadSetting,
                         "[" + std::string(section) + "] " + std::string(key) + " in " +
                             shownFile.string() + " is not a number from 1 to " +
                             std::to_string(most) + ": \"" + *text + "\"");
  }
  value = number;
  return {};
}

// With a null file, every value reads as empty.
std::string ValueOf(const IniFile* file, std::string_view section, std::string_view key) {
  return file != nullptr ? file->ReadString(section, key) : std::string();
}

}  // namespace

// Uses the INI integer rule, with 0 for anything it rejects; "12x", for example, gives 0.
int IniIntegerOrZero(std::string_view text) {
  int value = 0;
  return ParseIniInteger(text, value) ? value : 0;
}

ServerParameterSection ServerParameterSection::Read(const IniFile* file) {
  // The refresh period is kept in milliseconds and shown in whole minutes. Integer division drops
  // any remainder, and a text that is no integer reads as 0 minutes.
  return {.udpPort = ValueOf(file, kName, kUdpPort),
          .tcpPort = ValueOf(file, kName, kTcpPort),
          .refreshMinutes =
              IniIntegerOrZero(ValueOf(file, kName, kRefreshTime)) / kMillisecondsPerMinute};
}

void ServerParameterSection::Write(SettingsChange& change) const {
  // Computed wide: a period too long for the readers' integers reads back as 0, not wrapped.
  const std::int64_t milliseconds = std::int64_t{refreshMinutes} * kMillisecondsPerMinute;
  // All three keys are written every time, with the ports as given.
  change.Set(kName, kUdpPort, udpPort);
  change.Set(kName, kTcpPort, tcpPort);
  change.Set(kName, kRefreshTime, std::to_string(milliseconds));
}

Status ParsePortSetting(std::string_view key, std::string_view text,
                        const std::filesystem::path& shownFile, std::optional<int>& port) {
  // The port is reset first, so an empty or rejected text leaves no port from an earlier call.
  port.reset();
  if (text.empty()) return {};
  int value = 0;
  if (!ParseIniInteger(text, value) || value < 0 || value > kLargestPort) {
    // The text is GBK in the file and is converted to UTF-8 for the message.
    return Status::Error(ErrorCode::kBadSetting, std::string(key) + "=" + GbkToUtf8(text) + " in " +
                                                     shownFile.string() +
                                                     " is not a port number (1-65535)");
  }
  port = value;
  return {};
}

ServerAddressSection ServerAddressSection::Read(const IniFile* file) {
  return {.address = ValueOf(file, kName, kAddress)};
}

void ServerAddressSection::Write(SettingsChange& change) const {
  change.Set(kName, kAddress, address);
}

std::string CaptionSection::Read(const IniFile* file, std::string_view poolId) {
  return ValueOf(file, kName, poolId);
}

void CaptionSection::Write(SettingsChange& change, std::string_view poolId,
                           std::string_view caption) {
  change.Set(kName, poolId, caption);
}

std::string_view PasswordSection::Read(const IniFile* file, std::string_view poolId) {
  // The view refers to the string Find returned, so it is valid only while that string lives.
  const std::string* value = file != nullptr ? file->Find(kName, poolId) : nullptr;
  return value != nullptr ? std::string_view(*value) : std::string_view();
}

void PasswordSection::Write(SettingsChange& change, std::string_view poolId,
                            std::string_view stored) {
  change.Set(kName, poolId, stored);
}

std::string MacListSection::Name(std::string_view poolId) {
  return std::string(kNamePrefix) + std::string(poolId);
}

void MacListSection::Write(SettingsChange& change, std::string_view poolId,
                           const std::vector<std::string>& macs) {
  // The whole section is erased and rebuilt, so entries removed from the list vanish from the
  // file. Key numbers follow list positions: {"A", "", "C"} writes the keys numbered 1 and 3.
  const std::string section = Name(poolId);
  change.EraseSection(section);
  for (std::size_t i = 0; i < macs.size(); ++i) {
    if (!macs[i].empty())
      change.Set(section, std::string(kKeyPrefix) + std::to_string(i + 1), macs[i]);
  }
}

HistorySection HistorySection::Read(const IniFile* file) {
  HistorySection section;
  if (file == nullptr) return section;
  // Any value but "0" turns history on, including an empty one.
  if (const std::string* enabled = file->Find(kName, kEnabled)) section.enabled = *enabled != "0";
  if (const std::string* keep = file->Find(kName, kKeepDays)) {
    // atoi reads a leading number and gives 0 for text it cannot read.
    section.keepDays = std::atoi(keep->c_str());
  }
  return section;
}

void HistorySection::Write(SettingsChange& change) const {
  // Only the fields that were set are written; the rest of the section stays as it is.
  if (enabled) change.Set(kName, kEnabled, *enabled ? "1" : "0");
  if (keepDays) change.Set(kName, kKeepDays, std::to_string(*keepDays));
}

Status WebAdminSection::Read(const IniFile* file, const std::filesystem::path& shownFile,
                             WebAdminSection& section) {
  // The section is reset first, so a missing file or section gives the defaults. On an error, the
  // fields read up to that point are kept.
  section = WebAdminSection();
  if (file == nullptr) return {};
  if (const std::string* address = file->Find(kName, kAddress); address && !address->empty()) {
    section.address = *address;
  }
  if (const std::string* port = file->Find(kName, kPort); port && !port->empty()) {
    int value = 0;
    if (!ParseIniInteger(*port, value) || value < 1 || value > kLargestPort) {
      return Status::Error(ErrorCode::kBadSetting,
                           "[" + std::string(kName) + "] " + std::string(kPort) + " in " +
                               shownFile.string() + " is not a port number: \"" + *port + "\"");
    }
    section.port = value;
  }
  section.certificate = file->ReadString(kName, kCertificate);
  section.key = file->ReadString(kName, kKey);
  // HTTPS needs both files, so setting exactly one of them is an error.
  if (section.certificate.empty() != section.key.empty()) {
    return Status::Error(ErrorCode::kBadSetting, "[" + std::string(kName) + "] in " +
                                                     shownFile.string() + " needs both " +
                                                     std::string(kCertificate) + " and " +
                                                     std::string(kKey) + " for HTTPS, or neither");
  }
  section.hostNames = ListOfNames(file->ReadString(kName, kHostNames));
  // Both limits share the bound kMostConnections, and the first error found is returned.
  if (Status read = ReadCount(*file, kName, kMaxConnections, kMostConnections, shownFile,
                              section.maxConnections);
      !read) {
    return read;
  }
  return ReadCount(*file, kName, kMaxConnectionsPerAddress, kMostConnections, shownFile,
                   section.maxConnectionsPerAddress);
}

std::string WebAdminSection::PasswordHash(const IniFile* file) {
  std::string stored = ValueOf(file, kName, kPassword);
  // A clear-text value is not returned: only a hash string counts, and anything else reads as no
  // password.
  return IsPasswordHash(stored) ? stored : std::string();
}

void WebAdminSection::WritePasswordHash(SettingsChange& change, std::string_view hash) {
  change.Set(kName, kPassword, hash);
}

namespace {

Status BadAlertSetting(std::string_view key, const std::filesystem::path& shownFile,
                       std::string_view why) {
  return Status::Error(ErrorCode::kBadSetting, "[" + std::string(AlertsSection::kName) + "] " +
                                                   std::string(key) + " in " + shownFile.string() +
                                                   " " + std::string(why));
}

// The mail addresses of MailTo: comma separated, blanks around them dropped.
std::vector<std::string> MailAddresses(std::string_view value) {
  std::vector<std::string> addresses;
  std::size_t at = 0;
  // Using <= lets the text after the last comma be read. For "a@x, ,b@y" the pieces are "a@x", ""
  // and "b@y"; the empty one is dropped, and at moves past the end after the last piece.
  while (at <= value.size()) {
    const std::size_t comma = std::min(value.find(',', at), value.size());
    const std::string_view address = Trim(value.substr(at, comma - at));
    if (!address.empty()) addresses.emplace_back(address);
    at = comma + 1;
  }
  return addresses;
}

}  // namespace

Status AlertsSection::Read(const IniFile* file, const std::filesystem::path& shownFile,
                           AlertsSection& section) {
  constexpr int kMostRefusals = 1000;
  constexpr int kMostPercent = 100;
  section = AlertsSection();
  if (file == nullptr) return {};
  std::optional<int> percent;
  // Percent runs from 1 to 100 and refusals from 1 to 1000; a missing or empty key takes its
  // default.
  if (Status read = ReadCount(*file, kName, kPercent, kMostPercent, shownFile, percent); !read) {
    return read;
  }
  section.percent = percent.value_or(kDefaultPercent);
  std::optional<int> refusals;
  if (Status read = ReadCount(*file, kName, kRefusals, kMostRefusals, shownFile, refusals); !read) {
    return read;
  }
  section.refusals = refusals.value_or(kDefaultRefusals);
  section.mailTo = MailAddresses(file->ReadString(kName, kMailTo));
  for (const std::string& address : section.mailTo) {
    // An address goes into the mail's header: a line break or blank in it would add headers.
    const bool plain = std::all_of(address.begin(), address.end(), [](char c) {
      // Bytes above 0x7F pass, since the cast keeps them above 0x20; each address must also hold
      // an "@".
      return static_cast<unsigned char>(c) > 0x20 && c != 0x7F && c != '<' && c != '>';
    });
    if (!plain || address.find('@') == std::string::npos) {
      return BadAlertSetting(kMailTo, shownFile, "holds no mail address: \"" + address + "\"");
    }
  }
  if (std::string sendmail = file->ReadString(kName, kSendmail); !sendmail.empty()) {
    // Only the leading "/" is checked; whether the program exists is not.
    if (sendmail.front() != '/') {
      return BadAlertSetting(kSendmail, shownFile, "is not an absolute path: \"" + sendmail + "\"");
    }
    section.sendmail = std::move(sendmail);
  }
  section.webhook = file->ReadString(kName, kWebhook);
  if (!section.webhook.empty() && !section.webhook.starts_with("http://") &&
      !section.webhook.starts_with("https://")) {
    return BadAlertSetting(kWebhook, shownFile, "is not an http:// or https:// URL");
  }
  // The format is lowered before the check and kept lowered, so "WeCom" is stored as "wecom".
  if (std::string format = file->ReadString(kName, kWebhookFormat); !format.empty()) {
    for (char& c : format) c = AsciiLower(c);
    if (format != "json" && format != "wecom" && format != "dingtalk" && format != "feishu") {
      return BadAlertSetting(kWebhookFormat, shownFile,
                             "is not one of json, wecom, dingtalk, feishu: \"" + format + "\"");
    }
    section.webhookFormat = std::move(format);
  }
  // The secret is taken as written, with no check.
  section.webhookSecret = file->ReadString(kName, kWebhookSecret);
  return {};
}

}  // namespace kv
