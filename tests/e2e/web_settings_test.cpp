// The real kvserverd's settings and notes, changed as the web page changes them (a logged-in
// session, its CSRF token, the page's Origin) and by kvserverctl note: the effect on the wire
// (a workstation needs the new password, a MAC outside the list is refused), in the status and
// in the service's log with the actor; and the same requests refused without the token or from
// another origin.
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "support/LoopbackSockets.h"

namespace kv::e2e {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A reply split at the first blank line; status stays 0 when the text does not begin with an
// HTTP/1.1 status line, for example when the link gets no answer.
struct HttpReply {
  int status = 0;
  std::string head;
  std::string body;
};

// Form encoding: every byte but letters and digits as %XX.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  // Escaping every other byte, including each UTF-8 byte, keeps the body valid whatever the value:
  // " Kq7-secret " becomes %20Kq7%2Dsecret%20.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += name + '=';
    for (const unsigned char c : value) {
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        body += static_cast<char>(c);
      } else {
        body += '%';
        // c is unsigned, so c >> 4 and c & 15 both index 0..15 of kHex; the high hex digit comes
        // first.
        body += kHex[c >> 4];
        body += kHex[c & 15];
      }
    }
  }
  return body;
}

class WebSettingsPage : public ServerTest {
 protected:
  void Configure(ServerProcess& server) override {
    webPort_ = FreePort(SOCK_STREAM);
    server.WriteConfig(server.ConfigText(WithWebPage(webPort_, "web-secret")));
  }

  // One request over a link of its own, from 127.0.0.1, as the browser on the server sends it.
  HttpReply Http(const std::string& method, const std::string& path, Headers headers,
                 const std::string& body = "") const {
    // Host carries the port, and Origin() is built from the same string, so a page request's
    // Origin matches the host it was sent to.
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: " + Host() + "\r\n";
    for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
    // Only a POST declares a form body and its length; a GET goes out with headers alone.
    if (method == "POST") {
      request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n";
    }
    request += "Connection: close\r\n\r\n" + body;
    TcpClient link("127.0.0.1", webPort_);
    const std::string text = link.Ask(request);
    HttpReply reply;
    const auto split = text.find("\r\n\r\n");
    reply.head = text.substr(0, split);
    reply.body = split == std::string::npos ? "" : text.substr(split + 4);
    // Characters 9 to 11 hold the code: "HTTP/1.1 303 See Other" gives 303.
    if (text.starts_with("HTTP/1.1 ")) reply.status = std::stoi(text.substr(9, 3));
    return reply;
  }

  std::string Host() const { return "127.0.0.1:" + std::to_string(webPort_); }
  std::string Origin() const { return "http://" + Host(); }

  // Logs in as the page does; leaves the session cookie and its CSRF token.
  void LogIn() {
    // The page listens only after the workstation listeners start, so logging in before its state
    // reads running could find no listener.
    ASSERT_TRUE(server_.StatusBecomes([](const nlohmann::json& status) {
      return status["web"].value("state", "") == "running";
    }));
    const HttpReply login =
        Http("POST", "/login", {{"Origin", Origin()}}, FormEncode({{"password", "web-secret"}}));
    ASSERT_EQ(login.status, 303) << login.head;
    const auto at = login.head.find("Set-Cookie: ");
    ASSERT_NE(at, std::string::npos);
    // The cookie is the first Set-Cookie's text up to its first semicolon, the name=value pair
    // that later requests send back.
    cookie_ = login.head.substr(at + 12, login.head.find(';', at) - at - 12);
    const HttpReply page = Http("GET", "/", {{"Cookie", cookie_}});
    const std::string marker = "name=\"csrf-token\" content=\"";
    const auto token = page.body.find(marker);
    ASSERT_NE(token, std::string::npos) << page.head;
    // The token is taken as the 64 characters after the meta tag's content attribute, so a token
    // of another length would be read wrong.
    csrf_ = page.body.substr(token + marker.size(), 64);
  }

  // A POST of the page: its session, token and Origin.
  HttpReply Action(const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& fields) const {
    // Sends all three credentials the page sends; the refusal test drops one of them per case to
    // check that each is required.
    return Http("POST", path, {{"Cookie", cookie_}, {"X-CSRF-Token", csrf_}, {"Origin", Origin()}},
                FormEncode(fields));
  }

