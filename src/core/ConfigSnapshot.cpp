/*
 * Answers password and MAC-list questions from a loaded config file. A closed snapshot refuses
 * every password and every MAC.
 */
#include "core/ConfigSnapshot.h"

#include "core/MacAddress.h"
#include "core/PasswordHash.h"

namespace kv {

std::string_view ConfigSnapshot::ServerPassword(std::string_view poolId) const {
  if (closed_) return kNoPasswordAccepted;
  // Once closed, kNoPasswordAccepted is returned instead of what the file holds.
  return PasswordSection::Read(file_.get(), poolId);
}

void ConfigSnapshot::ReadMacList(std::string_view poolId, std::vector<std::string>& lines) const {
  // Cleared first, so a pool without entries leaves the vector empty.
  lines.clear();
  MacListSection::ForEach(file_.get(), poolId,
                          [&lines](std::string_view key, std::string_view value) {
                            std::string line;
                            line.reserve(key.size() + 1 + value.size());
                            line.append(key).append("=").append(value);
                            lines.push_back(std::move(line));
                          });
}

bool ConfigSnapshot::IsMacAllowed(std::string_view poolId, std::string_view mac) const {
  if (closed_) return false;
  // With no file loaded, every MAC is admitted.
  if (!file_) return true;
  bool anyLine = false;
  bool admitted = false;
  // A key never holds "=" (the first one ends it), so the text after the first "=" of a
  // "key=value" line is the value.
  MacListSection::ForEach(file_.get(), poolId, [&](std::string_view, std::string_view value) {
    anyLine = true;
    admitted = admitted || MacEntryAdmits(value, mac);
  });
  // Example: a pool with no lines admits every MAC. A pool with two lines admits `mac` only when
  // MacEntryAdmits accepts it for either value.
  return !anyLine || admitted;
}

}  // namespace kv
