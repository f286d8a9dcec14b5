// The control channel's request line parser, and the reply parser of kvserverctl. Checked:
// - an error reply built from a refused request reads back with the same message;
// - a hint request built again from what was parsed parses to the same pool and text;
// - a hint for a pool the server holds, whatever its text holds, reaches exactly the
//   workstations waiting in that pool and leaves the registry sound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzWorld.h"
#include "core/TextCodec.h"
#include "net/ControlProtocol.h"
#include "service/ServerHint.h"

namespace {

using kv::fuzz::Require;

std::size_t Waiting(const kv::PoolRecord& pool) {
  std::size_t count = 0;
  for (const auto& product : pool.ProductList) count += product.object->PendingList.Count();
  return count;
}

void CheckHint(const kv::ControlRequest& request) {
  const kv::ControlRequest again = kv::ParseControlRequest(
      kv::HintRequestLine(kv::GbkToUtf8(request.pool), kv::GbkToUtf8(request.text)));
  Require(again.ok() && again.command == kv::ControlCommand::Hint && again.pool == request.pool &&
              again.text == request.text,
          "a hint request does not read back");

  kv::fuzz::FuzzWorld world;
  world.Populate();
  const kv::PoolRecord* pool = world.pools.PoolList.Find(request.pool);
  if (pool == nullptr) return;  // the service answers with an error and sends nothing
  const std::size_t expected = Waiting(*pool);
  std::vector<long> writesBefore;
  for (const auto& connection : world.connections) writesBefore.push_back(connection->writes);
  (void)kv::SendServerHint(world.ctx, request.pool, request.text);
  world.Check(kv::Orphans::Allowed, "hint");
  Require(static_cast<std::size_t>(world.hooks.datagramsSent) == expected,
          "a hint reached other workstations");
  // Host .10 holds a context on connections 0 and 1; host .11 none.
  for (std::size_t i = 0; i < world.connections.size(); ++i) {
    const long written = world.connections[i]->writes - writesBefore[i];
    Require(written == (i < 2 ? 1 : 0), "a hint missed a connection or reached a stranger");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  (void)kv::ParseControlReply(line);

  const kv::ControlRequest request = kv::ParseControlRequest(line);
  if (!request.ok()) {
    const kv::ControlReply echoed = kv::ParseControlReply(kv::ControlErrorReply(request.error));
    Require(!echoed.ok && echoed.error == request.error, "an error reply does not read back");
    return 0;
  }
  if (request.command == kv::ControlCommand::Hint) CheckHint(request);
  return 0;
}