  nlohmann::json Settings() const {
    // Reads with the session cookie alone, since a GET needs no token; the body must be JSON or
    // parse throws.
    return nlohmann::json::parse(Http("GET", "/api/settings", {{"Cookie", cookie_}}).body);
  }

  int webPort_ = 0;
  std::string cookie_;
  std::string csrf_;
};

TEST_F(WebSettingsPage, APasswordSetOnThePageIsAskedAtTheNextConnect) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  ASSERT_EQ(link.Ask("5P01\001"), "51P01");  // no password yet

  const HttpReply set =
      Action("/api/settings/password", {{"pool", "P01"}, {"password", " Kq7-secret "}});
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(Settings()["pools"][0]["hasPassword"], true);
  // The settings report only that a password exists and must not contain its text.
  EXPECT_EQ(Settings().dump().find("Kq7"), std::string::npos);

  // Outer blanks are trimmed, as the window's dialog does.
  const std::string password = "Kq7-secret";
  // Against a set password, 50 answers a wrong one and 51 the right one; connecting to the pool
  // without it gets the same 50.
  EXPECT_EQ(link.Ask("5P01\001wrong"), "50P01");
  EXPECT_EQ(link.Ask("5P01\001" + password), "51P01");
  ASSERT_NO_FATAL_FAILURE(Request(link, "QD", 2));
  EXPECT_EQ(link.Ask(ConnectCommand("QD", "P01", 2)), "50P01");
  EXPECT_EQ(link.Ask(ConnectCommand("QD", "P01", 2, password)).substr(0, 2), "0\001");

  // An empty password removes it, after which the check accepts any text again.
  ASSERT_EQ(Action("/api/settings/password", {{"pool", "P01"}, {"password", ""}}).status, 200);
  EXPECT_EQ(link.Ask("5P01\001anything"), "51P01");

  const std::string log = server_.StandardError();
  EXPECT_NE(log.find("web:127.0.0.1 set the password of pool P01"), std::string::npos) << log;
  EXPECT_NE(log.find("web:127.0.0.1 removed the password of pool P01"), std::string::npos);
  // The log names the actor and the pool but must not hold the password.
  EXPECT_EQ(log.find("Kq7"), std::string::npos);
}

