// The made-up workstations of the load mode, each on its own loopback address (the server tells
// workstations apart by address), with a computer name and a MAC made from that address.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kv::client {

// The index-th address from `first` on, stepping over addresses whose last byte is 0 or 255, so
// that thousands of workstations run over 127.0.0.x, 127.0.1.x and on.
inline in_addr LoopbackHost(in_addr first, std::size_t index) {
  // 254 usable addresses in every block of 256: last byte 1 to 254.
  std::uint32_t block = ntohl(first.s_addr) >> 8;
  std::uint32_t last = ntohl(first.s_addr) & 0xFF;
  if (last == 255) {
    ++block;
    last = 1;
  }
  if (last == 0) last = 1;
  const std::size_t offset = (last - 1) + index;
  block += static_cast<std::uint32_t>(offset / 254);
  last = static_cast<std::uint32_t>(offset % 254) + 1;
  return in_addr{.s_addr = htonl((block << 8) | last)};
}

// A locally administered MAC made from the address: 127.0.0.2 gives "02-00-7F-00-00-02".
inline std::string SyntheticMac(in_addr address) {
  const std::uint32_t host = ntohl(address.s_addr);
  std::array<char, 24> text{};
  std::snprintf(text.data(), text.size(), "02-00-%02X-%02X-%02X-%02X",
                static_cast<unsigned>((host >> 24) & 0xFF),
                static_cast<unsigned>((host >> 16) & 0xFF),
                static_cast<unsigned>((host >> 8) & 0xFF), static_cast<unsigned>(host & 0xFF));
  return text.data();
}

// "LOAD-127-0-0-2": a computer name that says where the workstation came from.
inline std::string SyntheticComputerName(in_addr address) {
  const std::uint32_t host = ntohl(address.s_addr);
  return "LOAD-" + std::to_string(host >> 24) + "-" + std::to_string((host >> 16) & 0xFF) + "-" +
         std::to_string((host >> 8) & 0xFF) + "-" + std::to_string(host & 0xFF);
}

}  // namespace kv::client
