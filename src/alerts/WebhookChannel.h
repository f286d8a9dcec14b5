// Alerts posted to a webhook over HTTP or HTTPS (libcurl): the certificate and host name of an
// HTTPS server are verified, redirects are not followed, only http and https are spoken. The
// answer is the HTTP status and the start of the body (the chat robots answer {"errcode":0}
// or the reason). The URL holds the robot's key: no answer and no log line ever shows it.
#pragma once

#include <string>

#include "alerts/AlertChannel.h"
#include "alerts/WebhookPost.h"

namespace kv {

class WebhookChannel final : public AlertChannel {
 public:
  WebhookChannel(std::string url, WebhookFormat format, std::string secret)
      : url_(std::move(url)), format_(format), secret_(std::move(secret)) {}

  ChannelAnswer Deliver(const AlertMessage& alert, std::chrono::milliseconds timeout,
                        const std::atomic<bool>& stop) override;

 private:
  std::string url_;
  WebhookFormat format_;
  std::string secret_;
};

}  // namespace kv
