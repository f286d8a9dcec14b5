// A server's state without its threads and sockets, for the protocol handler tests, the
// benchmarks and the fuzz targets: the inventory, the registry on a hand-moved clock, hooks that
// record what the service would do, and the handlers' context over a program folder's
// configuration. Commands go straight to the handlers, as the listeners hand them over.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ConfigStore.h"
#include "model/ClientRegistry.h"
#include "model/Connection.h"
#include "model/PoolInventory.h"
#include "service/ServerContext.h"
#include "service/TcpCommands.h"
#include "service/UdpDatagrams.h"
#include "support/ManualClock.h"
#include "support/ProgramHome.h"
#include "support/RecordingHooks.h"

namespace kv {

class InProcessServer {
 public:
  // With a program folder of its own below the temporary folder, named after `prefix`.
  explicit InProcessServer(std::string_view prefix = "kv-server",
                           RecordingHooks::Keep keep = RecordingHooks::Keep::kEverything);
  // With the configuration of a program folder that outlives the server: a fuzz target makes
  // one folder per process, not one per input.
  InProcessServer(const ConfigStore& sharedConfig, RecordingHooks::Keep keep);
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  // The server's own program folder; only for a server made with one.
  ProgramHome& Home();

  // A TCP command of `connection`, as the connection hands it over; the reply.
  std::string Tcp(const std::shared_ptr<Connection>& connection, std::string_view text) {
    return HandleTcpCommand(ctx, connection, text);
  }
  // A datagram from ip:port, as the UDP listener hands it over; the reply, if any.
  std::optional<std::string> Udp(std::string_view text, const std::string& ip = "127.0.0.20",
                                 int port = 40000) {
    return HandleUdpDatagram(ctx, text, ip, port);
  }

 private:
  std::unique_ptr<ProgramHome> home_;  // first: the configuration below reads it

 public:
  const ConfigStore& config;
  ManualClock clock;
  PoolInventory pools;
  ClientRegistry registry{pools, clock};
  RecordingHooks hooks;
  ServerContext ctx{pools, registry, config, hooks, "KVHOST", 6000, 5000};
};

}  // namespace kv
