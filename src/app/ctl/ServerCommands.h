// kvserverctl's commands that talk to a running server over its control socket. Each takes the
// words after its name; exit status 0: done; 1: no server, or the server refused; 2: usage error.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kv {

struct CtlIo {
  std::filesystem::path home;
  std::ostream& out;
  std::ostream& err;
};

int RunStatusCommand(const CtlIo& io, const std::vector<std::string>& args);
int RunHintCommand(const CtlIo& io, const std::vector<std::string>& args);
int RunRefreshCommand(const CtlIo& io, const std::vector<std::string>& args);
int RunReleaseCommand(const CtlIo& io, const std::vector<std::string>& args);
int RunNoteCommand(const CtlIo& io, const std::vector<std::string>& args);
int RunAlertCommand(const CtlIo& io, const std::vector<std::string>& args);

// The help text of each command (with an example).
extern const char* const kStatusHelp;
extern const char* const kHintHelp;
extern const char* const kRefreshHelp;
extern const char* const kReleaseHelp;
extern const char* const kNoteHelp;
extern const char* const kAlertHelp;

// Shared by the commands: "--help"/"-h" among `args` prints `help` and ends with 0; an option
// that is not one of `known` is named on `err` with the help and ends with 2. Returns nothing
// when the command should go on.
std::optional<int> CheckOptions(const CtlIo& io, const std::vector<std::string>& args,
                                const std::vector<std::string>& known, const char* help);

}  // namespace kv
