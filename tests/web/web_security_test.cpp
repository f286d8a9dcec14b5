/*
 * Tests the web admin's security helpers: cookie reading and writing, Basic authorization parsing,
 * the origin check, the content security policy, escaping in the login and admin pages, session
 * tokens, the session store's rules, and the password-check rate gate. The store and the gate take
 * a clock function. ManualClock supplies one whose time the test moves by hand, so expiry and
 * waiting are checked without sleeping. Table-driven tests run each case under SCOPED_TRACE, so a
 * failure names its input.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/ManualClock.h"
#include "web/HttpSecurity.h"
#include "web/PasswordGate.h"
#include "web/SessionStore.h"
#include "web/WebPages.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// Starts 1000 hours after the steady_clock epoch, and tests only ever add to now. Function's
// lambda captures this, so the clock must outlive whatever holds the function. In every test the
// store or gate is declared after the clock, so it is destroyed first.
struct ManualClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  auto Function() {
    return [this] { return now; };
  }
};

// The cookie name must match whole: an extra character before or after it makes it a different
// cookie. Spaces around the name, the '=' and the ';' are skipped. A name with no '=' and an empty
// header both give an empty value.
TEST(HttpSecurityTest, CookieValue) {
  const struct {
    const char* header;
    const char* expected;
  } cases[] = {
      {.header = "kvweb_session=abc", .expected = "abc"},
      {.header = "a=1; kvweb_session=abc; b=2", .expected = "abc"},
      {.header = "  kvweb_session = abc ;", .expected = "abc"},
      {.header = "xkvweb_session=abc", .expected = ""},
      {.header = "kvweb_sessionx=abc", .expected = ""},
      {.header = "", .expected = ""},
      {.header = "kvweb_session", .expected = ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(CookieValue(c.header, kSessionCookieName), c.expected);
  }
}

// Over plain HTTP the cookie has no Secure flag. With the secure argument the name gains the
// __Host- prefix and Secure is appended.
TEST(HttpSecurityTest, SessionCookieFlags) {
  EXPECT_EQ(SessionCookie("id1", false), "kvweb_session=id1; Path=/; HttpOnly; SameSite=Strict");
  // Over HTTPS: only this host, this origin, sent securely (the __Host- prefix's rules).
  EXPECT_EQ(SessionCookie("id1", true),
            "__Host-kvweb_session=id1; Path=/; HttpOnly; SameSite=Strict; Secure");
  // The expiring cookie keeps the same name and flags, empties the value and adds Max-Age=0, so
  // the browser drops the one it holds.
  EXPECT_EQ(ExpiredSessionCookie(true),
            "__Host-kvweb_session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0; Secure");
}

// The scheme word is matched without regard to case, so "basic" passes. An empty user name is
// accepted. Each case that leaves out valid defaults to false with empty user and password.
TEST(HttpSecurityTest, BasicAuthorization) {
  const struct {
    const char* header;
    bool valid = false;
    const char* user = "";
    const char* password = "";
  } cases[] = {
      // "prometheus:s3cret:x" -- the password may hold a colon
      {.header = "Basic cHJvbWV0aGV1czpzM2NyZXQ6eA==",
       .valid = true,
       .user = "prometheus",
       .password = "s3cret:x"},
      {.header = "basic OnB3", .valid = true, .user = "", .password = "pw"},
      {.header = "Basic bm9jb2xvbg==", .valid = false},  // "nocolon"
      {.header = "Bearer cHJvbWV0aGV1czpzM2NyZXQ=", .valid = false},
      {.header = "Basic !!!", .valid = false},
      {.header = "Basic ", .valid = false},
      {.header = "", .valid = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const auto credentials = ParseBasicAuthorization(c.header);
    // ASSERT rather than EXPECT, so the dereferences below run only when a value is really there.
    ASSERT_EQ(credentials.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(credentials->user, c.user);
    EXPECT_EQ(credentials->password, c.password);
  }
}

// The scheme is not compared: http and https to the same host:port both pass. Another port,
// another host or the literal "null" fails. With no Origin the Referer's host decides, and a
// Referer to the same host passes even with a path. With neither header the request passes here.
TEST(HttpSecurityTest, SameOrigin) {
  const struct {
    const char* origin;
    const char* referer;
    bool same;
  } cases[] = {
      {.origin = "http://127.0.0.1:6080", .referer = "", .same = true},
      {.origin = "https://127.0.0.1:6080", .referer = "", .same = true},
      {.origin = "http://evil.example", .referer = "http://127.0.0.1:6080/", .same = false},
      {.origin = "http://127.0.0.1:6081", .referer = "", .same = false},
      {.origin = "null", .referer = "", .same = false},
      {.origin = "", .referer = "http://127.0.0.1:6080/login", .same = true},
      {.origin = "", .referer = "http://evil.example/x", .same = false},
      {.origin = "", .referer = "", .same = true},  // left to the CSRF token
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " | " + c.referer);
    EXPECT_EQ(FromSameOrigin(c.origin, c.referer, "127.0.0.1:6080"), c.same);
  }
}

// The last Content-Security-Policy header wins if there are several. If there is none, policy
// stays empty and the find checks fail.
TEST(HttpSecurityTest, PolicyForbidsInlineScriptAndFraming) {
  std::string policy;
  for (const auto& [name, value] : SecurityHeaders()) {
    if (name == "Content-Security-Policy") policy = value;
  }
  EXPECT_NE(policy.find("default-src 'none'"), std::string::npos);
  EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
  // No "unsafe" substring at all, so no unsafe-* keyword of any kind.
  EXPECT_EQ(policy.find("unsafe"), std::string::npos);
}

// All five HTML-special characters become entities, with the apostrophe as &#39;. Neither the raw
// tag nor the unfilled placeholder may remain.
TEST(WebPagesTest, LoginMessageIsEscaped) {
  const std::string page = LoginPage("<b>\"x\"&'");
  EXPECT_NE(page.find("&lt;b&gt;&quot;x&quot;&amp;&#39;"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
  EXPECT_EQ(page.find("{{MESSAGE}}"), std::string::npos);
}

// The status JSON goes into the admin page after HTML escaping, and the CSRF token goes into a
// meta tag. A tag written inside the status therefore appears only as text.
TEST(WebPagesTest, FirstStatusIsEmbeddedAsEscapedText) {
  const std::string status =
      R"({"pools":[{"host":"<img src=x onerror=alert(1)>","note":"{{CSRF}} \"q\" & 'a'"}]})";
  const std::string page = AdminPage("token123", status);
  EXPECT_NE(page.find(R"(<meta name="csrf-token" content="token123">)"), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  // A placeholder's name inside the status is the status's own text, not a place to fill.
  EXPECT_NE(page.find("{{CSRF}} \\&quot;q\\&quot; &amp; &#39;a&#39;"), std::string::npos);
  EXPECT_EQ(page.find("{{STATUS}}"), std::string::npos);
}

// Tokens are 64 characters long, and two calls give different tokens. TokensEqual rejects a change
// in the last character, a token one character shorter, and two empty strings.
TEST(SessionStoreTest, TokensAreRandomAndCompared) {
  const std::string a = RandomToken();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, RandomToken());
  EXPECT_TRUE(TokensEqual(a, a));
  // The new last character is chosen to differ from the old one: '1' if it was '0', otherwise '0'.
  EXPECT_FALSE(TokensEqual(a, a.substr(0, 63) + (a.back() == '0' ? "1" : "0")));
  EXPECT_FALSE(TokensEqual(a, a.substr(1)));
  EXPECT_FALSE(TokensEqual("", ""));
}

// A session's id and its CSRF token differ. Find needs both the id and the password hash the
// session was created with, and a shortened id matches nothing.
TEST(SessionStoreTest, SessionsEnd) {
  ManualClock clock;
  SessionStore store(clock.Function());
  const auto session = store.Create("hash1");
  EXPECT_NE(session.id, session.csrfToken);
  ASSERT_TRUE(store.Find(session.id, "hash1"));
  EXPECT_EQ(store.Find(session.id, "hash1")->csrfToken, session.csrfToken);
  EXPECT_FALSE(store.Find(session.id.substr(1), "hash1"));

  // Requests keep a session alive; an idle one ends.
  clock.now += SessionStore::kIdleLimit - 1s;
  // At one second short of the idle limit the session is still found, and this Find counts as
  // activity.
  EXPECT_TRUE(store.Find(session.id, "hash1"));
  clock.now += SessionStore::kIdleLimit;
  // A further full idle limit with no request in between ends it.
  EXPECT_FALSE(store.Find(session.id, "hash1"));

  // A new password ends the sessions of the old one.
  const auto second = store.Create("hash1");
  // Asking with another hash fails. The next line shows the session is gone afterwards, so even
  // its own hash no longer finds it.
  EXPECT_FALSE(store.Find(second.id, "hash2"));
  EXPECT_FALSE(store.Find(second.id, "hash1"));

  // Even a busy session ends after its lifetime.
  const auto busy = store.Create("hash1");
  // Each 20-minute step is a request, so the session never goes idle for long. Find is checked
  // only while the step ends before kLifetime; for a 60-minute lifetime, for example, the checks
  // run at 20 and 40 minutes and the loop stops at 60.
  for (auto t = 0min; t < SessionStore::kLifetime; t += 20min) {
    clock.now += 20min;
    if (t + 20min < SessionStore::kLifetime) {
      ASSERT_TRUE(store.Find(busy.id, "hash1"));
    }
  }
  EXPECT_FALSE(store.Find(busy.id, "hash1"));

  const auto last = store.Create("hash1");
  // Remove ends a session at once, with no clock movement.
  store.Remove(last.id);
  EXPECT_FALSE(store.Find(last.id, "hash1"));
}

// Fills the store to kMaxSessions, creating each session one second after the last. One more
// Create keeps Size at the cap by dropping the earliest session, and the newest one stays.
TEST(SessionStoreTest, OldestGivesWay) {
  ManualClock clock;
  SessionStore store(clock.Function());
  const auto first = store.Create("h");
  for (std::size_t i = 1; i < SessionStore::kMaxSessions; ++i) {
    clock.now += 1s;
    store.Create("h");
  }
  EXPECT_EQ(store.Size(), SessionStore::kMaxSessions);
  clock.now += 1s;
  const auto newest = store.Create("h");
  EXPECT_EQ(store.Size(), SessionStore::kMaxSessions);
  EXPECT_FALSE(store.Find(first.id, "h"));
  EXPECT_TRUE(store.Find(newest.id, "h"));
}

// One gate at two checks a second serves every address. Take returns zero when the check may run
// now, and otherwise how long to wait.
TEST(PasswordGateTest, ChecksOfAllAddressesShareOneRate) {
  ManualClock clock;
  PasswordGate gate(2.0, clock.Function());
  // Two at once, then the third must wait, whatever its address: sixty addresses guess no faster
  // than one.
  EXPECT_EQ(gate.Take("10.0.0.1").count(), 0);
  EXPECT_EQ(gate.Take("10.0.0.2").count(), 0);
  const auto wait = gate.Take("10.0.0.3");
  // After two immediate grants the third caller is told to wait exactly one second.
  EXPECT_EQ(wait, 1s);
  EXPECT_GT(gate.Take("10.0.0.1").count(), 0);
  clock.now += 500ms;  // one more check has come due: it is the waiting address's
  EXPECT_GT(gate.Take("10.0.0.1").count(), 0);
  EXPECT_EQ(gate.Take("10.0.0.3").count(), 0);
  // Over a minute of asking all the time from many addresses, about two a second get through.
  int granted = 0;
  // 600 ticks of 100ms make 60 seconds. At two a second that is about 120 grants, whether one or
  // sixty addresses are asking.
  for (int tick = 0; tick < 600; ++tick) {
    clock.now += 100ms;
    for (int a = 0; a < 60; ++a) {
      if (gate.Take("10.0.1." + std::to_string(a)).count() == 0) ++granted;
    }
  }
  EXPECT_GE(granted, 118);
  EXPECT_LE(granted, 122);
}

// A flood from one address, and then from sixty, must not keep a patient administrator out for
// more than seconds. Each case starts ten minutes after the previous one.
TEST(PasswordGateTest, AFloodDelaysAnotherAddressBySecondsNotMinutes) {
  ManualClock clock;
  PasswordGate gate(2.0, clock.Function());
  const struct {
    const char* name;
    int floodAddresses;
  } cases[] = {{.name = "one address", .floodAddresses = 1},
               {.name = "sixty addresses", .floodAddresses = 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.now += 10min;
    // The flood runs for a while before the administrator comes.
    const auto flood = [&] {
      for (int a = 0; a < c.floodAddresses; ++a) gate.Take("10.1.0." + std::to_string(a));
    };
    // 100 ticks of 50ms: five seconds of flood before the administrator's first attempt.
    for (int tick = 0; tick < 100; ++tick, clock.now += 50ms) flood();
    // The administrator asks, and asks again when told to, while the flood goes on.
    const auto asked = clock.now;
    std::chrono::steady_clock::time_point next = clock.now;
    bool in = false;
    // The administrator asks again only when the returned wait has passed. Each wait must stay
    // within kMostWait, and the loop stops after ten minutes.
    while (!in && clock.now - asked < 10min) {
      if (clock.now >= next) {
        const auto wait = gate.Take("192.168.1.10");
        ASSERT_LE(wait, PasswordGate::kMostWait);
        in = wait.count() == 0;
        next = clock.now + wait;
      }
      flood();
      clock.now += 50ms;
    }
    EXPECT_TRUE(in);
    // Behind at most one check of each flooding address.
    EXPECT_LE(clock.now - asked, 2s + std::chrono::milliseconds(500 * c.floodAddresses));
  }
}

// At one check a second, a refused caller holds the next check for a while even if it never
// returns.
TEST(PasswordGateTest, APlaceNotClaimedIsGivenUp) {
  ManualClock clock;
  PasswordGate gate(1.0, clock.Function());
  EXPECT_EQ(gate.Take("10.0.0.1").count(), 0);
  EXPECT_GT(gate.Take("10.0.0.2").count(), 0);  // waits, and never comes back
  clock.now += 1s;
  EXPECT_GT(gate.Take("10.0.0.1").count(), 0);  // the check due is 10.0.0.2's
  clock.now += PasswordGate::kHold + 1s;
  EXPECT_EQ(gate.Take("10.0.0.1").count(), 0);
}

}  // namespace
}  // namespace kv
