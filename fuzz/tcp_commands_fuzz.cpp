// The TCP command dispatcher: each input is a sequence of commands from three connections of two
// hosts, with refresh scans, lost connections, server hints and the clock moving in between, so
// that the registry's states are explored; its invariants are checked after every step.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kv::fuzz::FuzzWorld world;
  for (const std::string_view step : kv::fuzz::SplitInput(data, size)) {
    world.Step(step, kv::fuzz::Channel::Tcp);
  }
  return 0;
}
