/*
 * Frees a workstation's seat on a product through a running server, then reports each entry of the
 * reply's released list on its own line.
 */
#include "app/ctl/ControlClient.h"
#include "app/ctl/ServerCommands.h"

namespace kv {

const char* const kReleaseHelp =
    "usage: kvserverctl [--home DIR] release POOLID CODE HOST\n"
    "  Frees the seat that workstation HOST (a computer name or an IP address) holds on\n"
    "  product CODE of pool POOLID: its connections holding the seat are ended as if lost, so\n"
    "  the seat is free at once; a workstation only waiting for the product is dropped from\n"
    "  the requests. Unknown pools, products or hosts are refused with a list of what exists.\n"
    "  example: kvserverctl release P01 QD PC-ACCOUNTS-3\n";

int RunReleaseCommand(const CtlIo& io, const std::vector<std::string>& args) {
  if (auto done = CheckOptions(io, args, {}, kReleaseHelp)) return *done;
  if (args.size() != 3) {
    io.err << "kvserverctl: release takes a pool id, a product code and a host\n" << kReleaseHelp;
    return 2;
  }
  const auto reply = AskServer(io.home, ReleaseRequestLine(args[0], args[1], args[2]), io.err);
  if (!reply) return 1;
  // An absent list defaults to empty, which prints nothing and still exits with 0.
  for (const Json& seat : reply->body.value("released", Json::array())) {
    // A connected entry was holding a seat and is reported as freed, with its count of ended
    // connections; any other state is reported as a dropped request.
    const bool connected = seat.value("state", "") == "connected";
    io.out << (connected ? "freed the seat of " : "dropped the request of ")
           << seat.value("host", "") << " (" << seat.value("ip", "") << ") on "
           << seat.value("code", "") << " of pool " << seat.value("pool", "");
    if (connected) {
      const int ended = seat.value("connectionsEnded", 0);
      // The plural is used for every count other than one: 1 gives "1 connection", while 0 or 2
      // give "connections".
      io.out << "; " << ended << " connection" << (ended == 1 ? "" : "s") << " ended";
    }
    io.out << "\n";
  }
  return 0;
}

}  // namespace kv
