// Everything a protocol handler reads or changes: the pools, the registry, the configuration,
// the service around it, the server's own name and ports, the budgets of the sources and the
// memo of requests turned away.
#pragma once

#include <string>

#include "service/DatagramNames.h"
#include "service/SourceBudget.h"
#include "service/TurnedAway.h"

namespace kv {

class ClientRegistry;
class ConfigStore;
class PoolInventory;
class ServiceHooks;

struct ServerContext {
  PoolInventory& pools;
  ClientRegistry& registry;
  const ConfigStore& config;
  ServiceHooks& hooks;
  std::string computerName;  // GBK, trimmed, at most 31 characters
  int AppTcpPort = 6000;
  int AppUdpPort = 0;
  // What each source may still cost: discovery and password checks beyond it are dropped.
  SourceBudgets budgets{};
  // Which workstations were lately turned away from which products (counted once a window).
  TurnedAwayMemo turnedAway{};
  // The names workstations sent in discovery datagrams, to restore what the TCP link loses.
  DatagramNames datagramNames{};
};

}  // namespace kv
