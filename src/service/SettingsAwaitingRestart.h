// The server parameters that a reload reads but cannot put in force: the listeners' ports and
// address and the refresh period are taken at start-up only.
#pragma once

#include <string>
#include <vector>

#include "service/ServiceTypes.h"

namespace kv {

// One line per parameter that `read` changes from `inForce` (UTF-8), e.g.
// "TCPPort 6000 -> 6001 takes effect at the next start".
std::vector<std::string> SettingsAwaitingRestart(const ServerSettings& inForce,
                                                 const ServerSettings& read);

}  // namespace kv