TEST_F(WebSettingsPage, AMacListAndACaptionSetOnThePageAreStored) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  const HttpReply added = Action(
      "/api/settings/mac", {{"pool", "P02"}, {"action", "add"}, {"mac", "aa:aa:aa:aa:aa:02"}});
  ASSERT_EQ(added.status, 200) << added.body;
  // Pools are listed in the order P01, P02, P03, and the MAC given in lower case with colons is
  // stored in upper case with dashes.
  EXPECT_EQ(Settings()["pools"][1]["macs"], nlohmann::json::array({"AA-AA-AA-AA-AA-02"}));
  // Workstation 2 is listed; workstation 3 is not, and is refused.
  TcpClient listed(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(listed, "SA", "P02", 2));
  TcpClient other(WorkstationIp(3), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(Request(other, "SA", 3));
  EXPECT_EQ(other.Ask(ConnectCommand("SA", "P02", 3)), "1CONNECTFAIL");

  const HttpReply removed = Action(
      "/api/settings/mac", {{"pool", "P02"}, {"action", "remove"}, {"mac", "AA-AA-AA-AA-AA-02"}});
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_TRUE(Settings()["pools"][1]["macs"].empty());
  // Its next request is entered in P02 too, and granted.
  ASSERT_NO_FATAL_FAILURE(Request(other, "SA", 3));
  EXPECT_EQ(other.Ask(ConnectCommand("SA", "P02", 3)).substr(0, 2), "0\001");

  // The caption keeps its inner blank and its non-ASCII text, which FormEncode sends byte by byte
  // as %XX.
  ASSERT_EQ(Action("/api/settings/caption", {{"pool", "P03"}, {"caption", "三楼 审计"}}).status,
            200);
  EXPECT_EQ(Settings()["pools"][2]["caption"], "三楼 审计");
  const std::string log = server_.StandardError();
  EXPECT_NE(log.find("web:127.0.0.1 added AA-AA-AA-AA-AA-02 to the MAC allow-list of pool P02"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("web:127.0.0.1 set the caption of pool P03 to \"三楼 审计\""),
            std::string::npos);
}

TEST_F(WebSettingsPage, ChangesWithoutTheTokenOrFromAnotherOriginAreRefused) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  // Each case drops one credential: without the session cookie the page answers 401; with the
  // session but no token, or with a foreign Origin, it answers 403.
  const struct {
    const char* name;
    Headers headers;
    int status;
  } cases[] = {
      {.name = "no session",
       .headers = {{"X-CSRF-Token", csrf_}, {"Origin", Origin()}},
       .status = 401},
      {.name = "no token", .headers = {{"Cookie", cookie_}, {"Origin", Origin()}}, .status = 403},
      {.name = "another origin",
       .headers = {{"Cookie", cookie_}, {"X-CSRF-Token", csrf_}, {"Origin", "http://evil.example"}},
       .status = 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is tried on all four changing endpoints, so every one of them must enforce the
    // same checks.
    for (const auto& [path, fields] :
         std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>{
             {"/api/settings/password", {{"pool", "P01"}, {"password", "x"}}},
             {"/api/settings/mac",
              {{"pool", "P01"}, {"action", "add"}, {"mac", "00-1A-2B-3C-4D-5E"}}},
             {"/api/settings/caption", {{"pool", "P01"}, {"caption", "x"}}},
             {"/api/note", {{"mac", "AA-AA-AA-AA-AA-02"}, {"note", "x"}}}}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(Http("POST", path, c.headers, FormEncode(fields)).status, c.status);
    }
  }
  // Nothing changed.
  const nlohmann::json pools = Settings()["pools"];
  EXPECT_EQ(pools[0]["hasPassword"], false);
  EXPECT_TRUE(pools[0]["macs"].empty());
  // No row in the status has a note key, so the refused note was not stored.
  EXPECT_EQ(server_.Status().dump().find("\"note\""), std::string::npos);
}

TEST_F(WebSettingsPage, ANoteFromTheCommandLineOrThePageShowsInTheStatus) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  TcpClient link(WorkstationIp(2), server_.TcpPort());
  ASSERT_NO_FATAL_FAILURE(RequestAndConnect(link, "QD", "P01", 2));

  const ProgramResult set = server_.Ctl({"note", "aa-aa-aa-aa-aa-02", "张伟，造价部"});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  // kvserverctl accepts the MAC in lower case and prints it in upper case.
  EXPECT_EQ(set.out, "note of AA-AA-AA-AA-AA-02: 张伟，造价部\n");
  // Polls the first connected row of the first pool's first product, which here is workstation 2
  // on QD of P01; an empty note means the key must be absent, not empty.
  const auto noteIs = [&](const std::string& note) {
    return server_.StatusBecomes([&](const nlohmann::json& status) {
      const auto& row = status["pools"][0]["products"][0]["connected"][0];
      return note.empty() ? !row.contains("note") : row.value("note", "") == note;
    });
  };
  EXPECT_TRUE(noteIs("张伟，造价部"));
  // The log entry for this change names a ctl: actor, as web changes name web: and the client
  // address.
  EXPECT_NE(server_.StandardError().find("ctl:"), std::string::npos);

  ASSERT_EQ(Action("/api/note", {{"mac", "AA-AA-AA-AA-AA-02"}, {"note", "李娜，财务部"}}).status,
            200);
  EXPECT_TRUE(noteIs("李娜，财务部"));
  EXPECT_NE(server_.StandardError().find("web:127.0.0.1 set the note of AA-AA-AA-AA-AA-02"),
            std::string::npos);

  const ProgramResult removed = server_.Ctl({"note", "AA-AA-AA-AA-AA-02"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_EQ(removed.out, "removed the note of AA-AA-AA-AA-AA-02\n");
  EXPECT_TRUE(noteIs(""));

  // PC-2 is not a MAC address, so kvserverctl exits with 1 and says why on standard error.
  const ProgramResult bad = server_.Ctl({"note", "PC-2", "x"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("not a MAC address"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace kv::e2e
