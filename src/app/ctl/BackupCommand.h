// kvserverctl backup DIR: a copy of what an office would need to set the server up again: the
// history database (SQLite's online backup: one consistent moment, taken while the server
// writes), cfg/cfg.ini and cfg/pools.json. docs/BACKUP.md gives the restore steps.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace kv {

// `args` are the words after "backup". DIR is made (0700: cfg.ini holds the passwords) when
// missing; a file already in it is never overwritten. A file the home lacks is skipped and said
// so. Exit status 0: copied; 1: a copy failed or DIR already holds one of the files; 2: usage.
int RunBackupCommand(const std::filesystem::path& home, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err);

}  // namespace kv
