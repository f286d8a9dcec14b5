// The web page under a stranger's attack, over real loopback connections with small limits: what
// is refused, closed or still answered. Nothing here measures memory or time; the limits are small
// so that each case ends within seconds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeWebBackend.h"
#include "TestCertificate.h"
#include "TestHttpClient.h"
#include "support/ProgramHome.h"
#include "web/HttpDaemon.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

namespace kv {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kPassword = "correct horse battery";
constexpr auto kPatience = 5s;  // longer than any limit below: a case fails rather than hangs

// Small limits: a request must be read within a second.
WebLimits SmallLimits() {
  // These limits allow four connections per address and eight in all, so the loopback checks and a
  // few slow clients fit at once. The oversized cases run past the 8 KiB header cap and the 4 KiB
  // body cap.
  return WebLimits{.maxConnections = 8,
                   .maxConnectionsPerAddress = 4,
                   .maxHeaderBytes = 8 * 1024,
                   .maxBodyBytes = 4 * 1024,
                   .requestDeadline = 1s,
                   .idleSeconds = 3};
}

// Returns the text up to the first CRLF, or the whole reply when there is none. A bare close
// therefore gives an empty status line, which never contains " 200 ".
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

class WebBoundsTest : public ::testing::Test {
 protected:
  // Every case gets a fresh program home with a stored password. StartServer's LoadWebSettings
  // reads from that home, and the login cases post this password.
  void SetUp() override { ASSERT_TRUE(WriteWebPassword(home_.Path(), kPassword)); }

  void StartServer(const WebLimits& limits, bool https = false) {
    // Stops any server from an earlier call before another one is built.
    server_.reset();
    WebSettings settings;
    ASSERT_TRUE(LoadWebSettings(home_.Path(), settings));
    // Port 0 lets the system pick a free port, which Port() then reports.
    settings.port = 0;
    settings.limits = limits;
    settings.hostNames = {"kv.example.org"};
    // Writes a test certificate into the home's cfg directory and points the settings at it, which
    // makes the same port serve TLS only.
    if (https) {
      TestCertificate files;
      ASSERT_TRUE(WriteTestCertificate(home_.Path() / "cfg", files));
      settings.certificate = files.certificate;
      settings.key = files.key;
    }
    server_ = std::make_unique<WebServer>(settings, backend_);
    const Status started = server_->Start();
    ASSERT_TRUE(started) << started.error();
  }

  // A Host value made of the loopback address and the chosen port, which the host check accepts.
  std::string HostHeader() const { return "127.0.0.1:" + std::to_string(server_->Port()); }

  // Whether a plain GET /login from `from` is answered 200 now.
  bool LoginPageServed(const char* from = "127.0.0.1", const char* tls = nullptr) {
    // A null tls means plain HTTP. The HTTPS cases pass a priority string such as "NORMAL" here.
    TestHttpClient client(server_->Port(), tls);
    client.SetSource(from);
    const auto reply = client.Get("/login");
    // A failed connection, no reply and any status other than 200 all count as not served.
    return reply && reply->status == 200;
  }

