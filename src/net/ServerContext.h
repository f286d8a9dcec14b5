// Everything a protocol handler reads or changes: the pools, the registry, the configuration,
// the service around it and the server's own name and ports.
#pragma once

#include <string>

namespace kv {

class ClientRegistry;
class ConfigStore;
class LockInventory;
class ServiceHooks;

struct ServerContext {
  LockInventory& pools;
  ClientRegistry& registry;
  const ConfigStore& config;
  ServiceHooks& hooks;
  std::string computerName;  // GBK, trimmed, at most 31 characters
  int AppTcpPort = 6000;
  int AppUdpPort = 0;
};

}  // namespace kv
