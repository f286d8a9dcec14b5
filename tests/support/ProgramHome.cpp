/*
 * Builds the files a program folder needs for tests. IniText writes sections as cfg.ini text, and
 * LoopbackServerSections gives the settings for a server that listens on loopback only.
 * ProgramHome makes a temporary folder and a ConfigStore on its path, optionally creates cfg/, and
 * writes or reads cfg.ini and pools.json as raw bytes.
 */
#include "support/ProgramHome.h"

#include <fstream>
#include <iterator>

namespace kv {

std::string IniText(const std::vector<IniSection>& sections, std::string_view newline) {
  std::string text;
  for (const IniSection& section : sections) {
    text += "[" + section.name + "]";
    text += newline;
    for (const auto& [key, value] : section.keys) {
      text += key + "=" + value;
      text += newline;
    }
  }
  return text;
}

std::vector<IniSection> LoopbackServerSections(int udpPort, int tcpPort, int refreshMs) {
  return {{.name = "ServerParameter",
           .keys = {{"UdpPort", std::to_string(udpPort)},
                    {"TCPPort", std::to_string(tcpPort)},
                    {"RefreshTime", std::to_string(refreshMs)}}},
          {.name = "ServerIP", .keys = {{"Address", "127.0.0.1"}}}};
}

ProgramHome::ProgramHome(std::string_view prefix, Cfg cfg, const std::filesystem::path& base)
    : folder_(prefix, base), config_(folder_.Path()) {
  if (cfg == Cfg::kMade) std::filesystem::create_directories(Path() / "cfg");
}

ProgramHome::~ProgramHome() {
  std::error_code ignored;
  // The error_code overload does not throw, so a cfg/ that was never made does not stop the
  // destructor.
  std::filesystem::permissions(Path() / "cfg", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
}

void ProgramHome::WriteConfig(std::string_view bytes) const {
  folder_.Write(std::filesystem::path("cfg") / "cfg.ini", bytes);
}

std::string ProgramHome::ReadConfig() const {
  std::ifstream in(ConfigFile(), std::ios::binary);
  // A missing file leaves the stream failed, and the result is empty.
  return {std::istreambuf_iterator<char>(in), {}};
}

void ProgramHome::WritePools(std::string_view json) const {
  folder_.Write(std::filesystem::path("cfg") / "pools.json", json);
}

}  // namespace kv
