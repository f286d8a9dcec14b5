// The web page's requests, installed on an HTTP server. Who may do what:
//   GET  /login, /assets/*                 anyone (no data in them)
//   POST /login                            form field `password`; rate-limited per source address
//   GET  /, /api/*                         a session (else: / redirects to /login, /api/* is 401)
//   POST /api/release|hint|refresh, /logout  a session, the CSRF token (header X-CSRF-Token or
//                                          form field `csrf`) and, when the browser sends one,
//                                          an Origin of this very host
//   GET  /metrics                          the web password as HTTP Basic credentials (any user)
// Every response carries SecurityHeaders() and Cache-Control: no-store.
#pragma once

#include <functional>
#include <string>

#include "web/LoginThrottle.h"
#include "web/SessionStore.h"
#include "web/WebBackend.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kv {

class WebRoutes {
 public:
  // `passwordHash` gives the stored hash of this moment (empty: none). `secure`: served over
  // HTTPS, so the cookie is marked Secure.
  WebRoutes(WebBackend& backend, std::function<std::string()> passwordHash, bool secure,
            SessionStore::Clock clock = std::chrono::steady_clock::now);
  WebRoutes(const WebRoutes&) = delete;
  WebRoutes& operator=(const WebRoutes&) = delete;

  void Install(httplib::Server& server);

 private:
  using Request = httplib::Request;
  using Response = httplib::Response;

  std::optional<SessionStore::Session> SessionOf(const Request& request);
  // The session of an action that passed every check; otherwise the response says why.
  std::optional<SessionStore::Session> CheckAction(const Request& request, Response& response);
  // The password check of a login or a scrape; a refusal or throttle is answered in `response`
  // by `refuse`.
  bool CheckPassword(const Request& request, const std::string& password, std::string& hash,
                     Response& response, const std::function<void(Response&, int)>& refuse);

  void GetRoot(const Request& request, Response& response);
  void GetLogin(const Request& request, Response& response);
  void PostLogin(const Request& request, Response& response);
  void PostLogout(const Request& request, Response& response);
  void GetAsset(const Request& request, Response& response);
  void GetStatus(const Request& request, Response& response);
  void GetHistory(const Request& request, Response& response);
  void GetHistoryCsv(const Request& request, Response& response);
  void GetUsage(const Request& request, Response& response);
  void GetRefusals(const Request& request, Response& response);
  void PostRelease(const Request& request, Response& response);
  void PostHint(const Request& request, Response& response);
  void PostRefresh(const Request& request, Response& response);
  void GetMetrics(const Request& request, Response& response);

  WebBackend& backend_;
  std::function<std::string()> passwordHash_;
  bool secure_;
  SessionStore sessions_;
  LoginThrottle throttle_;
};

}  // namespace kv
