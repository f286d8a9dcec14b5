// One change of cfg.ini, made by the section writers (SettingsSections.h) and applied by
// ConfigStore::Apply in one atomic replacement of the file: all of it or nothing. Sections to
// replace are erased first, then the values are written in the order given; every line the
// change does not name is kept.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/IniFile.h"
#include "core/Status.h"

namespace kv {

class SettingsChange {
 public:
  // Writes `value` as `key` of `section`: in place when the key exists, else after the section's
  // last key, else in a new section at the end of the file.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Erases every section of this name before the values are written.
  void EraseSection(std::string_view section);

  bool Empty() const { return erased_.empty() && values_.empty(); }

  // Applies the change to `file`, or nothing when a value would not read back as written (a
  // line break, an empty name): that error names `shownFile`, the section and the key.
  Status ApplyTo(IniFile& file, const std::filesystem::path& shownFile) const;

 private:
  struct Value {
    std::string section;
    std::string key;
    std::string value;
  };
  std::vector<std::string> erased_;
  std::vector<Value> values_;
};

}  // namespace kv
