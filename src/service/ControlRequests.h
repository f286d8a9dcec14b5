// The service's answers to the control channel (kvserverctl, and anything else on the control
// socket): status, hint, refresh, release and reload, each request read and each reply written by
// the control protocol (net/ControlProtocol.h). Service thread only.
#pragma once

#include <string>

namespace kv {

class Service;

// One request line; returns the reply line.
std::string HandleControlRequest(Service& service, const std::string& line);

}  // namespace kv
