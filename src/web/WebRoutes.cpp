/*
 * Handle checks the Host, finds the handler in routes_ by method and path, and puts the security
 * and cache headers on every response, errors included. Reads need a session, found from the
 * cookie and the current password hash. Actions also pass CheckAction's same-origin and CSRF test.
 * Logins and /metrics scrapes pass the rate gate in CheckPassword before any hash is verified.
 * Handlers check their parameters, call the backend, and turn its Status into an HTTP code and a
 * JSON body.
 */
#include "web/WebRoutes.h"

#include <algorithm>
#include <utility>

#include "core/HintText.h"
#include "core/MacAddress.h"
#include "core/PasswordHash.h"
#include "core/TextUtil.h"
#include "web/HttpSecurity.h"
#include "web/MetricsText.h"
#include "web/WebAssets.h"
#include "web/WebPages.h"

namespace kv {
namespace {

using nlohmann::json;

constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
// The most rows a history read may ask for: limit=0 becomes 1, limit=99999 becomes 5000.
constexpr std::size_t kMaxHistoryRows = 5000;
// The refusal chart's day count is clamped to 1..400.
constexpr int kMaxRefusalDays = 400;
// GetAsset cuts this prefix off the path to get the file name.
constexpr std::string_view kAssetPrefix = "/assets/";

// Hostile bytes in a workstation's name must not stop the status from being served.
std::string Dump(const json& value) {
  // Indent -1 gives compact output, and ensure_ascii false keeps UTF-8 as it is.
  // error_handler_t::replace substitutes U+FFFD for invalid UTF-8 instead of throwing, which
  // Handle would otherwise turn into a 500.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void SendJson(WebResponse& response, int code, const json& body) {
  response.status = code;
  response.SetContent(Dump(body), kJson);
}

// Every failure body has the shape {"ok":false,"error":message}.
void SendError(WebResponse& response, int code, const std::string& messageUtf8) {
  SendJson(response, code, json{{"ok", false}, {"error", messageUtf8}});
}

// A 303 makes the browser follow with a GET, so a successful POST /login lands on GET /.
void Redirect(WebResponse& response, const std::string& to) {
  response.status = 303;
  response.SetHeader("Location", to);
}

// kNone gives 200, kNotFound 404 and kUsage 400; any other code gives 500.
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

// A negative count means the action did not report it, so its key is left out. A hint that reached
// 3 workstations, 1 by datagram and 2 over TCP, gives
// {"ok":true,"message":...,"reached":3,"byDatagram":1,"byTcp":2}.
void SendAction(WebResponse& response, const ActionResult& result) {
  if (!result.status) {
    SendError(response, HttpCodeOf(result.status), result.status.error());
    return;
  }
  json body{{"ok", true}, {"message", result.message}};
  if (result.reached >= 0) body["reached"] = result.reached;
  if (result.byDatagram >= 0) body["byDatagram"] = result.byDatagram;
  if (result.byTcp >= 0) body["byTcp"] = result.byTcp;
  SendJson(response, 200, body);
}

void SendHistory(WebResponse& response, const HistoryReply& reply) {
  if (!reply.status) {
    SendError(response, HttpCodeOf(reply.status), reply.status.error());
    return;
  }
  SendJson(response, 200, reply.body);
}

// If limit is not a number, stoul throws and the default of 500 stays; a number is clamped to
// 1..kMaxHistoryRows.
HistoryRequest HistoryRequestOf(const WebRequest& request) {
  HistoryRequest history;
  history.since = request.Param("since");
  history.until = request.Param("until");
  history.pool = request.Param("pool");
  history.host = request.Param("host");
  history.kind = request.Param("kind");
  if (request.HasParam("limit")) {
    try {
      history.limit =
          std::clamp<std::size_t>(std::stoul(request.Param("limit")), 1, kMaxHistoryRows);
    } catch (const std::exception&) {  // not a number: keep the default
    }
  }
  return history;
}

// Why the page refuses a hint, in the window's words.
std::string HintRefusal(HintProblem problem) {
  // kNotUtf8 falls through to the generic line, and so does kNone, which PostHint never passes
  // because it calls this only for a problem.
  switch (problem) {
    case HintProblem::kTooLong:
      return "提示内容不能超过" + std::to_string(kMaxHintCharacters) + "个字符。";
    case HintProblem::kControlCharacter:
      return "提示内容不能包含控制字符（如换行、制表符）。";
    case HintProblem::kNotUtf8:
    case HintProblem::kNone:
      break;
  }
  return "提示内容不是有效的文字";
}

// Why the page refuses a caption, password or note (`what`), in the page's words; empty when it
// is fine. They follow the hint's rule: one line of valid text, not too long.
std::string TextRefusal(const std::string& what, std::string_view text) {
  // The text is checked after Trim, but callers hand the backend the text as it was received,
  // untrimmed.
  switch (CheckHintText(Trim(text))) {
    case HintProblem::kNone:
      return {};
    case HintProblem::kTooLong:
      return what + "不能超过 " + std::to_string(kMaxHintCharacters) + " 个字符";
    case HintProblem::kControlCharacter:
      return what + "不能包含控制字符（如换行）";
    case HintProblem::kNotUtf8:
      break;
  }
  return what + "不是有效的文字";
}

// The pool and the text field `name` of a settings action; nothing, with the refusal answered,
// when either is missing or the text breaks the rule (`what` names it on the page).
struct PoolTextEdit {
  std::string pool;
  std::string text;
};
// On failure this has already answered 400, so a caller that gets nothing just returns. The pool
// is only checked for being non-empty; an unknown pool is left to the backend's kNotFound.
std::optional<PoolTextEdit> PoolText(const WebRequest& request, WebResponse& response,
                                     std::string_view name, const std::string& what) {
  PoolTextEdit edit{.pool = request.Param("pool"), .text = request.Param(name)};
  // The text field is tested with HasParam, not for emptiness, so an empty caption or password
  // goes on to the backend.
  if (edit.pool.empty() || !request.HasParam(name)) {
    SendError(response, 400, "缺少参数");
    return std::nullopt;
  }
  if (const std::string refusal = TextRefusal(what, edit.text); !refusal.empty()) {
    SendError(response, 400, refusal);
    return std::nullopt;
  }
  return edit;
}

// Who made a change from the page, for the service's log.
std::string WebActor(const WebRequest& request) { return "web:" + request.remoteAddress; }

}  // namespace

// routes_ is built once here and never changed, so concurrent Handle calls only read it. The
// sessions and the password gate use the same clock, and the gate is set to
// settings.limits.passwordChecksPerSecond.
WebRoutes::WebRoutes(WebBackend& backend, std::function<std::string()> passwordHash, bool secure,
                     const WebSettings& settings, WebRefusals& refusals, SessionStore::Clock clock)
    : backend_(backend),
      passwordHash_(std::move(passwordHash)),
      secure_(secure),
      cookieName_(SessionCookieName(secure)),
      routes_{
          {{"GET", "/"}, &WebRoutes::GetRoot},
          {{"GET", "/login"}, &WebRoutes::GetLogin},
          {{"POST", "/login"}, &WebRoutes::PostLogin},
          {{"POST", "/logout"}, &WebRoutes::PostLogout},
          {{"GET", "/api/status"}, &WebRoutes::GetStatus},
          {{"GET", "/api/history/events"}, &WebRoutes::GetHistory},
          {{"GET", "/api/history/events.csv"}, &WebRoutes::GetHistoryCsv},
          {{"GET", "/api/history/usage"}, &WebRoutes::GetUsage},
          {{"GET", "/api/history/refusals"}, &WebRoutes::GetRefusals},
          {{"POST", "/api/release"}, &WebRoutes::PostRelease},
          {{"POST", "/api/hint"}, &WebRoutes::PostHint},
          {{"POST", "/api/refresh"}, &WebRoutes::PostRefresh},
          {{"GET", "/api/settings"}, &WebRoutes::GetSettings},
          {{"POST", "/api/settings/caption"}, &WebRoutes::PostCaption},
          {{"POST", "/api/settings/password"}, &WebRoutes::PostPassword},
          {{"POST", "/api/settings/mac"}, &WebRoutes::PostMac},
          {{"POST", "/api/note"}, &WebRoutes::PostNote},
          {{"GET", "/metrics"}, &WebRoutes::GetMetrics},
      },
      hosts_(settings.hostNames),
      refusals_(refusals),
      sessions_(clock),
      gate_(settings.limits.passwordChecksPerSecond, clock) {}

// Any exception discards the half-built response and answers 500. The headers below are added
// after the try, so 421s, 500s and refusals carry them too.
WebResponse WebRoutes::Handle(const WebRequest& request) {
  WebResponse response;
  try {
    if (!hosts_.Allowed(request.Header("Host"))) {
      response.status = 421;
      response.SetContent("此网址不属于本服务器。\n", kText);
    } else {
      Route(request, response);
    }
  } catch (const std::exception&) {
    response = WebResponse{};
    SendError(response, 500, "服务器内部错误");
  }
  for (auto& [name, value] : SecurityHeaders()) response.SetHeader(name, value);
  response.SetHeader("Cache-Control", "no-store");
  if (secure_)
    response.SetHeader("Strict-Transport-Security", std::string(kStrictTransportSecurity));
  // A response whose body was never set, such as a bare 404 or a 303 redirect, still gets a
  // content type.
  if (response.contentType.empty()) response.contentType = kText;
  return response;
}

// Only an exact match on method and path is routed. A path under /assets/ reaches GetAsset only
// for GET. Anything else, such as POST /assets/x or GET /logout, gets 404.
void WebRoutes::Route(const WebRequest& request, WebResponse& response) {
  const auto found = routes_.find({request.method, request.path});
  if (found != routes_.end()) return (this->*found->second)(request, response);
  if (request.method == "GET" && request.path.starts_with(kAssetPrefix)) {
    return GetAsset(request, response);
  }
  response.status = 404;
}

// Without a cookie or a stored hash there is no session, and the store is not consulted. Find
// receives the hash of this moment, the same kind of value Create got at login.
std::optional<SessionStore::Session> WebRoutes::SessionOf(const WebRequest& request) {
  const std::string id = CookieValue(request.Header("Cookie"), cookieName_);
  if (id.empty()) return std::nullopt;
  const std::string hash = passwordHash_();
  if (hash.empty()) return std::nullopt;
  return sessions_.Find(id, hash);
}

// The session is checked first (401), then origin and token (403).
std::optional<SessionStore::Session> WebRoutes::CheckAction(const WebRequest& request,
                                                            WebResponse& response) {
  auto session = SessionOf(request);
  if (!session) {
    SendError(response, 401, "请先登录");
    return std::nullopt;
  }
  const bool sameOrigin =
      FromSameOrigin(request.Header("Origin"), request.Header("Referer"), request.Header("Host"));
  // The header wins; the form field `csrf` is read only when the header is empty, which lets a
  // plain form post carry the token.
  std::string token = request.Header(kCsrfHeader);
  if (token.empty()) token = request.Param("csrf");
  if (!sameOrigin || !TokensEqual(token, session->csrfToken)) {
    SendError(response, 403, "请求无效，请刷新页面后重试");
    return std::nullopt;
  }
  return session;
}

// The gate is taken per remote address before any hash work. A positive wait counts a
// kPasswordRate refusal and is sent as Retry-After with the wait's count; a count of 3 gives
// "Retry-After: 3" and a 429. The hash is returned so the caller can create a session or remember
// credentials with the exact hash that was verified.
bool WebRoutes::CheckPassword(const WebRequest& request, const std::string& password,
                              std::string& hash, WebResponse& response,
                              const std::function<void(WebResponse&, int)>& refuse) {
  if (const auto wait = gate_.Take(request.remoteAddress); wait.count() > 0) {
    refusals_.Count(WebRefusal::kPasswordRate);
    response.SetHeader("Retry-After", std::to_string(wait.count()));
    refuse(response, 429);
    return false;
  }
  hash = passwordHash_();
  // Without a stored hash nobody gets in: VerifyPassword would take an empty value as "any".
  if (hash.empty() || !VerifyPassword(hash, password)) {
    // With no stored hash the answer is 503 rather than 401, so callers can word it as a missing
    // web password.
    refuse(response, hash.empty() ? 503 : 401);
    return false;
  }
  return true;
}

// The page is filled with the status of this moment; if CurrentStatus returns null, the page gets
// "{}".
void WebRoutes::GetRoot(const WebRequest& request, WebResponse& response) {
  const auto session = SessionOf(request);
  if (!session) return Redirect(response, "/login");
  const std::shared_ptr<const json> status = backend_.CurrentStatus();
  response.SetContent(AdminPage(session->csrfToken, status ? Dump(*status) : "{}"), kHtml);
}

// A visitor who already holds a session is sent to / instead of seeing the form.
void WebRoutes::GetLogin(const WebRequest& request, WebResponse& response) {
  if (SessionOf(request)) return Redirect(response, "/");
  response.SetContent(LoginPage(""), kHtml);
}

// The origin check comes before the password, so a cross-origin post costs no gate slot and no
// hash verification.
void WebRoutes::PostLogin(const WebRequest& request, WebResponse& response) {
  if (!FromSameOrigin(request.Header("Origin"), request.Header("Referer"),
                      request.Header("Host"))) {
    response.status = 403;
    response.SetContent(LoginPage("请求无效，请刷新页面后重试"), kHtml);
    return;
  }
  std::string hash;
  // A 429 shows the wait read back from the Retry-After header that CheckPassword has just set. A
  // 503 tells how to set a password. Any other code says the password is wrong.
  const auto refuse = [&](WebResponse& refused, int code) {
    refused.status = code;
    std::string message = "密码错误";
    if (code == 429) message = "尝试的人太多，请 " + refused.Header("Retry-After") + " 秒后再试";
    if (code == 503) message = "未设置网页密码：请在服务器上运行 kvserverctl web-password";
    refused.SetContent(LoginPage(message), kHtml);
  };
  if (!CheckPassword(request, request.Param("password"), hash, response, refuse)) return;
  // The session is tied to the hash that was just verified, and its cookie goes out on the 303 to
  // /.
  const SessionStore::Session session = sessions_.Create(hash);
  response.SetHeader("Set-Cookie", SessionCookie(session.id, secure_));
  Redirect(response, "/");
}

// Logout goes through CheckAction like any other action. It removes the session and overwrites the
// cookie with an expired one.
void WebRoutes::PostLogout(const WebRequest& request, WebResponse& response) {
  const auto session = CheckAction(request, response);
  if (!session) return;
  sessions_.Remove(session->id);
  response.SetHeader("Set-Cookie", ExpiredSessionCookie(secure_));
  SendJson(response, 200, json{{"ok", true}});
}

// Only names made of lowercase letters, digits, '-' and '.' are looked up. "app.js" passes, "../x"
// fails on '/', and "App.js" fails on 'A'. HTML assets get 404, so the templates are only ever
// sent filled, through LoginPage and AdminPage.
void WebRoutes::GetAsset(const WebRequest& request, WebResponse& response) {
  const std::string_view name = std::string_view(request.path).substr(kAssetPrefix.size());
  const bool plainName = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
  const WebAsset* asset = plainName ? FindWebAsset(name) : nullptr;
  if (asset == nullptr || asset->contentType.starts_with("text/html")) {
    response.status = 404;
    return;
  }
  response.SetContent(std::string(asset->bytes), std::string(asset->contentType));
}

void WebRoutes::GetStatus(const WebRequest& request, WebResponse& response) {
  if (!SessionOf(request)) return SendError(response, 401, "请先登录");
  const std::shared_ptr<const json> status = backend_.CurrentStatus();
  response.SetContent(status ? Dump(*status) : "{}", kJson);
}

void WebRoutes::GetHistory(const WebRequest& request, WebResponse& response) {
  if (!SessionOf(request)) return SendError(response, 401, "请先登录");
  SendHistory(response, backend_.HistoryEvents(HistoryRequestOf(request)));
}

// When no limit parameter is given, the limit is set to 0 after HistoryRequestOf, so the download
// is not held to the default 500. A given limit is clamped as for the table.
void WebRoutes::GetHistoryCsv(const WebRequest& request, WebResponse& response) {
  if (!SessionOf(request)) return SendError(response, 401, "请先登录");
  HistoryRequest history = HistoryRequestOf(request);
  if (!request.HasParam("limit")) history.limit = 0;  // the whole span
  const HistoryReply reply = backend_.HistoryCsv(history);
  // A failure, or a body without "csv", is answered as JSON by SendHistory; only a csv string
  // becomes the file.
  if (!reply.status || !reply.body.contains("csv")) return SendHistory(response, reply);
  // A byte order mark, so that spreadsheet programs read the Chinese texts as UTF-8.
  response.SetContent("\xEF\xBB\xBF" + reply.body["csv"].get<std::string>(),
                      "text/csv; charset=utf-8");
  response.SetHeader("Content-Disposition", "attachment; filename=\"kvserver-history.csv\"");
}

void WebRoutes::GetUsage(const WebRequest& request, WebResponse& response) {
  if (!SessionOf(request)) return SendError(response, 401, "请先登录");
  // Any span other than "month", including none at all, gives the last day.
  const UsageSpan span =
      request.Param("span") == "month" ? UsageSpan::kLast30Days : UsageSpan::kLastDay;
  SendHistory(response, backend_.Usage(span));
}

void WebRoutes::GetRefusals(const WebRequest& request, WebResponse& response) {
  if (!SessionOf(request)) return SendError(response, 401, "请先登录");
  // days=0 becomes 1, days=1000 becomes 400, and days=x keeps 30.
  int days = 30;
  try {
    if (request.HasParam("days")) days = std::stoi(request.Param("days"));
  } catch (const std::exception&) {  // not a number: keep the default
  }
  SendHistory(response, backend_.Refusals(std::clamp(days, 1, kMaxRefusalDays)));
}

// All three fields must be non-empty; matching the host to a seat is left to the backend.
void WebRoutes::PostRelease(const WebRequest& request, WebResponse& response) {
  if (!CheckAction(request, response)) return;
  const std::string pool = request.Param("pool");
  const std::string code = request.Param("code");
  const std::string host = request.Param("host");
  if (pool.empty() || code.empty() || host.empty()) return SendError(response, 400, "缺少参数");
  SendAction(response, backend_.Release(pool, code, host));
}

void WebRoutes::PostHint(const WebRequest& request, WebResponse& response) {
  if (!CheckAction(request, response)) return;
  const std::string pool = request.Param("pool");
  if (pool.empty()) return SendError(response, 400, "缺少参数");
  const std::string text = request.Param("text");
  // The text is checked trimmed but sent to the backend as received.
  if (const HintProblem problem = CheckHintText(Trim(text)); problem != HintProblem::kNone) {
    return SendError(response, 400, HintRefusal(problem));
  }
  SendAction(response, backend_.Hint(pool, text));
}

void WebRoutes::PostRefresh(const WebRequest& request, WebResponse& response) {
  if (!CheckAction(request, response)) return;
  SendAction(response, backend_.Refresh());
}

// Reading the settings needs a session but no CSRF token.
void WebRoutes::GetSettings(const WebRequest& request, WebResponse& response) {
  if (!SessionOf(request)) return SendError(response, 401, "请先登录");
  SendJson(response, 200, backend_.PoolSettings());
}

void WebRoutes::PostCaption(const WebRequest& request, WebResponse& response) {
  if (!CheckAction(request, response)) return;
  if (const auto edit = PoolText(request, response, "caption", "服务名称")) {
    SendAction(response, backend_.SetCaption(edit->pool, edit->text, WebActor(request)));
  }
}

void WebRoutes::PostPassword(const WebRequest& request, WebResponse& response) {
  if (!CheckAction(request, response)) return;
  if (const auto edit = PoolText(request, response, "password", "密码")) {
    SendAction(response, backend_.SetPassword(edit->pool, edit->text, WebActor(request)));
  }
}

// Any action other than exactly "add" or "remove" gets the missing-parameter message. The MAC is
// not parsed here; the backend judges it.
void WebRoutes::PostMac(const WebRequest& request, WebResponse& response) {
  if (!CheckAction(request, response)) return;
  const std::string pool = request.Param("pool");
  const std::string action = request.Param("action");
  const std::string mac = request.Param("mac");
  if (pool.empty() || mac.empty() || (action != "add" && action != "remove")) {
    return SendError(response, 400, "缺少参数");
  }
  const MacEdit edit = action == "add" ? MacEdit::kAdd : MacEdit::kRemove;
  SendAction(response, backend_.EditMacList(pool, edit, mac, WebActor(request)));
}

void WebRoutes::PostNote(const WebRequest& request, WebResponse& response) {
  if (!CheckAction(request, response)) return;
  const std::string mac = request.Param("mac");
  if (mac.empty() || !request.HasParam("note")) return SendError(response, 400, "缺少参数");
  // The MAC is checked here after Trim, but the untrimmed value is what goes to the backend.
  if (!ParseMacAddress(Trim(mac))) {
    return SendError(response, 400, "MAC地址格式不正确，应为六组十六进制数，如00-1A-2B-3C-4D-5E!");
  }
  const std::string note = request.Param("note");
  if (const std::string refusal = TextRefusal("备注", note); !refusal.empty()) {
    return SendError(response, 400, refusal);
  }
  SendAction(response, backend_.SetNote(mac, note, WebActor(request)));
}

void WebRoutes::GetMetrics(const WebRequest& request, WebResponse& response) {
  // A refusal here has no body. A 401 carries the Basic challenge so a client can retry with
  // credentials; a 429 has only the Retry-After that CheckPassword set.
  const auto refuse = [](WebResponse& refused, int code) {
    refused.status = code;
    if (code != 429)
      refused.SetHeader("WWW-Authenticate", R"(Basic realm="kvserver", charset="UTF-8")");
  };
  // Any user name is accepted, but it is part of the remembered digest, so changing it means a new
  // check.
  const auto credentials = ParseBasicAuthorization(request.Header("Authorization"));
  if (!credentials) return refuse(response, 401);
  std::string hash = passwordHash_();
  // Credentials that match the digest remembered with the current hash skip CheckPassword, so
  // repeated scrapes take no gate slot. An empty hash skips Matches and lets CheckPassword answer
  // 503. A successful check replaces what is remembered.
  if (hash.empty() || !scrapeCredentials_.Matches(hash, credentials->user, credentials->password)) {
    if (!CheckPassword(request, credentials->password, hash, response, refuse)) return;
    scrapeCredentials_.Remember(hash, credentials->user, credentials->password);
  }
  const std::shared_ptr<const json> status = backend_.CurrentStatus();
  // The metrics are built from the status snapshot, or from an empty object when it is null,
  // together with the counters of this moment.
  response.SetContent(MetricsText(status ? *status : json::object(), backend_.Counters()),
                      std::string(kMetricsContentType));
}

}  // namespace kv
