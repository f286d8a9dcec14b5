// kvserverctl: the administrator's command line to a running server (status, hint, refresh,
// release, note over the control socket HOME/cfg/kvserver.sock) and to its files (history, report,
// backup, web-password). One command per file in ctl/.
//   exit 0: done; 1: no server, or the server refused the request; 2: usage error.
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "app/ctl/BackupCommand.h"
#include "app/ctl/HistoryCommand.h"
#include "app/ctl/ReportCommand.h"
#include "app/ctl/ServerCommands.h"
#include "app/ctl/WebPasswordCommand.h"
#include "core/ProgramFolder.h"
#include "core/Version.h"

namespace {

namespace fs = std::filesystem;

// Exit status for options or commands that cannot be understood; the commands return their own
// statuses.
constexpr int kUsageError = 2;

// The default home is printed as DefaultHome() returns it when the program runs.
void PrintUsage(std::ostream& out) {
  out << "usage: kvserverctl [--home DIR] COMMAND [ARGUMENTS]\n"
         "  --home DIR     the server's program folder (default: "
      << kv::DefaultHome().string()
      << ")\n"
         "commands:\n"
         "  status [--json]            ports, refresh scans, pools, seats and workstations\n"
         "  hint POOLID TEXT           send TEXT to the workstations of a pool\n"
         "  refresh                    begin a refresh scan now\n"
         "  release POOLID CODE HOST   free the seat a workstation holds\n"
         "  note MAC [TEXT]            set (or, without TEXT, remove) a workstation's note\n"
         "  alert test                 send a test alert through every configured channel\n"
         "  history [OPTIONS]          the recorded grants, refusals and releases\n"
         "  report [OPTIONS]           peaks, seat-hours and refusals per product\n"
         "  backup DIR                 copy the history, cfg.ini and pools.json into DIR\n"
         "  web-password               set the password of the administration web page\n"
         "'kvserverctl COMMAND --help' says more, with an example; --version prints the version.\n"
         "example: kvserverctl --home /var/lib/kvserver status\n";
}

using Command = std::function<int(const kv::CtlIo&, const std::vector<std::string>&)>;

// Built once, on the first call. The lambdas adapt commands that take home, out and err separately
// to the common Command signature, and web-password is also handed std::cin to read the password
// from.
const std::map<std::string, Command>& Commands() {
  static const std::map<std::string, Command> commands = {
      {"status", kv::RunStatusCommand},
      {"hint", kv::RunHintCommand},
      {"refresh", kv::RunRefreshCommand},
      {"release", kv::RunReleaseCommand},
      {"note", kv::RunNoteCommand},
      {"alert", kv::RunAlertCommand},
      {"history",
       [](const kv::CtlIo& io, const std::vector<std::string>& args) {
         return kv::RunHistoryCommand(io.home, args, io.out, io.err);
       }},
      {"report",
       [](const kv::CtlIo& io, const std::vector<std::string>& args) {
         return kv::RunReportCommand(io.home, args, io.out, io.err);
       }},
      {"backup",
       [](const kv::CtlIo& io, const std::vector<std::string>& args) {
         return kv::RunBackupCommand(io.home, args, io.out, io.err);
       }},
      {"web-password",
       [](const kv::CtlIo& io, const std::vector<std::string>& args) {
         return kv::RunWebPasswordCommand(io.home, args, std::cin, io.out, io.err);
       }},
  };
  return commands;
}

}  // namespace

int main(int argc, char** argv) {
  // Words that start with '-' before the command are options. Everything after the command name
  // goes to the command untouched, so "status --json" reaches the status command.
  std::vector<std::string> words(argv + 1, argv + argc);
  fs::path home = kv::DefaultHome();
  std::size_t at = 0;
  // Options before the command.
  while (at < words.size() && words[at].starts_with("-")) {
    const std::string& option = words[at];
    // Help and --version end the program at once, even after other options, printing to standard
    // output with status 0.
    if (option == "--help" || option == "-h") {
      PrintUsage(std::cout);
      return 0;
    }
    if (option == "--version") {
      std::cout << "kvserverctl " << kv::kProgramVersion << "\n";
      return 0;
    }
    // --home takes the next word, whatever it is; if it is given twice, the later one wins. A
    // --home with nothing after it falls through to the error below.
    if (option == "--home" && at + 1 < words.size()) {
      home = words[at + 1];
      at += 2;
      continue;
    }
    // Example: "kvserverctl -x status" prints "unknown option -x" and returns 2 before the command
    // is looked up.
    std::cerr << "kvserverctl: "
              << (option == "--home" ? "--home needs a folder" : "unknown option " + option)
              << "\n";
    PrintUsage(std::cerr);
    return kUsageError;
  }
  // Options alone, or no words at all, are a usage error.
  if (at == words.size()) {
    std::cerr << "kvserverctl: no command given\n";
    PrintUsage(std::cerr);
    return kUsageError;
  }
  // Commands() returns the same static map each time, so comparing the result with its end() is
  // valid.
  const auto command = Commands().find(words[at]);
  if (command == Commands().end()) {
    std::cerr << "kvserverctl: unknown command '" << words[at] << "'\n";
    PrintUsage(std::cerr);
    return kUsageError;
  }
  // The cast gives the iterator offset a signed type.
  const std::vector<std::string> args(words.begin() + static_cast<long>(at) + 1, words.end());
  // The command gets the chosen home and the process's standard streams, and its return value
  // becomes the exit status.
  return command->second(kv::CtlIo{home, std::cout, std::cerr}, args);
}
