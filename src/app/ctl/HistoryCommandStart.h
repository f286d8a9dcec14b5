// The start that kvserverctl's history and report commands share: read the options, answer
// --help, open the history database. Each command then runs its own query and prints it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/ctl/HistoryOptions.h"

namespace kv {

struct HistoryCommandStart {
  const char* name;    // the command's word, for the hint after a usage error
  const char* prefix;  // "kvserverctl NAME: ", before every error
  HistoryOptionSet accepted;
  void (*printHelp)(std::ostream&);
};

// Returns the exit status where the command ends before its query (a usage error: 2; --help: 0;
// a database that cannot be opened: 1); nullopt with `options` read and `query` open otherwise.
inline std::optional<int> StartHistoryCommand(const HistoryCommandStart& command,
                                              const std::filesystem::path& home,
                                              const std::vector<std::string>& args,
                                              std::ostream& out, std::ostream& err,
                                              HistoryOptions& options, HistoryQuery& query) {
  const auto usageError =
      ParseHistoryOptions(args, command.accepted, std::chrono::system_clock::now(), options);
  if (usageError) {
    err << command.prefix << *usageError << " (see kvserverctl " << command.name << " --help)\n";
    return 2;
  }
  if (options.help) {
    command.printHelp(out);
    return 0;
  }
  if (int failed = OpenHistory(home, command.prefix, query, err)) return failed;
  return std::nullopt;
}

}  // namespace kv
