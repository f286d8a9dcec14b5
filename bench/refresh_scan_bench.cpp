// The service time of a refresh scan's first tick over many connected workstations: collecting
// every context (BeginRefreshScan) and writing the probe on each. Writes go to connections that
// discard them, so this is the service thread's own work without the socket calls; the baseline
// is the bare loop of one virtual write per connection, measured in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/WireWords.h"
#include "model/ClientRegistry.h"
#include "model/PoolInventory.h"
#include "service/MessageParser.h"
#include "service/RefreshScan.h"
#include "support/DiscardingConnection.h"
#include "support/InProcessServer.h"
#include "support/ManualScheduler.h"
#include "support/PoolBuilder.h"

namespace {

std::string HostIp(int i) {
  return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
         std::to_string(i % 256);
}

// One pool with product QD and `hosts` workstations connected to it, one connection each.
struct ConnectedOffice : kv::InProcessServer {
  explicit ConnectedOffice(int hosts)
      : InProcessServer("kv-scan-bench", kv::RecordingHooks::Keep::kCounts) {
    kv::AddPool(pools, "P01", {"QD"});
    for (int i = 0; i < hosts; ++i) {
      const std::string ip = HostIp(i);
      auto connection = std::make_shared<kv::DiscardingConnection>(kv::PeerId{ip, 40000});
      registry.AddRequests(config.Snapshot(), "PC", ip, "AA", kv::ParseProductCodes("QD"), 6000,
                           "");
      registry.ConfirmSeat(connection, ip, "QD", "P01");
      connections.push_back(std::move(connection));
    }
  }

  std::vector<std::shared_ptr<kv::Connection>> connections;
};

void BM_FirstScanTick(benchmark::State& state) {
  ConnectedOffice office(static_cast<int>(state.range(0)));
  kv::ManualScheduler scheduler(office.clock);
  kv::RefreshScan scan(office.registry, scheduler, 1, {});
  for (auto _ : state) {
    scan.RefreshData();
    scheduler.Advance(kv::RefreshScan::kRefreshDataDelay);  // the scan begins and probes
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstScanTick)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BaselineOneWritePerConnection(benchmark::State& state) {
  ConnectedOffice office(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (const auto& connection : office.connections) connection->Write(kv::wire::kProbe);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BaselineOneWritePerConnection)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
