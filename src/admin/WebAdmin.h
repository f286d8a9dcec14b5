// The administration web page of a running service, for kvserverd and the window alike: reads
// [WebAdmin] from cfg.ini, starts the web server over the service (without a web password it
// stays stopped and says how to set one), and tells its state to the service's status. Stop it
// before the service host goes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "admin/ServiceWebBackend.h"
#include "service/ServiceHost.h"
#include "web/WebServer.h"

namespace kv {

class WebAdmin {
 public:
  WebAdmin(ServiceHost& host, std::filesystem::path home);
  ~WebAdmin();
  WebAdmin(const WebAdmin&) = delete;
  WebAdmin& operator=(const WebAdmin&) = delete;

  // Starts the web server; the outcome is in State() (an English line for the log).
  void Start();
  void Stop();
  WebServerState State() const;

 private:
  ServiceHost& host_;
  const std::filesystem::path home_;
  ServiceWebBackend backend_;
  std::unique_ptr<WebServer> server_;
  WebServerState settingsFailure_;  // a bad [WebAdmin] setting keeps the server from being made
};

}  // namespace kv
