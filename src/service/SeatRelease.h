// The administrator frees a seat: the workstation's connections that hold product `code` of
// pool `poolId` are ended as if lost (the registry frees the seat at once; the workstation sees
// its link end), and a workstation only requesting the product is dropped from its request list.
// Called for kvserverctl release, the window's "断开连接" and the web page. Service thread only.
#pragma once

#include <string>
#include <vector>

#include "core/Status.h"
#include "net/ControlProtocol.h"

namespace kv {

class ClientRegistry;
class PoolInventory;

// `host` is a computer name (letter case ignored) or an IP address. Unknown pool, product or
// host: an error (kNotFound) whose message lists what exists (UTF-8).
Status ReleaseSeat(PoolInventory& pools, ClientRegistry& registry, const std::string& poolId,
                   const std::string& code, const std::string& host,
                   std::vector<ReleasedSeat>& released);

}  // namespace kv
