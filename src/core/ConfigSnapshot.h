// The configuration file as it was at one moment, for the reads of one request: a discovery or
// a command asks for the passwords and MAC allow-lists of several pools, and reading them all
// from one parse costs one look at the file instead of one per value. Taken from
// ConfigStore::Snapshot; immutable, cheap to copy.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/IniFile.h"

namespace kv {

class ConfigSnapshot {
 public:
  static constexpr std::string_view kPasswordSection = "ServerPassword";
  // The section of a pool's MAC allow-list.
  static std::string MacSection(std::string_view lockId) { return "MAC-" + std::string(lockId); }

  // `file` is null when there is no configuration file.
  explicit ConfigSnapshot(std::shared_ptr<const IniFile> file) : file_(std::move(file)) {}

  bool Exists() const { return file_ != nullptr; }
  // The stored password value of the pool (see ConfigStore::ReadServerPassword), empty for
  // none. The view lives as long as this snapshot.
  std::string_view ServerPassword(std::string_view lockId) const;
  // Fills `lines` as ConfigStore::ReadMacList does.
  void ReadMacList(std::string_view lockId, std::vector<std::string>& lines) const;
  // The pool's MAC allow-list admits `mac`: it has no lines, or the text after the first "=" of
  // one of its lines equals `mac` (letter case matters). Builds no list.
  bool IsMacAllowed(std::string_view lockId, std::string_view mac) const;

 private:
  std::shared_ptr<const IniFile> file_;
};

}  // namespace kv
