// kvclient load: many workstations at once against a server on this machine.

#include <iostream>
#include <map>

#include "app/client/CommandLine.h"
#include "app/client/Commands.h"
#include "app/client/LoadRunner.h"
#include "app/client/Report.h"
#include "app/client/Sockets.h"
#include "app/client/StopSignal.h"
#include "core/TextCodec.h"

namespace kv::client {

namespace {

constexpr double kDefaultSeconds = 10;

// Maps --mode to a LoadMode. A missing option looks up the empty string, which matches no entry,
// so it gets the same error as an unknown word.
Status ReadMode(const CommandLine& options, LoadMode& mode) {
  static const std::map<std::string, LoadMode> modes = {{"v", LoadMode::kVersion},
                                                        {"discover", LoadMode::kDiscover},
                                                        {"cycle", LoadMode::kCycle},
                                                        {"hold", LoadMode::kHold}};
  const auto found = modes.find(options.ValueOr("mode", ""));
  if (found == modes.end()) return Status::Error("--mode must be v, discover, cycle or hold");
  mode = found->second;
  return {};
}

// Both addresses must be loopback, and --first-host defaults to 127.0.0.2. Dereferencing the
// --server value relies on ReadLoadOptions having required it before calling here.
Status ReadAddresses(const CommandLine& options, LoadOptions& load) {
  const auto server = ResolveIPv4(*options.Value("server"));
  if (!server) return Status::Error("unknown server " + *options.Value("server"));
  if (!IsLoopback(*server)) {
    return Status::Error(
        "the load mode only runs against a server on this machine "
        "(a 127.x.x.x address)");
  }
  const auto first = ResolveIPv4(options.ValueOr("first-host", "127.0.0.2"));
  if (!first || !IsLoopback(*first))
    return Status::Error("--first-host must be a 127.x.x.x address");
  load.server = *server;
  load.firstHost = *first;
  return {};
}

Status ReadNumbers(const CommandLine& options, LoadOptions& load) {
  long long tcpPort = 0, udpPort = 0, hosts = 0, count = 0, concurrency = 0, gap = 0;
  double duration = 0, timeout = 0;
  // Each Integer call gets bounds and a fallback (256 for concurrency, 20 for gap-ms). The chain
  // stops at the first failure, which is returned before anything is stored in `load`.
  Status status = options.Integer("tcp-port", 1, 65535, 0, tcpPort);
  if (status) status = options.Integer("udp-port", 1, 65535, 0, udpPort);
  if (status) status = options.Integer("hosts", 1, 1000000, 1, hosts);
  if (status) status = options.Integer("count", 1, 1LL << 50, 1, count);
  if (status) status = options.Integer("concurrency", 1, 100000, 256, concurrency);
  if (status) status = options.Integer("gap-ms", 0, 10000, 20, gap);
  if (status) status = options.Seconds("duration", kDefaultSeconds, duration);
  if (status) status = options.Seconds("timeout", 5, timeout);
  if (!status) return status;
  load.tcpPort = static_cast<int>(tcpPort);
  load.udpPort = static_cast<int>(udpPort);
  load.hosts = static_cast<std::size_t>(hosts);
  // Without --count the field stays unset, so the parsed fallback of 1 never becomes a limit.
  if (options.Has("count")) load.count = static_cast<std::uint64_t>(count);
  // A hold lasts until Ctrl-C; a counted run is bounded by its count (and by --duration if given).
  const bool unbounded = load.mode == LoadMode::kHold || (load.count && !options.Has("duration"));
  // Reads load.mode, so ReadMode must already have run. For example, cycle with neither --count
  // nor --duration gets the 10 s default. Hold, or --count 500, without --duration leaves duration
  // empty, so the run ends on Ctrl-C or at the count.
  if (!unbounded || options.Has("duration")) {
    load.duration = std::chrono::milliseconds(static_cast<long long>(duration * 1000));
  }
  load.concurrency = static_cast<std::size_t>(concurrency);
  load.gap = std::chrono::milliseconds(gap);
  load.timeout = std::chrono::milliseconds(static_cast<long long>(timeout * 1000));
  return {};
}

Status ReadLoadOptions(const CommandLine& options, LoadOptions& load) {
  Status status = options.Require("server");
  if (status) status = options.Require("mode");
  if (status) status = ReadMode(options, load.mode);
  const bool datagrams = load.mode == LoadMode::kDiscover;
  // Discovery uses only datagrams, so it needs --udp-port; every other mode needs --tcp-port. If
  // ReadMode failed, status already holds that error and this step is skipped.
  if (status) status = options.Require(datagrams ? "udp-port" : "tcp-port");
  if (status && (load.mode == LoadMode::kCycle || load.mode == LoadMode::kHold)) {
    status = options.Require("pool");
  }
  if (status) status = ReadAddresses(options, load);
  if (status) status = ReadNumbers(options, load);
  if (!status) return status;
  // --codes defaults to QD, and each listed code is converted to GBK like the pool id below; a
  // list that yields no codes is rejected.
  for (const auto& code : SplitList(options.ValueOr("codes", "QD"))) {
    load.codes.push_back(Utf8ToGbk(code));
  }
  if (load.codes.empty()) return Status::Error("--codes names no product");
  load.poolId = Utf8ToGbk(options.ValueOr("pool", ""));
  load.test = options.Has("test");
  return {};
}

// Prints one line per top-level summary key, with each value written as JSON.
void PrintText(const nlohmann::json& summary) {
  for (const auto& [key, value] : summary.items()) {
    std::cout << key << ": " << DumpJson(value) << "\n";
  }
}

}  // namespace

int RunLoad(const std::vector<std::string>& args) {
  CommandLine options({"server", "tcp-port", "udp-port", "hosts", "first-host", "mode", "duration",
                       "count", "codes", "pool", "timeout", "concurrency", "gap-ms"},
                      {"json", "test"});
  LoadOptions load;
  Status status = options.Parse(args);
  if (status) status = ReadLoadOptions(options, load);
  if (!status) {
    std::cerr << "kvclient load: " << status.error() << "\n";
    return kExitUsage;
  }
  // A limit of zero or below skips the check. Otherwise 64 descriptors are reserved beyond one per
  // workstation; for example, a limit of 1024 allows at most 960 hosts.
  const long limit = RaiseFdLimit();
  if (limit > 0 && load.hosts + 64 > static_cast<std::size_t>(limit)) {
    std::cerr << "kvclient load: " << load.hosts << " workstations need more open files than "
              << "the limit of " << limit << "\n";
    return kExitUsage;
  }
  // Installed before the run, so Ctrl-C ends the runner's loop and the summary below is still
  // printed.
  InstallStopHandlers();
  LoadRunner runner(std::move(load));
  // Only a failure inside the runner maps to kExitNetwork; the option errors above return
  // kExitUsage.
  if (status = runner.Run(); !status) {
    std::cerr << "kvclient load: " << status.error() << "\n";
    return kExitNetwork;
  }
  if (options.Has("json")) {
    std::cout << DumpJson(runner.Summary()) << std::endl;
  } else {
    PrintText(runner.Summary());
  }
  return kExitOk;
}

}  // namespace kv::client
