// The service's answers to the control channel (kvserverctl, and anything else on the control
// socket): status, hint, refresh, release, note and the alert test, each request read and each
// reply written by the control protocol (net/ControlProtocol.h). Service thread only.
#pragma once

#include <string>

#include "net/ControlChannel.h"

namespace kv {

class Service;

// One request line from `actor` ("ctl:<user>"); returns the reply line.
std::string HandleControlRequest(Service& service, const std::string& line,
                                 const std::string& actor);
// The same, for a request whose reply comes later (the alert test waits for every channel's
// answer): `respond` gets the reply line, at once or later.
void AnswerControlRequest(Service& service, const std::string& line, const std::string& actor,
                          ControlChannel::Respond respond);

}  // namespace kv
