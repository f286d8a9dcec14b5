// What an alert posts to the webhook ([Alerts] Webhook, WebhookFormat, WebhookSecret): the URL
// (a signing robot's signature added to it where the robot wants it there) and the JSON body.
//   json      {"alert","state","pool","product","inUse","nodes","time","text"}
//   wecom     {"msgtype":"text","text":{"content":TEXT}}
//   dingtalk  the same body; with a secret, "&timestamp=MS&sign=SIGN" on the URL, SIGN the
//             Base64 HMAC-SHA256 of "MS\nSECRET" under the secret, URL-encoded
//   feishu    {"msg_type":"text","content":{"text":TEXT}}; with a secret, "timestamp" (seconds)
//             and "sign" in the body, the Base64 HMAC-SHA256 of nothing under "SECONDS\nSECRET"
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "alerts/Alert.h"

namespace kv {

enum class WebhookFormat { kJson, kWeCom, kDingTalk, kFeishu };

// "json", "wecom", "dingtalk", "feishu" (lower case); nothing for another word.
std::optional<WebhookFormat> WebhookFormatFromName(std::string_view name);

struct WebhookPost {
  std::string url;
  std::string body;  // UTF-8 JSON
};

WebhookPost BuildWebhookPost(WebhookFormat format, std::string_view url, std::string_view secret,
                             const AlertMessage& alert, std::chrono::system_clock::time_point now);

}  // namespace kv
