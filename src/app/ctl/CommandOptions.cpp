/*
 * First pass over a subcommand's words: it prints help and returns 0 at the first --help or -h,
 * returns 2 after an unknown option, or returns nullopt so the command goes on.
 */
#include <algorithm>

#include "app/ctl/ServerCommands.h"

namespace kv {

std::optional<int> CheckOptions(const CtlIo& io, const std::vector<std::string>& args,
                                const std::vector<std::string>& known, const char* help) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      io.out << help;
      return 0;
    }
    // A lone "-" and words not starting with "-" pass through as arguments.
    if (arg.size() > 1 && arg.starts_with("-") &&
        std::find(known.begin(), known.end(), arg) == known.end()) {
      io.err << "kvserverctl: unknown option " << arg << "\n" << help;
      return 2;
    }
  }
  return std::nullopt;
}

}  // namespace kv
