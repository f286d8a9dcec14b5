// What one load run plays: how many workstations, doing what, for how long.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::client {

enum class LoadMode {
  kVersion,   // "V" request and reply
  kDiscover,  // discovery datagrams
  kCycle,     // ConnectS, connect, release, exit, on a new connection each time
  kHold,      // connected workstations that stay and answer probes
};

struct LoadOptions {
  LoadMode mode = LoadMode::kVersion;
  in_addr server{};
  int tcpPort = 0;
  int udpPort = 0;
  std::size_t hosts = 1;
  in_addr firstHost{};
  std::optional<std::chrono::milliseconds> duration;  // none: until Ctrl-C (hold only)
  std::optional<std::uint64_t> count;                 // operations to complete
  std::vector<std::string> codes;                     // GBK
  std::string poolId;                                 // GBK
  std::chrono::milliseconds timeout{5000};            // per reply
  std::size_t concurrency = 256;                      // workstations setting up at once
  // Between the release, which has no reply, and the exit: the link has no framing, so the two
  // must reach the server in separate reads.
  std::chrono::milliseconds gap{20};
  bool test = false;  // discover with "CLIENTTEST"
};

const char* LoadModeName(LoadMode mode);

}  // namespace kv::client
