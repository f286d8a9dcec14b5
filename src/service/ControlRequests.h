// The service's answers to the control channel (kvserverctl, and anything else on the control
// socket): status, hint, refresh, release and the pools' settings (password, mac, caption), each
// request read and each reply written by the control protocol (net/ControlProtocol.h). Service
// thread only.
#pragma once

#include <string>

#include "net/ControlProtocol.h"

namespace kv {

struct Actor;
struct PoolSettings;
class Service;

// A pool's settings as the settings replies carry them: {"id","caption","hasPassword","macs"}
// (UTF-8).
Json PoolSettingsJson(const PoolSettings& settings);

// One request line of `actor` (the user at the other end); returns the reply line.
std::string HandleControlRequest(Service& service, const std::string& line, const Actor& actor);

}  // namespace kv
