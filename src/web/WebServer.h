// The administration web page's server: cpp-httplib on its own small pool of threads, HTTP or,
// with a certificate and key, HTTPS. The service host (kvserverd, the window) makes one with its
// WebBackend, calls Start after the service runs and Stop before the service stops (a request
// in flight may be waiting for the service thread).
//
// Safe by default: without a web password (`kvserverctl web-password`) the listener does not
// start at all, on a loopback address or any other, and State() says how to set one. With one,
// every page, API call and action needs a login (see WebRoutes.h).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/Status.h"
#include "web/WebBackend.h"
#include "web/WebSettings.h"

namespace httplib {
class Server;
}

namespace kv {

class ConfigStore;
class WebRoutes;

enum class WebState {
  kStopped,     // not started, or stopped
  kNoPassword,  // not started: no web password is set
  kFailed,      // not started: bad settings, the certificate, or the address could not be bound
  kRunning,
};
// "stopped", "no-password", "failed", "running": for the status JSON.
std::string_view WebStateName(WebState state);

struct WebServerState {
  WebState state = WebState::kStopped;
  std::string url;      // while running: "http://127.0.0.1:6080/"
  std::string message;  // for the log and status (English): what runs, or why it does not
};

class WebServer {
 public:
  // The HTTP threads: few, since each request is short (the page polls; no request waits long).
  static constexpr std::size_t kThreads = 3;

  WebServer(WebSettings settings, WebBackend& backend);
  ~WebServer();  // Stop()
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds and starts serving; the failure says why (also in State()). Calling it again after
  // a failure tries again (after the password has been set, say).
  Status Start();
  void Stop();
  WebServerState State() const;
  int Port() const;  // the bound port (differs from settings when that is 0); 0 when not running

 private:
  void SetState(WebState state, std::string message);

  const WebSettings settings_;
  WebBackend& backend_;
  std::unique_ptr<ConfigStore> config_;
  std::unique_ptr<WebRoutes> routes_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;  // guards state_
  WebServerState state_;
};

}  // namespace kv
