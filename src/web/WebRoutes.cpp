#include "web/WebRoutes.h"

#include <httplib.h>

#include <algorithm>
#include <utility>

#include "core/PasswordHash.h"
#include "web/HttpSecurity.h"
#include "web/MetricsText.h"
#include "web/WebAssets.h"
#include "web/WebPages.h"

namespace kv {
namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr std::size_t kMaxHistoryRows = 5000;
constexpr int kMaxRefusalDays = 400;

// Hostile bytes in a workstation's name must not stop the status from being served.
std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void SendJson(httplib::Response& response, int code, const json& body) {
  response.status = code;
  response.set_content(Dump(body), kJson);
}

void SendError(httplib::Response& response, int code, const std::string& messageUtf8) {
  SendJson(response, code, json{{"ok", false}, {"error", messageUtf8}});
}

void Redirect(httplib::Response& response, const std::string& to) {
  response.status = 303;
  response.set_header("Location", to);
}

int HttpCodeOf(const Status& status) {
  switch (status.code()) {
    case ErrorCode::kNone:
      return 200;
    case ErrorCode::kNotFound:
      return 404;
    case ErrorCode::kUsage:
      return 400;
    default:
      return 500;
  }
}

void SendAction(httplib::Response& response, const ActionResult& result) {
  if (!result.status) {
    SendError(response, HttpCodeOf(result.status), result.status.error());
    return;
  }
  json body{{"ok", true}, {"message", result.message}};
  if (result.reached >= 0) body["reached"] = result.reached;
  SendJson(response, 200, body);
}

void SendHistory(httplib::Response& response, const HistoryReply& reply) {
  if (!reply.status) {
    SendError(response, HttpCodeOf(reply.status), reply.status.error());
    return;
  }
  SendJson(response, 200, reply.body);
}

HistoryRequest HistoryRequestOf(const httplib::Request& request) {
  HistoryRequest history;
  history.since = request.get_param_value("since");
  history.until = request.get_param_value("until");
  history.pool = request.get_param_value("pool");
  history.host = request.get_param_value("host");
  history.kind = request.get_param_value("kind");
  if (request.has_param("limit")) {
    try {
      history.limit =
          std::clamp<std::size_t>(std::stoul(request.get_param_value("limit")), 1, kMaxHistoryRows);
    } catch (const std::exception&) {  // not a number: keep the default
    }
  }
  return history;
}

}  // namespace

WebRoutes::WebRoutes(WebBackend& backend, std::function<std::string()> passwordHash, bool secure,
                     SessionStore::Clock clock)
    : backend_(backend),
      passwordHash_(std::move(passwordHash)),
      secure_(secure),
      sessions_(clock),
      throttle_(clock) {}

void WebRoutes::Install(httplib::Server& server) {
  httplib::Headers headers;
  for (auto& [name, value] : SecurityHeaders()) headers.emplace(name, value);
  headers.emplace("Cache-Control", "no-store");
  server.set_default_headers(std::move(headers));

  auto bind = [this](void (WebRoutes::*handler)(const Request&, Response&)) {
    return [this, handler](const Request& request, Response& response) {
      (this->*handler)(request, response);
    };
  };
  server.Get("/", bind(&WebRoutes::GetRoot));
  server.Get("/login", bind(&WebRoutes::GetLogin));
  server.Post("/login", bind(&WebRoutes::PostLogin));
  server.Post("/logout", bind(&WebRoutes::PostLogout));
  server.Get(R"(/assets/([a-z0-9-]+\.[a-z]+))", bind(&WebRoutes::GetAsset));
  server.Get("/api/status", bind(&WebRoutes::GetStatus));
  server.Get("/api/history/events", bind(&WebRoutes::GetHistory));
  server.Get("/api/history/events.csv", bind(&WebRoutes::GetHistoryCsv));
  server.Get("/api/history/usage", bind(&WebRoutes::GetUsage));
  server.Get("/api/history/refusals", bind(&WebRoutes::GetRefusals));
  server.Post("/api/release", bind(&WebRoutes::PostRelease));
  server.Post("/api/hint", bind(&WebRoutes::PostHint));
  server.Post("/api/refresh", bind(&WebRoutes::PostRefresh));
  server.Get("/metrics", bind(&WebRoutes::GetMetrics));
  server.set_error_handler([](const Request&, Response& response) {
    if (response.body.empty()) response.set_content("", "text/plain; charset=utf-8");
  });
  server.set_exception_handler([](const Request&, Response& response, std::exception_ptr) {
    SendError(response, 500, "服务器内部错误");
  });
}

