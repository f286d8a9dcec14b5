// kvserverctl's side of the control channel: one request line to HOME/cfg/kvserver.sock, one
// reply line back, with the reasons a server may not be reached told apart.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "net/ControlProtocol.h"

namespace kv {

// Sends `requestLine` to the server at `home` and returns its reply; on failure prints why to
// `err` (no server, permission denied, a refusal by the server) and returns nothing.
std::optional<ControlReply> AskServer(const std::filesystem::path& home,
                                      const std::string& requestLine, std::ostream& err);

// The same, except that when no server runs at `home` (no socket, or nobody listening on it) it
// says nothing and sets `noServer`: the caller does the work itself.
std::optional<ControlReply> AskServerIfRunning(const std::filesystem::path& home,
                                               const std::string& requestLine, std::ostream& err,
                                               bool& noServer);

}  // namespace kv
