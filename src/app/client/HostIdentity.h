// Who this machine says it is when it plays a workstation: computer name and MAC.
#pragma once

#include <string>

namespace kv::client {

// The machine's host name (UTF-8), "WORKSTATION" when it cannot be read.
std::string LocalComputerName();

// The MAC of the first network interface that has one, as "AA-BB-CC-DD-EE-FF";
// "00-00-00-00-00-00" when there is none.
std::string LocalMac();

}  // namespace kv::client