std::optional<SessionStore::Session> WebRoutes::SessionOf(const Request& request) {
  const std::string id = CookieValue(request.get_header_value("Cookie"), kSessionCookieName);
  if (id.empty()) return std::nullopt;
  const std::string hash = passwordHash_();
  if (hash.empty()) return std::nullopt;
  return sessions_.Find(id, hash);
}

std::optional<SessionStore::Session> WebRoutes::CheckAction(const Request& request,
                                                            Response& response) {
  auto session = SessionOf(request);
  if (!session) {
    SendError(response, 401, "请先登录");
    return std::nullopt;
  }
  const bool sameOrigin =
      FromSameOrigin(request.get_header_value("Origin"), request.get_header_value("Referer"),
                     request.get_header_value("Host"));
  std::string token = request.get_header_value(std::string(kCsrfHeader));
  if (token.empty()) token = request.get_param_value("csrf");
  if (!sameOrigin || !TokensEqual(token, session->csrfToken)) {
    SendError(response, 403, "请求无效，请刷新页面后重试");
    return std::nullopt;
  }
  return session;
}

bool WebRoutes::CheckPassword(const Request& request, const std::string& password,
                              std::string& hash, Response& response,
                              const std::function<void(Response&, int)>& refuse) {
  const std::string& address = request.remote_addr;
  if (const auto wait = throttle_.WaitBefore(address); wait.count() > 0) {
    response.set_header("Retry-After", std::to_string(wait.count()));
    refuse(response, 429);
    return false;
  }
  hash = passwordHash_();
  // Without a stored hash nobody gets in: VerifyPassword would take an empty value as "any".
  if (hash.empty() || !VerifyPassword(hash, password)) {
    throttle_.Failed(address);
    refuse(response, hash.empty() ? 503 : 401);
    return false;
  }
  throttle_.Succeeded(address);
  return true;
}

void WebRoutes::GetRoot(const Request& request, Response& response) {
  const auto session = SessionOf(request);
  if (!session) return Redirect(response, "/login");
  response.set_content(AdminPage(session->csrfToken), kHtml);
}

void WebRoutes::GetLogin(const Request& request, Response& response) {
  if (SessionOf(request)) return Redirect(response, "/");
  response.set_content(LoginPage(""), kHtml);
}

void WebRoutes::PostLogin(const Request& request, Response& response) {
  if (!FromSameOrigin(request.get_header_value("Origin"), request.get_header_value("Referer"),
                      request.get_header_value("Host"))) {
    response.status = 403;
    response.set_content(LoginPage("请求无效，请刷新页面后重试"), kHtml);
    return;
  }
  std::string hash;
  const auto refuse = [&](Response& refused, int code) {
    refused.status = code;
    std::string message = "密码错误";
    if (code == 429)
      message = "尝试次数过多，请 " + refused.get_header_value("Retry-After") + " 秒后再试";
    if (code == 503) message = "未设置网页密码：请在服务器上运行 kvserverctl web-password";
    refused.set_content(LoginPage(message), kHtml);
  };
  if (!CheckPassword(request, request.get_param_value("password"), hash, response, refuse)) return;
  const SessionStore::Session session = sessions_.Create(hash);
  response.set_header("Set-Cookie", SessionCookie(session.id, secure_));
  Redirect(response, "/");
}

void WebRoutes::PostLogout(const Request& request, Response& response) {
  const auto session = CheckAction(request, response);
  if (!session) return;
  sessions_.Remove(session->id);
  response.set_header("Set-Cookie", ExpiredSessionCookie(secure_));
  SendJson(response, 200, json{{"ok", true}});
}

