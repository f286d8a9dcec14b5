// The service's answers to the control channel (kvserverctl, and anything else on the control
// socket): status, hint, refresh, release, reload, the pools' settings (password, mac, caption),
// notes and the alert test, each request read and each reply written by the control protocol
// (net/ControlProtocol.h). Service thread only.
#pragma once

#include <string>

#include "net/ControlChannel.h"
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
// The same, for a request whose reply comes later (the alert test waits for every channel's
// answer): `respond` gets the reply line, at once or later.
void AnswerControlRequest(Service& service, const std::string& line, const Actor& actor,
                          ControlChannel::Respond respond);

}  // namespace kv
