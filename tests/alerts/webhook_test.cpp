/*
 * Drives WebhookChannel::Deliver against local HTTP receivers from the test support code and
 * checks what each side saw: the method, target, headers and JSON body for each WebhookFormat; the
 * timestamp and signature that two formats add when given a secret; the ChannelAnswer text for a
 * refusing, closed, silent or TLS-mismatched server; and how a post ends early when its stop flag
 * turns true. Each case builds its own receiver and channel, so the only thing the cases share is
 * the constant stop flag.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "alert_test_support.h"
#include "alerts/AlertText.h"
#include "alerts/Signing.h"
#include "alerts/WebhookChannel.h"
#include "support/HttpReceiver.h"
#include "support/LoopbackSockets.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// A stop flag that stays false, passed to Deliver wherever a test does not mean to interrupt the
// post; the last test passes a live flag instead.
const std::atomic<bool> kGoOn{false};
using nlohmann::json;

// The value of query parameter `name` in `target`, still URL-encoded.
std::string QueryValue(const std::string& target, const std::string& name) {
  const std::size_t at = target.find(name + "=");
  // An absent parameter gives the empty string, so the later comparisons fail instead of throwing.
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 1;
  // With no '&' after the value, find returns npos; npos - start is huge and substr clamps it to
  // the end of the string, so the last parameter is returned whole.
  return target.substr(start, target.find('&', start) - start);
}

std::string UrlDecoded(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a '%' with two characters after it is decoded, for example "ab%3D" becomes "ab="; a '%'
    // in the last two places is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      plain += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      // Skips the two hex digits just consumed; the loop's own increment steps past the third
      // character.
      i += 2;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// Every format reaches a loopback receiver with the body its robot accepts.
TEST(WebhookChannel, EachFormatPostsTheBodyItsReceiverAccepts) {
  // The expected text is built by the same AlertChineseText call that the channel is expected to
  // put into every body, so these cases check only where the text goes, not what it says.
  const std::string text = AlertChineseText(test::FullAlert());
  struct Case {
    const char* name;
    WebhookFormat format;
    json expected;
  };
  const Case cases[] = {
      {.name = "json",
       .format = WebhookFormat::kJson,
       .expected = {{"alert", "full"},
                    {"state", "firing"},
                    {"pool", "P01"},
                    {"product", "QD"},
                    {"inUse", 20},
                    {"nodes", 20},
                    {"time", "2027-01-15T08:00:00Z"},
                    {"text", text}}},
      {.name = "wecom",
       .format = WebhookFormat::kWeCom,
       .expected = {{"msgtype", "text"}, {"text", {{"content", text}}}}},
      {.name = "dingtalk",
       .format = WebhookFormat::kDingTalk,
       .expected = {{"msgtype", "text"}, {"text", {{"content", text}}}}},
      {.name = "feishu",
       .format = WebhookFormat::kFeishu,
       .expected = {{"msg_type", "text"}, {"content", {{"text", text}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::HttpReceiver receiver;
    WebhookChannel webhook(receiver.Url("/hook?key=SECRETKEY"), c.format, "");
    const ChannelAnswer answer = webhook.Deliver(test::FullAlert(), 5s, kGoOn);
    EXPECT_TRUE(answer.delivered);
    // The answer is the status and the receiver's body in the form "HTTP <status>: <body>"; here
    // it is the receiver's default answer.
    EXPECT_EQ(answer.answer, R"(HTTP 200: {"errcode":0,"errmsg":"ok"})");
    const auto requests = receiver.WaitFor(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/hook?key=SECRETKEY");
    EXPECT_NE(requests[0].headers.find("Content-Type: application/json; charset=utf-8"),
              std::string::npos);
    // Comparing parsed JSON values ignores key order and whitespace, so only the structure and
    // values must match.
    EXPECT_EQ(json::parse(requests[0].body), c.expected);
  }
}

// One alert posted in `format` with `secret` to a loopback receiver at `path`: what it received.
test::ReceivedRequest PostOnce(WebhookFormat format, const std::string& path,
                               const std::string& secret) {
  test::HttpReceiver receiver;
  WebhookChannel webhook(receiver.Url(path), format, secret);
  // An EXPECT rather than an ASSERT, because this helper returns a value and ASSERT needs a void
  // function.
  EXPECT_TRUE(webhook.Deliver(test::FullAlert(), 5s, kGoOn).delivered);
  const auto requests = receiver.WaitFor(1);
  // When nothing arrived, an empty request is returned so the caller's checks fail rather than
  // reading past an empty vector.
  return requests.empty() ? test::ReceivedRequest{} : requests[0];
}

// The robots that sign: the signature checks out against the secret as the robot checks it.
TEST(WebhookChannel, SigningRobotsGetAValidSignature) {
  const std::string secret = "SEC0123456789";
  {
    SCOPED_TRACE("dingtalk: timestamp and sign on the URL");
    const std::string target =
        PostOnce(WebhookFormat::kDingTalk, "/robot/send?access_token=T", secret).target;
    // The signed URL keeps its own query and appends timestamp and sign after it.
    EXPECT_TRUE(target.starts_with("/robot/send?access_token=T&timestamp=")) << target;
    const std::string stamp = QueryValue(target, "timestamp");
    // The timestamp is read as milliseconds since the epoch.
    const auto ms = std::chrono::milliseconds(std::stoll(stamp));
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // A one-minute window around the test's clock allows for scheduling delay without accepting a
    // stale or wrongly scaled stamp.
    EXPECT_LT(std::chrono::abs(now - ms), 60s);
    // The sign parameter is URL-encoded Base64 of HmacSha256 given the secret and the string
    // timestamp, newline, secret; decoding first lets '+', '/' and '=' compare as Base64
    // characters.
    EXPECT_EQ(UrlDecoded(QueryValue(target, "sign")),
              Base64(HmacSha256(secret, stamp + "\n" + secret)));
  }
  {
    SCOPED_TRACE("feishu: timestamp and sign in the body");
    const json body =
        json::parse(PostOnce(WebhookFormat::kFeishu, "/open-apis/bot/v2/hook/X", secret).body);
    // This format carries the timestamp in the body as a JSON string; assigning it to std::string
    // throws if it is any other JSON type.
    const std::string stamp = body.at("timestamp");
    // Unlike the URL form, here the string timestamp, newline, secret is the first argument to
    // HmacSha256 and the second is empty.
    EXPECT_EQ(body.at("sign"), Base64(HmacSha256(stamp + "\n" + secret, "")));
    EXPECT_EQ(body.at("msg_type"), "text");
  }
}

// Failures say what happened without a word of the URL, which holds the robot's key; a server
// that never answers costs no more than the timeout.
TEST(WebhookChannel, FailuresNeverShowTheUrl) {
  test::HttpReceiver refusing(test::HttpReceiver::Mode::kAnswer, 403, R"({"errcode":310000})");
  test::HttpReceiver hanging(test::HttpReceiver::Mode::kNeverAnswer);
  // A port from FreePort that no receiver in this test listens on, so the connection is refused.
  const int closedPort = test::FreePort(SOCK_STREAM);
  struct Case {
    const char* name;
    std::string url;
    bool answers;
    const char* expected;
  };
  const Case cases[] = {
      {.name = "an error status",
       .url = refusing.Url("/hook?key=SECRETKEY"),
       .answers = true,
       .expected = R"(HTTP 403: {"errcode":310000})"},
      {.name = "a closed port",
       .url = "http://127.0.0.1:" + std::to_string(closedPort) + "/hook?key=SECRETKEY",
       .answers = false,
       .expected = "no answer: Couldn't connect to server"},
      {.name = "a listener that never answers",
       .url = hanging.Url("/hook?key=SECRETKEY"),
       .answers = false,
       .expected = "no answer: Timeout was reached"},
      {.name = "https to a plain server: the handshake fails",
       .url = "https://127.0.0.1:" + std::to_string(refusing.Port()) + "/hook?key=SECRETKEY",
       .answers = false,
       .expected = nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebhookChannel webhook(c.url, WebhookFormat::kWeCom, "");
    // The short 500 ms timeout keeps the case with the silent listener fast; it is also the bound
    // the test description promises.
    const ChannelAnswer answer = webhook.Deliver(test::FullAlert(), 500ms, kGoOn);
    EXPECT_FALSE(answer.delivered);
    if (c.expected) {
      EXPECT_EQ(answer.answer, c.expected);
    }
    EXPECT_EQ(answer.answer.find("SECRETKEY"), std::string::npos);
    EXPECT_EQ(answer.answer.find("127.0.0.1"), std::string::npos);
  }
}

// A stopping server does not wait out the timeout of a post that hangs.
TEST(WebhookChannel, AStopEndsAPostUnderWay) {
  test::HttpReceiver hanging(test::HttpReceiver::Mode::kNeverAnswer);
  WebhookChannel webhook(hanging.Url("/hook"), WebhookFormat::kJson, "");
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    while (hanging.Connections() == 0) std::this_thread::sleep_for(10ms);
    stop = true;
  });
  // A 600 s timeout means that only the stop flag can end this call in any reasonable time.
  const ChannelAnswer answer = webhook.Deliver(test::FullAlert(), 600s, stop);
  // Joined before the checks, so the thread never outlives the receiver and flag it refers to.
  stopper.join();
  EXPECT_FALSE(answer.delivered);
  EXPECT_EQ(answer.answer, "no answer: Operation was aborted by an application callback");
}

}  // namespace
}  // namespace kv
