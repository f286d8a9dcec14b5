// The server's computer name as workstations see it in offer replies.
#pragma once

#include <string>

namespace kv {

// The machine's host name, blanks and control characters trimmed, cut to 31 characters, in
// GBK; empty when it cannot be read.
std::string ReadComputerName();

}  // namespace kv