  ProgramHome home_;
  FakeWebBackend backend_;
  std::unique_ptr<WebServer> server_;
};

TEST_F(WebBoundsTest, HeadersBeyondTheConnectionsMemoryAreRefused) {
  StartServer(SmallLimits());
  const struct {
    const char* name;
    std::string line;
  } cases[] = {
      {.name = "many short header lines", .line = "X-A: b\r\n"},
      {.name = "one endless header line", .line = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestConnection connection(server_->Port());
    ASSERT_TRUE(connection.Connected());
    // The request's last header, X-Long, is left unfinished, so the bytes sent after it extend it.
    std::string request = "GET /login HTTP/1.1\r\nHost: " + HostHeader() + "\r\nX-Long: ";
    // In the many-lines case X-Long is finished first, so each later send is a whole new header
    // line. In the other case X-Long just keeps growing. The loop below stops at 256 KiB or at the
    // first failed send once the server has closed.
    if (c.line.ends_with("\r\n")) request += "a\r\n";
    // 256 KiB, far beyond the 8 KiB the connection may use, unless the server stops reading.
    for (std::size_t sent = 0; sent < 256 * 1024 && connection.Send(request);
         sent += request.size())
      request = c.line;
    // The server must close without a 200, and afterwards a fresh client must still get the login
    // page.
    bool closed = false;
    const std::string reply = connection.ReadAll(kPatience, &closed);
    EXPECT_TRUE(closed);
    EXPECT_THAT(StatusLine(reply), ::testing::Not(HasSubstr(" 200 ")));
    EXPECT_TRUE(LoginPageServed());
  }
}

TEST_F(WebBoundsTest, BodiesBeyondTheLimitAreRefusedHoweverFramed) {
  StartServer(SmallLimits());
  const std::string head =
      "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n";
  // One chunk in chunked framing: a hex size of 0x400 (1024 bytes), the data and its CRLF.
  // Repeating it grows a body that never declares its total size past the 4 KiB cap.
  const std::string chunk = "400\r\n" + std::string(0x400, 'a') + "\r\n";
  const struct {
    const char* name;
    std::string head;
    std::string part;    // sent again and again, up to 1 MiB
    const char* status;  // the reply's status, or "" when the server just closes
  } cases[] = {
      {.name = "declared length",
       .head = head + "Content-Length: 1048576\r\n\r\n",
       .part = std::string(8192, 'a'),
       .status = "413"},
      {.name = "chunks",
       .head = head + "Transfer-Encoding: chunked\r\n\r\n2\r\na=\r\n",
       .part = chunk,
       .status = ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestConnection connection(server_->Port());
    ASSERT_TRUE(connection.Connected());
    // Sending stops at 1 MiB or at the first failed send, whichever comes first.
    bool open = connection.Send(c.head);
    for (std::size_t sent = 0; open && sent < 1024 * 1024; sent += c.part.size())
      open = connection.Send(c.part);
    bool closed = false;
    const std::string reply = connection.ReadAll(kPatience, &closed);
    EXPECT_TRUE(closed);
    // The declared 1 MiB length can be refused with 413 from the headers alone. For chunks the
    // test only requires that neither the 200 page nor the 303 of an accepted login comes back.
    if (*c.status != '\0') {
      EXPECT_THAT(StatusLine(reply), HasSubstr(std::string(" ") + c.status + " "));
    } else {
      EXPECT_THAT(StatusLine(reply), ::testing::Not(HasSubstr(" 200 ")));
      EXPECT_THAT(StatusLine(reply), ::testing::Not(HasSubstr(" 303 ")));
    }
  }
  // Both framings count as too-large refusals, and the server's state lists "too-large" among the
  // reasons it is refusing.
  EXPECT_EQ(server_->Refusals().Total(WebRefusal::kTooLarge), 2u);
  EXPECT_THAT(server_->State().refusing, Contains("too-large"));
}

TEST_F(WebBoundsTest, SlowClientsAreCutAndShutNobodyOut) {
  StartServer(SmallLimits());
  // Three clients sending a header byte at a time, each well within the idle limit.
  std::vector<std::unique_ptr<TestConnection>> slow;
  // Three different source addresses keep the per-address cap of four out of play, so only the
  // request deadline can end these connections.
  for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    slow.push_back(std::make_unique<TestConnection>(server_->Port(), from));
    ASSERT_TRUE(slow.back()->Connected());
  }
  // The request never ends its headers: X-Slow alone is 4096 bytes and is sent one byte per round.
  const std::string request =
      "GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(4096, 'a');
  std::vector<bool> open(slow.size(), true);
  // Runs up to 40 rounds of 100 ms, about four seconds, with one byte per client per round. It
  // ends early once every slow client has been closed.
  for (std::size_t i = 0; i < 40 && std::find(open.begin(), open.end(), true) != open.end(); ++i) {
    for (std::size_t s = 0; s < slow.size(); ++s) {
      // A client stays marked open only while its send succeeds and the server has not already
      // closed it. ClosedWithin(0ms) only polls and does not wait.
      if (open[s]) open[s] = slow[s]->Send(request.substr(i, 1)) && !slow[s]->ClosedWithin(0ms);
    }
    // At i == 1, about 100 ms in, all three slow clients are still dripping bytes.
    if (i == 1) {
      EXPECT_TRUE(LoginPageServed());  // the administrator is served meanwhile
    }
    std::this_thread::sleep_for(100ms);
  }
  for (std::size_t s = 0; s < slow.size(); ++s) {
    SCOPED_TRACE(s);
    // Cut at the request's deadline (a second), long before four seconds of dripping end.
    EXPECT_TRUE(!open[s] || slow[s]->ClosedWithin(kPatience));
  }
  // A lower bound, since each of the three slow clients must be cut by the one-second deadline.
  EXPECT_GE(server_->Refusals().Total(WebRefusal::kDeadline), 3u);
  EXPECT_THAT(server_->State().refusing, Contains("deadline"));
  EXPECT_TRUE(LoginPageServed());
}

TEST_F(WebBoundsTest, IdleConnectionsHoldNoThreadAndAreClosed) {
  WebLimits limits = SmallLimits();
  // Raising the per-address cap to the total of eight lets all six idle connections come from one
  // address without an address refusal.
  limits.maxConnectionsPerAddress = 8;
  StartServer(limits);
  // More idle connections than the server has threads.
  std::vector<std::unique_ptr<TestConnection>> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(std::make_unique<TestConnection>(server_->Port(), "127.0.0.2"));
    ASSERT_TRUE(idle.back()->Connected());
  }
  // The page is still served while six connections sit idle. Each idle one must then be closed by
  // the three-second idle limit, inside the five-second patience.
  EXPECT_TRUE(LoginPageServed());
  for (auto& connection : idle) EXPECT_TRUE(connection->ClosedWithin(kPatience));
}

TEST_F(WebBoundsTest, ConnectionsAreCappedInAllAndPerAddress) {
  WebLimits limits = SmallLimits();
  limits.maxConnections = 4;
  limits.maxConnectionsPerAddress = 2;
  limits.requestDeadline = 30s;  // the held connections stay while the case runs
  limits.idleSeconds = 30;
  StartServer(limits);
  std::vector<std::unique_ptr<TestConnection>> held;
  // A connection kept open after a request was answered on it: the server counts it.
  const auto hold = [&](const char* from) {
    held.push_back(std::make_unique<TestConnection>(server_->Port(), from));
    if (!held.back()->Connected() || !held.back()->Send("GET /login HTTP/1.1\r\nHost: "
                                                        "127.0.0.1\r\n\r\n")) {
      return false;
    }
    const auto reply = held.back()->ReadReply(kPatience);
    // A 200 with no close within 100 ms shows the connection is kept alive, and so it counts
    // against the caps.
    return reply && reply->status == 200 && !held.back()->ClosedWithin(100ms);
  };
  // A connection closed before any request is read.
  const auto refused = [&](const char* from) {
    TestConnection connection(server_->Port(), from);
    return connection.Connected() && connection.ClosedWithin(kPatience);
  };
  // Trace with caps of 4 in all and 2 per address. Two held connections from .2 use up its share,
  // so a third from .2 is an address refusal. Connections from .3 and .4 bring the total to four,
  // so .5 gets a connection-limit refusal, and so does the check from .6.
  EXPECT_TRUE(hold("127.0.0.2"));
  EXPECT_TRUE(hold("127.0.0.2"));
  EXPECT_TRUE(refused("127.0.0.2"));  // the address's third
  EXPECT_TRUE(hold("127.0.0.3"));
  EXPECT_TRUE(hold("127.0.0.4"));
  EXPECT_TRUE(refused("127.0.0.5"));  // the fifth in all
  EXPECT_FALSE(LoginPageServed("127.0.0.6"));
  EXPECT_EQ(server_->Refusals().Total(WebRefusal::kAddressLimit), 1u);
  EXPECT_GE(server_->Refusals().Total(WebRefusal::kConnectionLimit), 2u);
  EXPECT_THAT(server_->State().refusing, Contains("connection-limit"));
  // A held connection is served again, and once it is gone another client is.
  ASSERT_TRUE(held[0]->Send("GET /login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  const auto again = held[0]->ReadReply(kPatience);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  // Dropping the first held connection frees one slot. The server sees the close on its own
  // schedule, so the check retries up to 50 times 20 ms, about one second.
  held[0].reset();
  bool served = false;
  for (int i = 0; i < 50 && !served; ++i) {
    served = LoginPageServed("127.0.0.6");
    if (!served) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(served);
}

TEST_F(WebBoundsTest, OnlyThisMachinesHostNamesAreAnswered) {
  StartServer(SmallLimits());
  TestHttpClient client(server_->Port());
  const struct {
    const char* host;
    int status;
  } cases[] = {
      {.host = "evil.example", .status = 421},
      {.host = "evil.example:6080", .status = 421},
      {.host = "localhost", .status = 200},
      {.host = "kv.example.org", .status = 200},  // [WebAdmin] HostNames
  };
  // A foreign name is refused with 421 with or without a port. Localhost and the name set in
  // hostNames are served.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    client.SetHost(c.host);
    const auto page = client.Get("/login");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, c.status);
    // A rebinding page's login: its own Host and a matching Origin.
    const auto login = client.Post("/login", {{"Origin", std::string("http://") + c.host}},
                                   {{"password", kPassword}});
    ASSERT_TRUE(login);
    // From an accepted host the login redirects with 303 and sets a cookie. From a foreign host
    // the same 421 comes first, so no session cookie is issued even with a matching Origin.
    EXPECT_EQ(login->status, c.status == 200 ? 303 : 421);
    EXPECT_EQ(login->HasHeader("Set-Cookie"), c.status == 200);
  }
}

TEST_F(WebBoundsTest, HttpsOffersForwardSecretAeadOnly) {
  StartServer(SmallLimits(), true);
  const struct {
    const char* name;
    const char* priorities;
    bool handshake;
  } cases[] = {
      {.name = "a browser's offer", .priorities = "NORMAL", .handshake = true},
      {.name = "TLS 1.3", .priorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3", .handshake = true},
      {.name = "TLS 1.2 ECDHE AES-GCM",
       .priorities = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA:-CIPHER-ALL:+AES-128-GCM",
       .handshake = true},
      {.name = "TLS 1.2 static RSA",
       .priorities = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+RSA",
       .handshake = false},
      {.name = "TLS 1.2 ECDHE CBC-SHA1",
       .priorities = "NORMAL:-VERS-ALL:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1",
       .handshake = false},
      {.name = "TLS 1.1", .priorities = "NORMAL:-VERS-ALL:+VERS-TLS1.1", .handshake = false},
  };
  // Each case connects with a client priority string, and Secure() reports whether the handshake
  // completed. Static RSA key exchange, CBC with SHA-1 and TLS 1.1 must all fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestConnection connection(server_->Port(), "127.0.0.1", c.priorities);
    ASSERT_TRUE(connection.Connected());
    EXPECT_EQ(connection.Secure(), c.handshake);
  }
}

TEST_F(WebBoundsTest, HttpsSendsHstsAndAHostOnlyCookie) {
  StartServer(SmallLimits(), true);
  TestHttpClient client(server_->Port(), "NORMAL");
  const auto login = client.Post("/login", {{"password", kPassword}});
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 303);
  // Browsers accept a __Host- cookie only with Secure, path / and no Domain, which binds the
  // session to this host.
  EXPECT_THAT(login->Header("Set-Cookie"), StartsWith("__Host-kvweb_session="));
  EXPECT_THAT(login->Header("Set-Cookie"), HasSubstr("; Secure"));
  EXPECT_THAT(login->Header("Strict-Transport-Security"), StartsWith("max-age="));
  // The name=value pair, everything before the first attribute's semicolon, is what a browser
  // sends back.
  const std::string cookie =
      login->Header("Set-Cookie").substr(0, login->Header("Set-Cookie").find(';'));
  const auto status = client.Get("/api/status", {{"Cookie", cookie}});
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  // The same session under the plain-HTTP name is no session.
  const auto renamed = client.Get(
      "/api/status", {{"Cookie", "kvweb_session=" + cookie.substr(cookie.find('=') + 1)}});
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->status, 401);
}

