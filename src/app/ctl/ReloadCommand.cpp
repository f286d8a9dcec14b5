/*
 * Asks a running server to reload its configuration and prints the reply's three string lists. The
 * changes and restart notes go to standard output, and the warnings go to standard error.
 */
#include "app/ctl/ControlClient.h"
#include "app/ctl/ServerCommands.h"

namespace kv {

const char* const kReloadHelp =
    "usage: kvserverctl [--home DIR] reload\n"
    "  Makes the server read cfg.ini and the pool file again without dropping a seat (SIGHUP\n"
    "  does the same): new pools and products appear, node counts, captions and descriptions\n"
    "  change at once. A pool or product no longer in the file is not offered any more and\n"
    "  stays, draining, until its last seat ends. Ports, address and refresh period take\n"
    "  effect at the next start; the reply says so when they changed. Answers once the reload\n"
    "  is done; a pool file that does not parse changes nothing and exits with 1.\n"
    "  example: kvserverctl reload\n";

namespace {

// Missing members read as empty arrays, and entries that are not strings are skipped rather than
// printed.
void PrintLines(const Json& reply, const char* member, const std::string& prefix,
                std::ostream& out) {
  for (const Json& line : reply.value(member, Json::array())) {
    if (line.is_string()) out << prefix << line.get<std::string>() << "\n";
  }
}

}  // namespace

int RunReloadCommand(const CtlIo& io, const std::vector<std::string>& args) {
  if (auto done = CheckOptions(io, args, {}, kReloadHelp)) return *done;
  if (!args.empty()) {
    io.err << "kvserverctl: reload takes no arguments\n" << kReloadHelp;
    return 2;
  }
  const auto reply = AskServer(io.home, ReloadRequestLine(), io.err);
  if (!reply) return 1;
  const Json& body = reply->body;
  // An empty changes list gets one explicit line, so a reload that changed nothing still prints a
  // result.
  if (body.value("changes", Json::array()).empty()) io.out << "reloaded: no pool changed\n";
  PrintLines(body, "changes", "reloaded: ", io.out);
  PrintLines(body, "restart", "needs a restart: ", io.out);
  // Warnings do not change the exit status: a reply with only warnings still returns 0.
  PrintLines(body, "warnings", "warning: ", io.err);
  return 0;
}

}  // namespace kv
