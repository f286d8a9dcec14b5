// The options that kvserverctl's history and report commands share: the time span, the pool,
// the workstation, CSV output. Parsing does no I/O, so tests call it directly.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/HistoryQuery.h"

namespace kv {

struct HistoryOptions {
  HistoryFilter filter;
  std::optional<SeriesBucket> by;  // --by day|week|month
  bool csv = false;
  bool help = false;
  std::size_t limit = 0;  // 0: no limit
};

struct HistoryOptionSet {
  bool host = false;   // --host H
  bool limit = false;  // --limit N
  bool by = false;     // --by day|week|month
};

// Reads `args` (the words after the command name). On a usage error, returns what is wrong,
// naming the option.
std::optional<std::string> ParseHistoryOptions(const std::vector<std::string>& args,
                                               HistoryOptionSet accepted, SystemTime now,
                                               HistoryOptions& options);

// The text every time option's help shares.
inline constexpr const char* kTimeFormsHelp =
    "T is a local date or time (2026-12-01, 2026-12-01T08:00, \"2026-12-01 08:00:30\")\n"
    "or an age before now (7d, 12h, 30m).\n";

// Opens the history database of `home` for reading; on failure writes the reason to `err`
// (prefixed with `prefix`) and returns the exit status (1).
int OpenHistory(const std::filesystem::path& home, const std::string& prefix, HistoryQuery& query,
                std::ostream& err);

}  // namespace kv
