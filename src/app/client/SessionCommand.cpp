// kvclient session: one workstation from request to leave, against one server.

#include <algorithm>
#include <iostream>

#include "app/client/CommandLine.h"
#include "app/client/Commands.h"
#include "app/client/HostIdentity.h"
#include "app/client/Sockets.h"
#include "app/client/StopSignal.h"
#include "app/client/WorkstationSession.h"
#include "core/TextCodec.h"

namespace kv::client {

namespace {

// Truncates toward zero: 2.5 s gives 2500 ms, and 0.0004 s gives 0 ms.
std::chrono::milliseconds Milliseconds(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// Each check runs only while the ones before it passed, so the first failure is the one returned.
Status ReadSessionOptions(const CommandLine& options, SessionOptions& session) {
  long long tcpPort = 0;
  long long udpPort = 0;
  long long hintPort = 0;
  double timeout = 5;
  double refresh = 10;
  Status status = options.Require("server");
  if (status) status = options.Require("port");
  if (status) status = options.Require("code");
  // --pool is required unless --request-only is given, since that mode never connects a product.
  if (status && !options.Has("request-only")) status = options.Require("pool");
  if (status) status = options.Integer("port", 1, 65535, 0, tcpPort);
  if (status) status = options.Integer("udp-port", 1, 65535, 0, udpPort);
  if (status) status = options.Integer("hint-port", 1, 65535, 0, hintPort);
  if (status) status = options.Seconds("timeout", 5, timeout);
  if (status) status = options.Seconds("refresh", 10, refresh);
  if (!status) return status;
  if (refresh < 0.1) return Status::Error("--refresh must be at least 0.1 s");
  const auto server = ResolveIPv4(*options.Value("server"));
  if (!server) return Status::Error("unknown server " + *options.Value("server"));
  if (const auto source = options.Value("source")) {
    const auto local = ResolveIPv4(*source);
    if (!local) return Status::Error("unknown source address " + *source);
    session.source = *local;
  }

  session.server = *server;
  session.tcpPort = static_cast<int>(tcpPort);
  // A udp-port of 0 leaves udpPort unset, so WorkstationSession takes the port from the server's
  // offer.
  if (udpPort != 0) session.udpPort = static_cast<int>(udpPort);
  // 0 here makes the WorkstationSession constructor use the TCP port number as the hint port.
  session.hintPort = static_cast<int>(hintPort);
  // Command-line texts are UTF-8, while the session works with GBK texts, so each one is converted
  // once here.
  session.poolId = Utf8ToGbk(options.ValueOr("pool", ""));
  session.code = Utf8ToGbk(*options.Value("code"));
  // --codes defaults to the --code value alone. The chosen code is put first when --codes leaves
  // it out, so --code QD --codes QS,QT gives QD,QS,QT.
  for (const auto& code : SplitList(options.ValueOr("codes", *options.Value("code")))) {
    session.codes.push_back(Utf8ToGbk(code));
  }
  if (std::find(session.codes.begin(), session.codes.end(), session.code) == session.codes.end()) {
    session.codes.insert(session.codes.begin(), session.code);
  }
  session.password = Utf8ToGbk(options.ValueOr("password", ""));
  // Without --mac or --name, the local machine's values are used.
  session.mac = Utf8ToGbk(options.ValueOr("mac", LocalMac()));
  session.computerName = Utf8ToGbk(options.ValueOr("name", LocalComputerName()));
  session.timeout = Milliseconds(timeout);
  session.refreshPeriod = Milliseconds(refresh);
  session.requestOnly = options.Has("request-only");
  return {};
}

}  // namespace

int RunSession(const std::vector<std::string>& args) {
  CommandLine options({"server", "port", "pool", "code", "codes", "password", "mac", "name",
                       "udp-port", "hint-port", "timeout", "refresh", "source"},
                      {"request-only"});
  SessionOptions session;
  Status status = options.Parse(args);
  if (status) status = ReadSessionOptions(options, session);
  if (!status) {
    std::cerr << "kvclient session: " << status.error() << "\n";
    return kExitUsage;
  }
  // Handlers go in before the session starts, so Ctrl-C during any wait ends it through
  // StopRequested.
  InstallStopHandlers();
  // unitbuf flushes after each output, so session lines appear at once even when standard output
  // is a pipe.
  std::cout << std::unitbuf;
  WorkstationSession workstation(std::move(session), std::cout, std::cerr);
  return workstation.Run();
}

}  // namespace kv::client
