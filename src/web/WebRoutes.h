// The web page's requests, free of any HTTP library (the server hands each WebRequest to
// Handle). Who may do what:
//   any path, first                        a Host of this machine (HostCheck), else 421
//   GET  /login, /assets/*                 anyone (no data in them)
//   POST /login                            form field `password`; checks limited (PasswordGate)
//   GET  /, /api/*                         a session (else: / redirects to /login, /api/* is 401)
//   POST /api/release|hint|refresh|note, /api/settings/caption|password|mac, /logout
//                                          a session, the CSRF token (header X-CSRF-Token or
//                                          form field `csrf`) and, when the browser sends one,
//                                          an Origin of this very host
//   GET  /metrics                          the web password as HTTP Basic credentials (any user);
//                                          credentials verified once are remembered
// Every response carries SecurityHeaders(), Cache-Control: no-store and, over HTTPS,
// Strict-Transport-Security. Thread-safe: the server's threads call Handle at once.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "web/HostCheck.h"
#include "web/HttpMessage.h"
#include "web/PasswordGate.h"
#include "web/SessionStore.h"
#include "web/VerifiedCredentials.h"
#include "web/WebBackend.h"
#include "web/WebRefusals.h"
#include "web/WebSettings.h"

namespace kv {

class WebRoutes {
 public:
  // `passwordHash` gives the stored hash of this moment (empty: none). `secure`: served over
  // HTTPS, so the cookie is marked Secure and named with the __Host- prefix.
  WebRoutes(WebBackend& backend, std::function<std::string()> passwordHash, bool secure,
            const WebSettings& settings, WebRefusals& refusals,
            SessionStore::Clock clock = std::chrono::steady_clock::now);
  WebRoutes(const WebRoutes&) = delete;
  WebRoutes& operator=(const WebRoutes&) = delete;

  WebResponse Handle(const WebRequest& request);

 private:
  using Handler = void (WebRoutes::*)(const WebRequest&, WebResponse&);

  void Route(const WebRequest& request, WebResponse& response);
  std::optional<SessionStore::Session> SessionOf(const WebRequest& request);
  // The session of an action that passed every check; otherwise the response says why.
  std::optional<SessionStore::Session> CheckAction(const WebRequest& request,
                                                   WebResponse& response);
  // The password check of a login or a scrape; a refusal or a wait is answered in `response` by
  // `refuse`.
  bool CheckPassword(const WebRequest& request, const std::string& password, std::string& hash,
                     WebResponse& response, const std::function<void(WebResponse&, int)>& refuse);

  void GetRoot(const WebRequest& request, WebResponse& response);
  void GetLogin(const WebRequest& request, WebResponse& response);
  void PostLogin(const WebRequest& request, WebResponse& response);
  void PostLogout(const WebRequest& request, WebResponse& response);
  void GetAsset(const WebRequest& request, WebResponse& response);
  void GetStatus(const WebRequest& request, WebResponse& response);
  void GetHistory(const WebRequest& request, WebResponse& response);
  void GetHistoryCsv(const WebRequest& request, WebResponse& response);
  void GetUsage(const WebRequest& request, WebResponse& response);
  void GetRefusals(const WebRequest& request, WebResponse& response);
  void PostRelease(const WebRequest& request, WebResponse& response);
  void PostHint(const WebRequest& request, WebResponse& response);
  void PostRefresh(const WebRequest& request, WebResponse& response);
  void GetSettings(const WebRequest& request, WebResponse& response);
  void PostCaption(const WebRequest& request, WebResponse& response);
  void PostPassword(const WebRequest& request, WebResponse& response);
  void PostMac(const WebRequest& request, WebResponse& response);
  void PostNote(const WebRequest& request, WebResponse& response);
  void GetMetrics(const WebRequest& request, WebResponse& response);

  WebBackend& backend_;
  std::function<std::string()> passwordHash_;
  const bool secure_;
  const std::string cookieName_;
  const std::map<std::pair<std::string, std::string>, Handler> routes_;
  HostCheck hosts_;
  WebRefusals& refusals_;
  SessionStore sessions_;
  PasswordGate gate_;
  VerifiedCredentials scrapeCredentials_;
};

}  // namespace kv
