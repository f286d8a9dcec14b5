// kvserverctl report: per product, the peak of seats in use, seat-hours, refusals by reason and
// the workstations that used it most, from the history database; a table or CSV.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace kv {

// `args` are the words after "report". Exit status 0: done; 1: no database or it cannot be
// read; 2: usage error.
int RunReportCommand(const std::filesystem::path& home, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err);

}  // namespace kv
