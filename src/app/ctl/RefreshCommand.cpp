/*
 * Starts a refresh scan on a running server. After the option check, any extra word is a usage
 * error. A successful request prints only that the scan began, because the command does not wait
 * for the scan to end.
 */
#include "app/ctl/ControlClient.h"
#include "app/ctl/ServerCommands.h"

namespace kv {

const char* const kRefreshHelp =
    "usage: kvserverctl [--home DIR] refresh\n"
    "  Begins a refresh scan now, as the refresh button does: pending requests older than\n"
    "  20 s are dropped, every connection is probed, and those that do not answer within\n"
    "  the scan lose their seats.\n"
    "  example: kvserverctl refresh\n";

int RunRefreshCommand(const CtlIo& io, const std::vector<std::string>& args) {
  if (auto done = CheckOptions(io, args, {}, kRefreshHelp)) return *done;
  if (!args.empty()) {
    io.err << "kvserverctl: refresh takes no arguments\n" << kRefreshHelp;
    return 2;
  }
  if (!AskServer(io.home, RefreshRequestLine(), io.err)) return 1;
  io.out << "a refresh scan began; kvserverctl status shows when it has ended\n";
  return 0;
}

}  // namespace kv
