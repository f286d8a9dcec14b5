// The administration web page's server: an HttpDaemon (libmicrohttpd) over WebRoutes, HTTP or,
// with a certificate and key, HTTPS. The service host (kvserverd, the window) makes one with its
// WebBackend, calls Start after the service runs and Stop before the service stops (a request
// in flight may be waiting for the service thread).
//
// Safe by default: without a web password (`kvserverctl web-password`) the listener does not
// start at all, on a loopback address or any other, and State() says how to set one. With one,
// every page, API call and action needs a login (see WebRoutes.h), and every client is bounded
// before it logs in (see HttpDaemon.h); State() says when those limits refuse clients.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/Status.h"
#include "web/WebBackend.h"
#include "web/WebRefusals.h"
#include "web/WebSettings.h"

namespace kv {

class ConfigStore;
class HttpDaemon;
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
  // While running: the limits that refused clients lately (WebRefusalName), or "connection-limit"
  // while every web connection is in use. Empty: nobody is being refused.
  std::vector<std::string> refusing{};
};

class WebServer {
 public:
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
  const WebRefusals& Refusals() const { return refusals_; }

 private:
  void SetState(WebState state, std::string message);

  const WebSettings settings_;
  WebBackend& backend_;
  std::unique_ptr<ConfigStore> config_;
  WebRefusals refusals_;
  std::unique_ptr<WebRoutes> routes_;
  std::unique_ptr<HttpDaemon> daemon_;
  int port_ = 0;
  mutable std::mutex mutex_;  // guards state_ and the daemon_ pointer
  WebServerState state_;
};

}  // namespace kv
