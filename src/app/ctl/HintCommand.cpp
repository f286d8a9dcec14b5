/*
 * Implements kvserverctl hint: it takes exactly a pool id and a text and asks the running server
 * to send the text to that pool's workstations. It then prints the reply's counts: the total
 * reached, how many by datagram and how many over TCP.
 */
#include "app/ctl/ControlClient.h"
#include "app/ctl/ServerCommands.h"

namespace kv {

const char* const kHintHelp =
    "usage: kvserverctl [--home DIR] hint POOLID TEXT\n"
    "  Sends TEXT to the workstations of pool POOLID, as the send button of the pool page does:\n"
    "  by datagram to those waiting for a product of the pool, and on every connection.\n"
    "  Prints how many workstations it reached, and how many of them each way.\n"
    "  example: kvserverctl hint P01 'Please save your work: the server restarts at 18:00'\n";

int RunHintCommand(const CtlIo& io, const std::vector<std::string>& args) {
  if (auto done = CheckOptions(io, args, {}, kHintHelp)) return *done;
  // CheckOptions runs first, so a text starting with a dash and longer than one character is
  // refused as an unknown option.
  if (args.size() != 2) {
    io.err << "kvserverctl: hint takes a pool id and a text\n" << kHintHelp;
    return 2;
  }
  const auto reply = AskServer(io.home, HintRequestLine(args[0], args[1]), io.err);
  if (!reply) return 1;
  // Missing counts read as 0, so a reply without reached prints the none-reached line.
  const int reached = reply->body.value("reached", 0);
  if (reached == 0) {
    io.out << "hint sent, but no workstation is waiting for or connected to the server, so it"
              " reached none\n";
  } else {
    // A workstation reached both ways counts once in the total.
    io.out << "hint sent to " << reached << " workstation" << (reached == 1 ? "" : "s") << " ("
           << reply->body.value("byDatagram", 0) << " by datagram, waiting for a product of the"
           << " pool; " << reply->body.value("byTcp", 0) << " over TCP, connected to the server)\n";
  }
  return 0;
}

}  // namespace kv
