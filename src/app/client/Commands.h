// The commands of kvclient. Each takes the words after its name and returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace kv::client {

// Exit statuses shared by the commands.
enum ExitStatus : int {
  kExitOk = 0,
  kExitNetwork = 1,   // the server cannot be reached, or the connection broke
  kExitUsage = 2,     // bad options, as for the other programs
  kExitNoReply = 3,   // the server did not answer in time (no offer, no reply)
  kExitRefused = 4,   // "1CONNECTFAIL": not requested, MAC not admitted, unknown pool/product
  kExitPassword = 5,  // "50": wrong password for the pool
  kExitProtocol = 6,  // a reply that is none of those the protocol allows
};

int RunDiscover(const std::vector<std::string>& args);
int RunSession(const std::vector<std::string>& args);
int RunLoad(const std::vector<std::string>& args);

// The usage text of kvclient as a whole, with the exit statuses.
const char* UsageText();

}  // namespace kv::client
