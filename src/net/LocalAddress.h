// The machine's current local IPv4 address: where the TCP listener binds when no address is
// configured, and when the administrator starts it again.
#pragma once

#include <string>

namespace kv {

// The first IPv4 address of an interface that is up and not a loopback, as dotted text;
// "127.0.0.1" when there is none.
std::string LocalIPv4Address();

}  // namespace kv
