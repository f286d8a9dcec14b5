// The configuration file as it was at one moment, for the reads of one request: a discovery or
// a command asks for the passwords and MAC allow-lists of several pools, and reading them all
// from one parse costs one look at the file instead of one per value. Taken from
// ConfigStore::Snapshot; immutable, cheap to copy. Each section is read through its typed reader
// (SettingsSections.h).
// A file that exists but could not be read, with no good content read before, fails closed:
// every pool then has a password that no workstation can give, and admits no MAC.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/IniFile.h"
#include "core/SettingsSections.h"

namespace kv {

class ConfigSnapshot {
 public:
  // `file` is null when there is no configuration file, or (`unreadable`) when it exists but
  // nothing good could be read from it.
  explicit ConfigSnapshot(std::shared_ptr<const IniFile> file, bool unreadable = false)
      : file_(std::move(file)), closed_(file_ == nullptr && unreadable) {}

  // A snapshot of the INI text `iniText` (GBK), as if read from a file holding it: for callers
  // that keep settings in memory, such as the protocol tests.
  static ConfigSnapshot FromText(std::string_view iniText) {
    return ConfigSnapshot(std::make_shared<const IniFile>(IniFile::Parse(iniText)));
  }

  bool Exists() const { return file_ != nullptr || closed_; }
  // The file exists and nothing of it could be read: the readers fail closed.
  bool FailsClosed() const { return closed_; }

  ServerParameterSection ServerParameters() const {
    return ServerParameterSection::Read(file_.get());
  }
  ServerAddressSection ServerAddress() const { return ServerAddressSection::Read(file_.get()); }
  std::string Caption(std::string_view poolId) const {
    return CaptionSection::Read(file_.get(), poolId);
  }
  // The stored password value of the pool (see PasswordSection), empty for none,
  // kNoPasswordAccepted when failing closed. The view lives as long as this snapshot.
  std::string_view ServerPassword(std::string_view poolId) const;
  // Empties `lines`, then fills it with "key=value" for each key of the pool's MAC section, in
  // file order (none when failing closed).
  void ReadMacList(std::string_view poolId, std::vector<std::string>& lines) const;
  // The pool's MAC allow-list admits `mac`: it has no lines, or the value of one of its lines
  // admits it (MacEntryAdmits: the same address whatever the letter case and dividers, or the
  // same text exactly for an entry that is no address). Nothing is admitted when failing
  // closed. Builds no list.
  bool IsMacAllowed(std::string_view poolId, std::string_view mac) const;
  HistorySection History() const { return HistorySection::Read(file_.get()); }
  // [Alerts]; a key that does not read keeps its default (the service's alerts name the error).
  AlertsSection Alerts() const {
    AlertsSection section;
    (void)AlertsSection::Read(file_.get(), {}, section);
    return section;
  }
  SeatsSection Seats() const { return SeatsSection::Read(file_.get()); }
  // See WebAdminSection::PasswordHash; empty when failing closed.
  std::string WebPasswordHash() const { return WebAdminSection::PasswordHash(file_.get()); }

 private:
  std::shared_ptr<const IniFile> file_;
  bool closed_ = false;
};

}  // namespace kv
