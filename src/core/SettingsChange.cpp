/*
 * Collects erasures and writes, then applies them to an IniFile in two passes.
 */
#include "core/SettingsChange.h"

namespace kv {

void SettingsChange::Set(std::string_view section, std::string_view key, std::string_view value) {
  values_.push_back({std::string(section), std::string(key), std::string(value)});
}

void SettingsChange::EraseSection(std::string_view section) { erased_.emplace_back(section); }

Status SettingsChange::ApplyTo(IniFile& file, const std::filesystem::path& shownFile) const {
  // Every value is checked before anything changes, so a failing change leaves the file exactly as
  // it was.
  for (const Value& v : values_) {
    if (!IniFile::CanWrite(v.section, v.key, v.value)) {
      return Status::Error("Unable to write to " + shownFile.string() + ": [" + v.section + "] \"" +
                           v.key + "\" cannot be stored on one line");
    }
  }
  // Erasing first lets a writer clear a section and refill it within the same change.
  for (const std::string& section : erased_) file.EraseSection(section);
  for (const Value& v : values_) file.Write(v.section, v.key, v.value);
  return {};
}

}  // namespace kv
