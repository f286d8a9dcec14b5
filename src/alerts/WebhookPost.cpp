/*
 * Builds the URL and JSON body that an alert posts for each webhook format. BuildWebhookPost takes
 * the alert's Chinese text once and picks the body shape by format. For kDingTalk and kFeishu with
 * a non-empty secret, it signs a timestamp taken from `now` with HmacSha256 and Base64. The
 * signature goes on the URL for the first and into the body for the second. ordered_json keeps the
 * keys in the order they are set.
 */
#include "alerts/WebhookPost.h"

#include <cctype>
#include <ctime>
#include <nlohmann/json.hpp>

#include "alerts/AlertText.h"
#include "alerts/Signing.h"

namespace kv {
namespace {

using Json = nlohmann::ordered_json;

std::string Dump(const Json& value) {
  // Compact output; text that is not valid UTF-8 is replaced with U+FFFD instead of making dump
  // throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string UrlEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Base64's '+', '/' and '=' fall outside this set, so "ab+=" becomes "ab%2B%3D".
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

// The alert's time in UTC, ISO 8601 ("2026-12-16T08:00:00Z").
std::string UtcTime(std::chrono::system_clock::time_point time) {
  // to_time_t drops any fraction of a second.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

Json PlainJson(const AlertMessage& alert) {
  return {{"alert", std::string(AlertKindName(alert.kind))},
          {"state", std::string(AlertStateName(alert.state))},
          {"pool", alert.pool},
          {"product", alert.product},
          {"inUse", alert.inUse},
          {"nodes", alert.nodes},
          {"time", UtcTime(alert.time)},
          {"text", AlertChineseText(alert)}};
}

}  // namespace

// Matching is exact and case-sensitive, so "JSON" yields nullopt.
std::optional<WebhookFormat> WebhookFormatFromName(std::string_view name) {
  if (name == "json") return WebhookFormat::kJson;
  if (name == "wecom") return WebhookFormat::kWeCom;
  if (name == "dingtalk") return WebhookFormat::kDingTalk;
  if (name == "feishu") return WebhookFormat::kFeishu;
  return std::nullopt;
}

WebhookPost BuildWebhookPost(WebhookFormat format, std::string_view url, std::string_view secret,
                             const AlertMessage& alert, std::chrono::system_clock::time_point now) {
  WebhookPost post{.url = std::string(url), .body = {}};
  // The same text feeds every format; kJson carries it under "text" beside the alert's own fields.
  const std::string text = AlertChineseText(alert);
  const auto sinceEpoch = now.time_since_epoch();
  switch (format) {
    case WebhookFormat::kJson:
      post.body = Dump(PlainJson(alert));
      break;
    case WebhookFormat::kWeCom:
      post.body = Dump(Json{{"msgtype", "text"}, {"text", {{"content", text}}}});
      break;
    case WebhookFormat::kDingTalk: {
      post.body = Dump(Json{{"msgtype", "text"}, {"text", {{"content", text}}}});
      if (secret.empty()) break;
      const std::string stamp =
          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
      const std::string signature = Base64(HmacSha256(secret, stamp + "\n" + std::string(secret)));
      post.url += (post.url.find('?') == std::string::npos ? "?" : "&");
      post.url += "timestamp=" + stamp + "&sign=" + UrlEncoded(signature);
      break;
    }
    case WebhookFormat::kFeishu: {
      Json body;
      if (!secret.empty()) {
        const std::string stamp =
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count());
        // The stamp is stored as a JSON string and is set before msg_type, so it comes first in
        // the body.
        body["timestamp"] = stamp;
        body["sign"] = Base64(HmacSha256(stamp + "\n" + std::string(secret), ""));
      }
      body["msg_type"] = "text";
      body["content"] = {{"text", text}};
      post.body = Dump(body);
      break;
    }
  }
  return post;
}

}  // namespace kv
