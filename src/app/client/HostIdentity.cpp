/*
 * Reads the identity this machine presents as a workstation. The host name comes from gethostname.
 * The MAC is the first usable one found by reading each /sys/class/net interface's address file in
 * sorted path order, then rewritten with dashes and uppercase hex.
 */
#include "app/client/HostIdentity.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/TextUtil.h"

namespace kv::client {

std::string LocalComputerName() {
  std::array<char, 256> name{};
  // One byte is held back from gethostname, so the zero-filled array still ends in a terminator
  // when the name is truncated.
  if (gethostname(name.data(), name.size() - 1) != 0) return "WORKSTATION";
  const std::string trimmed(Trim(name.data()));
  return trimmed.empty() ? "WORKSTATION" : trimmed;
}

std::string LocalMac() {
  namespace fs = std::filesystem;
  std::vector<fs::path> interfaces;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/class/net", error)) {
    interfaces.push_back(entry.path());
  }
  std::sort(interfaces.begin(), interfaces.end());
  for (const auto& interface : interfaces) {
    std::ifstream file(interface / "address");
    std::string mac;
    // Skips unreadable, malformed and all-zero addresses; the sort above makes the pick the same
    // on every run.
    if (!(file >> mac) || mac.size() != 17 || mac == "00:00:00:00:00:00") continue;
    std::transform(mac.begin(), mac.end(), mac.begin(), [](char c) {
      return c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return mac;
  }
  return "00-00-00-00-00-00";
}

}  // namespace kv::client
