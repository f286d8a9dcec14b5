// The UDP datagram handler and the server hint: each input is a sequence of datagrams from three
// hosts (one connected, one waiting, one unknown), mixed with TCP commands, server hints,
// refresh scans and lost connections; the registry's invariants are checked after every step.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::fuzz::FuzzWorld world;
  world.Populate();
  for (const std::string_view step : kv::fuzz::SplitInput(data, size)) {
    world.Step(step, kv::fuzz::Channel::Udp);
  }
  return 0;
}
