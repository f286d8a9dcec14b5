// The service time of a refresh scan's first tick over many connected workstations: collecting
// every context (ScanClientInfo) and writing the probe on each. Writes go to connections that
// discard them, so this is the service thread's own work without the socket calls; the baseline
// is the bare loop of one virtual write per connection, measured in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/ConfigStore.h"
#include "model/ClientRegistry.h"
#include "model/LockInventory.h"
#include "net/RefreshScan.h"
#include "support/ManualClock.h"
#include "support/ManualScheduler.h"

namespace {

class DiscardingConnection final : public kv::Connection {
 public:
  explicit DiscardingConnection(kv::PeerId peer) : peer_(std::move(peer)) {}
  const kv::PeerId& Peer() const override { return peer_; }
  void Write(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }

 private:
  kv::PeerId peer_;
};

std::string HostIp(int i) {
  return "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
         std::to_string(i % 256);
}

// One pool with product QD and `hosts` workstations connected to it, one connection each.
struct ConnectedOffice {
  explicit ConnectedOffice(int hosts)
      : config(std::filesystem::temp_directory_path() / "kv-no-such-home"), registry(pools, clock) {
    auto pool = std::make_unique<kv::TLockInfo>();
    pool->LockId = "P01";
    auto product = std::make_unique<kv::TProduce>();
    product->ProceduceId = "QD";
    pool->ProductList.Append("QD", std::move(product));
    pools.LockInfoList.Append("P01", std::move(pool));
    for (int i = 0; i < hosts; ++i) {
      const std::string ip = HostIp(i);
      auto connection = std::make_shared<DiscardingConnection>(kv::PeerId{ip, 40000});
      registry.AddClientInfo(config.Snapshot(), "PC", ip, "AA", "QD", 6000, "");
      registry.UpDateClientInfo(connection, ip, "QD", "P01");
      connections.push_back(std::move(connection));
    }
  }

  kv::ManualClock clock;
  kv::ConfigStore config;
  kv::LockInventory pools;
  kv::ClientRegistry registry;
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
    for (const auto& connection : office.connections) connection->Write("4SERVERTEST");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BaselineOneWritePerConnection)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