void WebRoutes::GetAsset(const Request& request, Response& response) {
  const WebAsset* asset = FindWebAsset(request.matches[1].str());
  if (asset == nullptr || asset->contentType.starts_with("text/html")) {
    response.status = 404;
    return;
  }
  response.set_content(asset->bytes.data(), asset->bytes.size(), std::string(asset->contentType));
}

void WebRoutes::GetStatus(const Request& request, Response& response) {
  if (!SessionOf(request)) return SendError(response, 401, "请先登录");
  const std::shared_ptr<const json> status = backend_.CurrentStatus();
  response.set_content(status ? Dump(*status) : "{}", kJson);
}

void WebRoutes::GetHistory(const Request& request, Response& response) {
  if (!SessionOf(request)) return SendError(response, 401, "请先登录");
  SendHistory(response, backend_.HistoryEvents(HistoryRequestOf(request)));
}

void WebRoutes::GetHistoryCsv(const Request& request, Response& response) {
  if (!SessionOf(request)) return SendError(response, 401, "请先登录");
  HistoryRequest history = HistoryRequestOf(request);
  if (!request.has_param("limit")) history.limit = 0;  // the whole span
  const HistoryReply reply = backend_.HistoryCsv(history);
  if (!reply.status || !reply.body.contains("csv")) return SendHistory(response, reply);
  // A byte order mark, so that spreadsheet programs read the Chinese texts as UTF-8.
  response.set_content("\xEF\xBB\xBF" + reply.body["csv"].get<std::string>(),
                       "text/csv; charset=utf-8");
  response.set_header("Content-Disposition", "attachment; filename=\"kvserver-history.csv\"");
}

void WebRoutes::GetUsage(const Request& request, Response& response) {
  if (!SessionOf(request)) return SendError(response, 401, "请先登录");
  const UsageSpan span =
      request.get_param_value("span") == "month" ? UsageSpan::kLast30Days : UsageSpan::kLastDay;
  SendHistory(response, backend_.Usage(span));
}

void WebRoutes::GetRefusals(const Request& request, Response& response) {
  if (!SessionOf(request)) return SendError(response, 401, "请先登录");
  int days = 30;
  try {
    if (request.has_param("days")) days = std::stoi(request.get_param_value("days"));
  } catch (const std::exception&) {  // not a number: keep the default
  }
  SendHistory(response, backend_.Refusals(std::clamp(days, 1, kMaxRefusalDays)));
}

void WebRoutes::PostRelease(const Request& request, Response& response) {
  if (!CheckAction(request, response)) return;
  const std::string pool = request.get_param_value("pool");
  const std::string code = request.get_param_value("code");
  const std::string host = request.get_param_value("host");
  if (pool.empty() || code.empty() || host.empty()) return SendError(response, 400, "缺少参数");
  SendAction(response, backend_.Release(pool, code, host));
}

void WebRoutes::PostHint(const Request& request, Response& response) {
  if (!CheckAction(request, response)) return;
  const std::string pool = request.get_param_value("pool");
  if (pool.empty()) return SendError(response, 400, "缺少参数");
  SendAction(response, backend_.Hint(pool, request.get_param_value("text")));
}

void WebRoutes::PostRefresh(const Request& request, Response& response) {
  if (!CheckAction(request, response)) return;
  SendAction(response, backend_.Refresh());
}

void WebRoutes::GetMetrics(const Request& request, Response& response) {
  const auto refuse = [](Response& refused, int code) {
    refused.status = code;
    if (code != 429)
      refused.set_header("WWW-Authenticate", R"(Basic realm="kvserver", charset="UTF-8")");
  };
  const auto credentials = ParseBasicAuthorization(request.get_header_value("Authorization"));
  if (!credentials) return refuse(response, 401);
  std::string hash;
  if (!CheckPassword(request, credentials->password, hash, response, refuse)) return;
  const std::shared_ptr<const json> status = backend_.CurrentStatus();
  response.set_content(MetricsText(status ? *status : json::object(), backend_.Counters()),
                       std::string(kMetricsContentType));
}

}  // namespace kv
