// kvserverctl history: the recorded events of the history database, as a table or CSV.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace kv {

// `args` are the words after "history". Exit status 0: done; 1: no database or it cannot be
// read; 2: usage error.
int RunHistoryCommand(const std::filesystem::path& home, const std::vector<std::string>& args,
                      std::ostream& out, std::ostream& err);

}  // namespace kv
