// The web server over real loopback HTTP with a fake service behind it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "FakeWebBackend.h"
#include "TestHttpClient.h"
#include "core/PasswordHash.h"
#include "support/ProgramHome.h"
#include "web/HttpSecurity.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// SetUp writes this as the web password. Login and the Basic-auth tests use it.
constexpr const char* kPassword = "correct horse battery";

class WebServerTest : public ::testing::Test {
 protected:
  // The password is written before the server is built, because a server without one refuses to
  // start.
  void SetUp() override {
    ASSERT_TRUE(WriteWebPassword(home_.Path(), kPassword));
    StartServer(WebLimits{});
  }

  // Destroys any running server before building the next one. Port 0 lets the system choose a free
  // port, and the client is pointed at the port the server reports.
  void StartServer(const WebLimits& limits) {
    server_.reset();
    WebSettings settings;
    ASSERT_TRUE(LoadWebSettings(home_.Path(), settings));
    settings.port = 0;
    settings.limits = limits;
    server_ = std::make_unique<WebServer>(settings, backend_);
    const Status started = server_->Start();
    ASSERT_TRUE(started) << started.error();
    client_ = std::make_unique<TestHttpClient>(server_->Port());
  }

  // Logs in; returns the session cookie ("kvweb_session=...").
  std::string Login() {
    // Posts the login form and expects a 303. It keeps only the "name=value" part of Set-Cookie,
    // cut at the first ';', so it can be sent back as a Cookie header.
    auto reply = client_->Post("/login", TestFields{{"password", kPassword}});
    EXPECT_TRUE(reply);
    if (!reply) return {};
    EXPECT_EQ(reply->status, 303);
    const std::string cookie = reply->Header("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
  }

  // The CSRF token that the page of this session carries.
  std::string CsrfToken(const std::string& cookie) {
    auto page = client_->Get("/", TestFields{{"Cookie", cookie}});
    EXPECT_TRUE(page);
    if (!page) return {};
    const std::string marker = "name=\"csrf-token\" content=\"";
    const auto at = page->body.find(marker);
    EXPECT_NE(at, std::string::npos);
    // Takes exactly 64 characters after the marker, the length of the tokens RandomToken makes.
    return page->body.substr(at + marker.size(), 64);
  }

  ProgramHome home_;
  // Declared before server_, so it is destroyed after the server that refers to it.
  FakeWebBackend backend_;
  std::unique_ptr<WebServer> server_;
  std::unique_ptr<TestHttpClient> client_;
};

// None of the three configs gives a usable web password: an empty file, an address only, and a
// Password entry in clear text. Each loads, but Start fails with kNoPassword, a message naming the
// command that sets the password, and port 0.
TEST(WebServerStartTest, DoesNotStartWithoutAPassword) {
  ProgramHome home;
  FakeWebBackend backend;
  for (const char* config :
       {"", "[WebAdmin]\r\nAddress=0.0.0.0\r\n", "[WebAdmin]\r\nPassword=typed-in-clear\r\n"}) {
    SCOPED_TRACE(config);
    home.WriteConfig(config);
    WebSettings settings;
    ASSERT_TRUE(LoadWebSettings(home.Path(), settings));
    settings.port = 0;
    WebServer server(settings, backend);
    const Status status = server.Start();
    EXPECT_FALSE(status);
    EXPECT_EQ(server.State().state, WebState::kNoPassword);
    EXPECT_THAT(server.State().message, HasSubstr("kvserverctl web-password"));
    EXPECT_EQ(server.Port(), 0);
  }
}

TEST(WebServerStartTest, ReportsAnAddressInUse) {
  ProgramHome home;
  FakeWebBackend backend;
  ASSERT_TRUE(WriteWebPassword(home.Path(), kPassword));
  WebSettings settings;
  ASSERT_TRUE(LoadWebSettings(home.Path(), settings));
  settings.port = 0;
  WebServer first(settings, backend);
  ASSERT_TRUE(first.Start());
  settings.port = first.Port();
  WebServer second(settings, backend);
  EXPECT_FALSE(second.Start());
  EXPECT_EQ(second.State().state, WebState::kFailed);
  EXPECT_EQ(first.State().state, WebState::kRunning);
  EXPECT_EQ(first.State().url, "http://127.0.0.1:" + std::to_string(first.Port()) + "/");
}

// The cookie has the shape of a session id but matches no session. The page redirects to the
// login, the API and metrics answer 401, and only the login and the named scripts open. Other
// asset names, a path climbing out of the asset directory and unknown paths all give 404.
TEST_F(WebServerTest, EverythingButTheLoginNeedsASession) {
  const struct {
    const char* path;
    int status;
  } cases[] = {
      {.path = "/", .status = 303},
      {.path = "/api/status", .status = 401},
      {.path = "/api/history/events", .status = 401},
      {.path = "/api/history/events.csv", .status = 401},
      {.path = "/api/history/usage", .status = 401},
      {.path = "/api/history/refusals", .status = 401},
      {.path = "/api/settings", .status = 401},
      {.path = "/metrics", .status = 401},
      {.path = "/login", .status = 200},
      {.path = "/assets/app.js", .status = 200},
      {.path = "/assets/settings.js", .status = 200},
      {.path = "/assets/index.html", .status = 404},
      {.path = "/assets/../WebServer.cpp", .status = 404},
      {.path = "/nothing", .status = 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto reply =
        client_->Get(c.path, TestFields{{"Cookie", "kvweb_session=" + std::string(64, 'a')}});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    if (c.status == 303) {
      EXPECT_EQ(reply->Header("Location"), "/login");
    }
    // Every response, refusals included, carries the policy.
    EXPECT_THAT(reply->Header("Content-Security-Policy"), HasSubstr("script-src 'self'"));
    EXPECT_EQ(reply->Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(reply->Header("Cache-Control"), "no-store");
  }
}

// A wrong password gives 401 with no cookie and a message in the body. The right one gives a 303
// to / with an HttpOnly, SameSite=Strict cookie.
TEST_F(WebServerTest, LoginSetsAStrictCookieAndOpensThePage) {
  auto wrong = client_->Post("/login", TestFields{{"password", "wrong"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_FALSE(wrong->HasHeader("Set-Cookie"));
  EXPECT_THAT(wrong->body, HasSubstr("密码错误"));

  auto right = client_->Post("/login", TestFields{{"password", kPassword}});
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 303);
  EXPECT_EQ(right->Header("Location"), "/");
  const std::string setCookie = right->Header("Set-Cookie");
  EXPECT_THAT(setCookie, StartsWith("kvweb_session="));
  EXPECT_THAT(setCookie, HasSubstr("HttpOnly"));
  EXPECT_THAT(setCookie, HasSubstr("SameSite=Strict"));
  EXPECT_THAT(setCookie, ::testing::Not(HasSubstr("Secure")));  // plain HTTP on loopback
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));

  auto page = client_->Get("/", TestFields{{"Cookie", cookie}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_THAT(page->body, HasSubstr("<script src=\"/assets/app.js\""));
  // The status of this moment comes with the page, so that it paints complete.
  EXPECT_THAT(page->body, HasSubstr("<meta name=\"first-status\" content=\"{&quot;"));
  // The fake backend's status holds this tag text, and the page must carry it escaped.
  EXPECT_THAT(page->body, HasSubstr("&lt;img src=x onerror=alert(1)&gt;"));
  EXPECT_EQ(CsrfToken(cookie).size(), 64u);

  auto status = client_->Get("/api/status", TestFields{{"Cookie", cookie}});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  // /api/status returns the backend's current status JSON unchanged.
  EXPECT_EQ(nlohmann::json::parse(status->body), *backend_.CurrentStatus());
  EXPECT_THAT(status->Header("Content-Type"), StartsWith("application/json"));
}

TEST_F(WebServerTest, ANewPasswordEndsTheSessions) {
  const std::string cookie = Login();
  ASSERT_EQ(client_->Get("/api/status", TestFields{{"Cookie", cookie}})->status, 200);
  ASSERT_TRUE(WriteWebPassword(home_.Path(), "another long password"));
  // Rewriting the password file ends the cookie's session without a restart.
  EXPECT_EQ(client_->Get("/api/status", TestFields{{"Cookie", cookie}})->status, 401);
}

// Each case posts one hint to P01. The other token is a valid token belonging to a second session.
// Without a cookie the answer is 401 even though a token is sent.
TEST_F(WebServerTest, ActionsNeedTheSessionsCsrfToken) {
  const std::string cookie = Login();
  const std::string token = CsrfToken(cookie);
  const std::string otherToken = CsrfToken(Login());
  const std::string host = "127.0.0.1:" + std::to_string(server_->Port());
  const struct {
    const char* name;
    TestFields headers{};
    TestFields extra{};
    int status = 0;
  } cases[] = {
      {.name = "no token", .headers = {{"Cookie", cookie}}, .status = 403},
      {.name = "another session's token",
       .headers = {{"Cookie", cookie}, {"X-CSRF-Token", otherToken}},
       .status = 403},
      {.name = "token cut short",
       .headers = {{"Cookie", cookie}, {"X-CSRF-Token", token.substr(0, 63)}},
       .status = 403},
      {.name = "another origin",
       .headers = {{"Cookie", cookie}, {"X-CSRF-Token", token}, {"Origin", "http://evil.example"}},
       .status = 403},
      {.name = "no session", .headers = {{"X-CSRF-Token", token}}, .status = 401},
      {.name = "header token",
       .headers = {{"Cookie", cookie}, {"X-CSRF-Token", token}, {"Origin", "http://" + host}},
       .status = 200},
      {.name = "form token",
       .headers = {{"Cookie", cookie}},
       .extra = {{"csrf", token}},
       .status = 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t hintsBefore = backend_.Hints().size();
    TestFields params{{"pool", "P01"}, {"text", "hello"}};
    // The token may also come as a form field named csrf, added after the hint's own fields.
    params.insert(params.end(), c.extra.begin(), c.extra.end());
    auto reply = client_->Post("/api/hint", c.headers, params);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    // The backend records a hint only for the requests answered 200.
    EXPECT_EQ(backend_.Hints().size(), hintsBefore + (c.status == 200 ? 1 : 0));
    if (c.status == 200) {
      // P01's one requesting address by datagram, the three connected addresses over TCP.
      const auto body = nlohmann::json::parse(reply->body);
      EXPECT_EQ(body["byDatagram"], 1);
      EXPECT_EQ(body["byTcp"], 3);
      EXPECT_EQ(body["reached"], 4);
    }
  }
}

// All the actions share one session with its token in the header.
TEST_F(WebServerTest, ActionsReachTheService) {
  const std::string cookie = Login();
  const TestFields headers{{"Cookie", cookie}, {"X-CSRF-Token", CsrfToken(cookie)}};

  auto freed = client_->Post("/api/release", headers,
                             TestFields{{"pool", "P01"}, {"code", "QD"}, {"host", kHostileName}});
  ASSERT_TRUE(freed);
  EXPECT_EQ(freed->status, 200);
  // The backend records a release as pool/code/host, and P01's first product then shows one seat
  // in use.
  EXPECT_EQ(backend_.Releases(), std::vector<std::string>{std::string("P01/QD/") + kHostileName});
  EXPECT_EQ((*backend_.CurrentStatus())["pools"][0]["products"][0]["inUse"], 1);

  auto unknown = client_->Post("/api/release", headers,
                               TestFields{{"pool", "P01"}, {"code", "QD"}, {"host", "PC-404"}});
  ASSERT_TRUE(unknown);
  // A host that does not exist gives 404 with an error naming it, and missing code and host give
  // 400.
  EXPECT_EQ(unknown->status, 404);
  EXPECT_THAT(nlohmann::json::parse(unknown->body)["error"].get<std::string>(),
              HasSubstr("PC-404"));

  auto incomplete = client_->Post("/api/release", headers, TestFields{{"pool", "P01"}});
  ASSERT_TRUE(incomplete);
  EXPECT_EQ(incomplete->status, 400);

  auto refresh = client_->Post("/api/refresh", headers, TestFields{});
  ASSERT_TRUE(refresh);
  EXPECT_EQ(refresh->status, 200);
  EXPECT_EQ(backend_.Counters().scans, 1u);

  // Reads are GETs and need no token; their filter reaches the history as typed.
  auto events =
      client_->Get("/api/history/events?since=7d&pool=P01&host=PC-1&kind=refusal&limit=99999",
                   TestFields{{"Cookie", cookie}});
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 200);
  const HistoryRequest request = backend_.LastHistoryRequest();
  EXPECT_EQ(request.since, "7d");
  EXPECT_EQ(request.pool, "P01");
  EXPECT_EQ(request.host, "PC-1");
  EXPECT_EQ(request.kind, "refusal");
  // A limit of 99999 reaches the history capped at 5000. The other filters pass through as typed.
  EXPECT_EQ(request.limit, 5000u);

  auto csv = client_->Get("/api/history/events.csv", TestFields{{"Cookie", cookie}});
  ASSERT_TRUE(csv);
  EXPECT_THAT(csv->Header("Content-Disposition"), HasSubstr("attachment"));
  // The CSV comes as an attachment and starts with the UTF-8 byte-order mark, followed by its
  // header row.
  EXPECT_THAT(csv->body, StartsWith("\xEF\xBB\xBF时间,类型"));
}

// Every settings change is an action: a session, its CSRF token and, when the browser names one,
// this very origin; nothing reaches the service otherwise.
TEST_F(WebServerTest, SettingsChangesAreProtectedLikeEveryAction) {
  const std::string cookie = Login();
  const std::string token = CsrfToken(cookie);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server_->Port());
  const struct {
    const char* path;
    TestFields form;
    // The actor appended to each edit is "web:" plus the client's address.
    const char* edit;  // what the service is asked, with its actor
  } actions[] = {
      {.path = "/api/settings/caption",
       .form = {{"pool", "P01"}, {"caption", "一楼服务"}},
       .edit = "caption P01 一楼服务 by web:127.0.0.1"},
      {.path = "/api/settings/password",
       .form = {{"pool", "P01"}, {"password", "s3cret"}},
       .edit = "password P01 by web:127.0.0.1"},
      {.path = "/api/settings/mac",
       .form = {{"pool", "P02"}, {"action", "add"}, {"mac", "00-1A-2B-3C-4D-5E"}},
       .edit = "add 00-1A-2B-3C-4D-5E P02 by web:127.0.0.1"},
      {.path = "/api/note",
       .form = {{"mac", "AA-BB-CC-DD-EE-02"}, {"note", "财务室 王芳"}},
       .edit = "note AA-BB-CC-DD-EE-02 财务室 王芳 by web:127.0.0.1"},
  };
  // Every action is tried by every caller. A missing session gives 401. A missing or wrong token,
  // or a foreign Origin, gives 403. Only the page's own request, with session, token and origin,
  // reaches the service.
  const struct {
    const char* name;
    TestFields headers;
    int status;
  } callers[] = {
      {.name = "no session", .headers = {{"X-CSRF-Token", token}}, .status = 401},
      {.name = "no token", .headers = {{"Cookie", cookie}, {"Origin", origin}}, .status = 403},
      {.name = "wrong token",
       .headers = {{"Cookie", cookie}, {"X-CSRF-Token", std::string(64, '0')}},
       .status = 403},
      {.name = "another origin",
       .headers = {{"Cookie", cookie}, {"X-CSRF-Token", token}, {"Origin", "http://evil.example"}},
       .status = 403},
      {.name = "the page",
       .headers = {{"Cookie", cookie}, {"X-CSRF-Token", token}, {"Origin", origin}},
       .status = 200},
  };
  for (const auto& action : actions) {
    for (const auto& caller : callers) {
      SCOPED_TRACE(std::string(action.path) + ", " + caller.name);
      const std::size_t before = backend_.Edits().size();
      auto reply = client_->Post(action.path, caller.headers, action.form);
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, caller.status);
      const std::vector<std::string> edits = backend_.Edits();
      // ASSERT, so edits.back() below is read only when an edit was added.
      ASSERT_EQ(edits.size(), before + (caller.status == 200 ? 1 : 0));
      if (caller.status == 200) {
        EXPECT_EQ(edits.back(), action.edit);
        EXPECT_EQ(nlohmann::json::parse(reply->body)["ok"], true);
      }
    }
  }
}

// After a pool's password is set, the settings listing says only that the pool has one and never
// shows it. The fake backend has two pools, and only P02 has a password.
TEST_F(WebServerTest, SettingsShowNoPasswordAndRefuseBadInput) {
  const std::string cookie = Login();
  const TestFields headers{{"Cookie", cookie}, {"X-CSRF-Token", CsrfToken(cookie)}};
  ASSERT_EQ(client_
                ->Post("/api/settings/password", headers,
                       TestFields{{"pool", "P02"}, {"password", "do-not-echo"}})
                ->status,
            200);
  auto settings = client_->Get("/api/settings", TestFields{{"Cookie", cookie}});
  ASSERT_TRUE(settings);
  ASSERT_EQ(settings->status, 200);
  EXPECT_THAT(settings->body, ::testing::Not(HasSubstr("do-not-echo")));
  const auto pools = nlohmann::json::parse(settings->body)["pools"];
  ASSERT_EQ(pools.size(), 2u);
  EXPECT_EQ(pools[0]["id"], "P01");
  EXPECT_EQ(pools[0]["hasPassword"], false);
  EXPECT_EQ(pools[1]["hasPassword"], true);

  // Each bad input is refused with a status and a message. An unknown MAC-list action is reported
  // as a missing parameter, and a 201-character note is one over the 200 allowed.
  const struct {
    const char* name;
    const char* path;
    TestFields form;
    int status;
    const char* says;
  } cases[] = {
      {.name = "caption with a line break",
       .path = "/api/settings/caption",
       .form = {{"pool", "P01"}, {"caption", "a\nb"}},
       .status = 400,
       .says = "服务名称不能包含控制字符"},
      {.name = "caption without pool",
       .path = "/api/settings/caption",
       .form = {{"caption", "x"}},
       .status = 400,
       .says = "缺少参数"},
      {.name = "unknown pool",
       .path = "/api/settings/caption",
       .form = {{"pool", "P99"}, {"caption", "x"}},
       .status = 404,
       .says = "P99"},
      {.name = "password without value",
       .path = "/api/settings/password",
       .form = {{"pool", "P01"}},
       .status = 400,
       .says = "缺少参数"},
      {.name = "MAC list, unknown action",
       .path = "/api/settings/mac",
       .form = {{"pool", "P01"}, {"action", "replace"}, {"mac", "00-1A-2B-3C-4D-5E"}},
       .status = 400,
       .says = "缺少参数"},
      {.name = "note on no MAC",
       .path = "/api/note",
       .form = {{"mac", "PC-1"}, {"note", "x"}},
       .status = 400,
       .says = "MAC地址格式不正确"},
      {.name = "note too long",
       .path = "/api/note",
       .form = {{"mac", "AA-BB-CC-DD-EE-02"}, {"note", std::string(201, 'x')}},
       .status = 400,
       .says = "备注不能超过 200 个字符"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = backend_.Edits().size();
    auto reply = client_->Post(c.path, headers, c.form);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_THAT(nlohmann::json::parse(reply->body)["error"].get<std::string>(), HasSubstr(c.says));
    EXPECT_EQ(backend_.Edits().size(), before);  // refused before the service, or by it
  }
}

// At 0.1 checks a second, the first check runs at once and the next must wait ten seconds.
TEST_F(WebServerTest, PasswordChecksAreLimited) {
  // One check, then one every ten seconds: the second comes too soon.
  StartServer(WebLimits{.passwordChecksPerSecond = 0.1});
  auto wrong = client_->Post("/login", TestFields{{"password", "guess"}});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  // Now even the right password waits: a guesser learns nothing more.
  auto limited = client_->Post("/login", TestFields{{"password", kPassword}});
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status, 429);
  EXPECT_FALSE(limited->HasHeader("Set-Cookie"));
  // Retry-After must be a whole number of seconds from 1 to 60.
  const int wait = std::stoi(limited->Header("Retry-After"));
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 60);  // nobody is locked out for longer than a minute
  EXPECT_THAT(limited->body, HasSubstr("秒后再试"));
  // The scrape credentials count against the same limit.
  client_->SetBasicAuth("prometheus", kPassword);
  EXPECT_EQ(client_->Get("/metrics")->status, 429);
  // At least two refusals are counted: the login and the scrape. The server's state lists the rate
  // limit among what it is refusing.
  EXPECT_GE(server_->Refusals().Total(WebRefusal::kPasswordRate), 2u);
  const WebServerState state = server_->State();
  EXPECT_THAT(state.refusing, ::testing::Contains("password-rate"));
}

// Three scrapes succeed at a rate that allows only one check, so the pair checked by the first
// scrape is remembered. The login refused next shows that the one check was used.
TEST_F(WebServerTest, VerifiedScrapeCredentialsAreRemembered) {
  StartServer(WebLimits{.passwordChecksPerSecond = 0.1});
  client_->SetBasicAuth("prometheus", kPassword);
  for (int scrape = 0; scrape < 3; ++scrape) {
    SCOPED_TRACE(scrape);
    auto metrics = client_->Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);  // only the first one took a check
  }
  // Which was the only one: the next check must wait.
  auto login = client_->Post("/login", TestFields{{"password", kPassword}});
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 429);
  // Another user name is not the remembered pair.
  client_->SetBasicAuth("another", kPassword);
  // The same password with another user name is a new pair, so it needs a check and is refused.
  EXPECT_EQ(client_->Get("/metrics")->status, 429);
}

// Without credentials the answer is 401 with a Basic challenge, and a wrong password also gets
// 401. The right password gets the Prometheus text format with the seat count the fake backend
// reports.
TEST_F(WebServerTest, MetricsNeedTheWebPassword) {
  auto none = client_->Get("/metrics");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  EXPECT_THAT(none->Header("WWW-Authenticate"), StartsWith("Basic "));

  client_->SetBasicAuth("prometheus", "wrong password");
  EXPECT_EQ(client_->Get("/metrics")->status, 401);

  client_->SetBasicAuth("prometheus", kPassword);
  auto metrics = client_->Get("/metrics");
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->status, 200);
  EXPECT_THAT(metrics->Header("Content-Type"), StartsWith("text/plain; version=0.0.4"));
  EXPECT_THAT(metrics->body, HasSubstr("kvserver_seats_in_use{pool=\"P01\",product=\"QD\"} 2\n"));
}

}  // namespace
}  // namespace kv
