/*
 * Compares the server parameters in force with the ones just read. Returns one UTF-8 line per
 * difference, checked in the order UDP port, TCP port, server address, refresh period.
 */
#include "service/SettingsAwaitingRestart.h"

#include "core/SettingsSections.h"
#include "core/TextCodec.h"

namespace kv {

namespace {

// Compares the rendered texts. For example, TCP ports 6000 and 6001 give "[section] key 6000 ->
// 6001 takes effect at the next start". Equal texts add no line.
void Compare(std::string_view section, std::string_view key, const std::string& inForce,
             const std::string& read, std::vector<std::string>& lines) {
  if (inForce == read) return;
  lines.push_back("[" + std::string(section) + "] " + std::string(key) + " " + inForce + " -> " +
                  read + " takes effect at the next start");
}

}  // namespace

std::vector<std::string> SettingsAwaitingRestart(const ServerSettings& inForce,
                                                 const ServerSettings& read) {
  using Parameters = ServerParameterSection;
  std::vector<std::string> lines;
  Compare(Parameters::kName, Parameters::kUdpPort, std::to_string(inForce.AppUdpPort),
          std::to_string(read.AppUdpPort), lines);
  Compare(Parameters::kName, Parameters::kTcpPort, std::to_string(inForce.AppTcpPort),
          std::to_string(read.AppTcpPort), lines);
  // The address is converted from GBK to UTF-8 before it is compared and written.
  Compare(ServerAddressSection::kName, ServerAddressSection::kAddress,
          GbkToUtf8(inForce.AppServerIp), GbkToUtf8(read.AppServerIp), lines);
  Compare(Parameters::kName, Parameters::kRefreshTime,
          std::to_string(inForce.AppRefreshTime) + " min",
          std::to_string(read.AppRefreshTime) + " min", lines);
  return lines;
}

}  // namespace kv
