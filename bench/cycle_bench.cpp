// The service thread's own work for one workstation's whole cycle, without sockets: its request
// ("ConnectS" for QD), its connect to QD of the pool, its release, its exit, and the end of its
// connection, against one pool with 10 and with 5,000 other workstations connected. 64
// workstations take turns, as in the load benchmark's cycle. The usage history and the window's
// page are not part of it (their hooks do nothing here). "cold:1" empties the caches before each
// command, as the kernel's work between two commands does in the server; its time includes the
// cost of pausing the timing, which "cold:2" measures alone.
//
//   build/bin/cycle_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/WireWords.h"
#include "model/ClientRegistry.h"
#include "model/PoolInventory.h"
#include "service/ServerContext.h"
#include "service/TcpCommands.h"
#include "support/DiscardingConnection.h"
#include "support/InProcessServer.h"
#include "support/ManualClock.h"
#include "support/PoolBuilder.h"
#include "support/ProgramHome.h"

namespace {

constexpr int kCycling = 64;
const std::string kPool = "P001";

std::string HostIp(int i) {
  return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
         std::to_string(i % 256);
}
std::string HostMac(int i) {
  char mac[18];
  std::snprintf(mac, sizeof mac, "02-00-0A-%02X-%02X-%02X", i / 65536 % 256, i / 256 % 256,
                i % 256);
  return mac;
}

// One workstation's commands, on the wire as kvclient's cycle sends them.
struct Workstation {
  explicit Workstation(int i)
      : peer{HostIp(i + 1), 40000},
        request(kv::wire::RequestCommand(kv::wire::RequestText(
            kv::wire::kConnectKeyword, "LOAD-" + std::to_string(i), HostMac(i), "QD"))),
        connect(kv::wire::ConnectCommand("QD", kPool, HostMac(i), "")),
        release(kv::wire::ReleaseCommand(kPool, "QD")),
        exit("C" + kv::wire::ExitText(kv::wire::ClaimGroup("QD", kPool))) {}
  kv::PeerId peer;
  std::string request, connect, release, exit;
};

struct Office : kv::InProcessServer {
  explicit Office(int others) : InProcessServer("kv-cycle", kv::RecordingHooks::Keep::kCounts) {
    Home().Config().SetWatched(true);  // as in the service, which watches the file for changes
    kv::AddPool(pools, kPool, {"QD", "QS"}, "20000");
    for (int i = 0; i < others; ++i) {
      const Workstation held(kCycling + i);
      auto connection = std::make_shared<kv::DiscardingConnection>(held.peer);
      Tcp(connection, held.request);
      Tcp(connection, held.connect);
      connections.push_back(std::move(connection));
      if (i % 1000 == 999) clock.Advance(std::chrono::seconds(10));  // budgets refill
    }
    for (int i = 0; i < kCycling; ++i) cycling.emplace_back(i);
  }

  std::vector<std::shared_ptr<kv::Connection>> connections;
  std::vector<Workstation> cycling;
};

// Touches memory well beyond the core's own caches (`touch`), outside the timing: in the
// server, the kernel's work for a command's reply and the next read comes between two commands.
void EmptyCaches(benchmark::State& state, bool touch) {
  static std::vector<char> elsewhere(4 << 20);
  state.PauseTiming();
  if (touch) {
    for (std::size_t i = 0; i < elsewhere.size(); i += 64) ++elsewhere[i];
    benchmark::ClobberMemory();
  }
  state.ResumeTiming();
}

// range(0): other workstations connected; range(1): 1 to empty the caches before each command,
// 2 to pause the timing there as 1 does but touch nothing (what the pauses cost of 1's figure).
void BM_Cycle(benchmark::State& state) {
  Office office(static_cast<int>(state.range(0)));
  const std::int64_t cold = state.range(1);
  auto between = [&] {
    if (cold != 0) EmptyCaches(state, cold == 1);
  };
  int turn = 0;
  for (auto _ : state) {
    const Workstation& station = office.cycling[static_cast<std::size_t>(turn)];
    turn = (turn + 1) % kCycling;
    auto connection = std::make_shared<kv::DiscardingConnection>(station.peer);
    for (const std::string* command :
         {&station.request, &station.connect, &station.release, &station.exit}) {
      between();
      benchmark::DoNotOptimize(office.Tcp(connection, *command));
    }
    between();
    office.registry.ConnectionLost(station.peer);
    if (turn == 0) office.clock.Advance(std::chrono::milliseconds(100));  // budgets refill
  }
  if (office.registry.WorkstationList.Count() != state.range(0)) {
    state.SkipWithError("the cycles left workstations behind");
  }
}
BENCHMARK(BM_Cycle)
    ->ArgNames({"others", "cold"})
    ->Args({10, 0})
    ->Args({5000, 0})
    ->Args({10, 1})
    ->Args({10, 2});

}  // namespace

BENCHMARK_MAIN();