TEST_F(WebBoundsTest, PlainHttpToTheHttpsPortIsToldToUseHttps) {
  StartServer(SmallLimits(), true);
  TestHttpClient plain(server_->Port());
  const auto reply = plain.Get("/login");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
  EXPECT_THAT(reply->body, HasSubstr("https://"));
  EXPECT_TRUE(LoginPageServed("127.0.0.1", "NORMAL"));
}

TEST_F(WebBoundsTest, AHandshakeSentAByteAtATimeIsCut) {
  StartServer(SmallLimits(), true);
  TestConnection connection(server_->Port());
  ASSERT_TRUE(connection.Connected());
  // The start of a ClientHello record, a byte every 100 ms: four seconds' worth.
  const std::string hello =
      std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(29, 'r');
  bool open = true;
  for (std::size_t i = 0; open && i < hello.size(); ++i) {
    // Each byte waits up to 100 ms for a close, so the 40 bytes would take four seconds. The
    // one-second request deadline should cut the connection first.
    open = connection.Send(hello.substr(i, 1)) && !connection.ClosedWithin(100ms);
  }
  EXPECT_TRUE(!open || connection.ClosedWithin(kPatience));
  // A stalled handshake counts against the same request deadline as a slow plain request.
  EXPECT_GE(server_->Refusals().Total(WebRefusal::kDeadline), 1u);
  EXPECT_TRUE(LoginPageServed("127.0.0.1", "NORMAL"));
}

}  // namespace
}  // namespace kv
