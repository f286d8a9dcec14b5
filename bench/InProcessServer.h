// A server's state without its threads and sockets, for the in-process benchmarks: a program
// folder of its own, a manual clock, the inventory, the registry and the handlers' context,
// whose hooks build no page and send no datagram.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/ConfigStore.h"
#include "model/ClientRegistry.h"
#include "model/Connection.h"
#include "model/LockInventory.h"
#include "service/ServerContext.h"
#include "service/ServiceHooks.h"
#include "service/TcpCommands.h"
#include "support/ManualClock.h"
#include "support/ProgramHome.h"

namespace kv {

class QuietHooks final : public ServiceHooks {
 public:
  void LoadCurPageInfo() override {}
  void SendDatagram(const std::string&, int, std::string_view text) override {
    benchmark::DoNotOptimize(text.data());
  }
};

struct InProcessServer {
  explicit InProcessServer(const char* folder) : home(folder), registry(pools, clock) {
    ctx.budgets.UseClock(clock);
  }

  // A TCP command of `connection`, as the connection hands it over; the reply.
  std::string Tcp(const std::shared_ptr<Connection>& connection, std::string_view text) {
    return RtcTcpServerDataReceived(ctx, connection, text);
  }

  ProgramHome home;
  const ConfigStore& config = std::as_const(home).Config();
  ManualClock clock;
  LockInventory pools;
  ClientRegistry registry;
  QuietHooks hooks;
  ServerContext ctx{pools, registry, config, hooks, "KVHOST", 6000, 5000};
};

}  // namespace kv
