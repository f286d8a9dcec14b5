/*
 * Sends one alert as an HTTP POST with libcurl and turns the outcome into a ChannelAnswer. Deliver
 * builds the URL and body with BuildWebhookPost and sets up a single easy handle. Its write
 * callback keeps the start of the answer, and its progress callback watches the stop flag. Deliver
 * then reports either curl's error text or the HTTP status with the kept body. The handle and the
 * header list are released by their unique_ptr deleters on every return.
 */
#include "alerts/WebhookChannel.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace kv {
namespace {

// The body kept of an answer: enough for a robot's error message.
constexpr std::size_t kMostAnswerBytes = 300;

void InitCurlOnce() {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so call_once runs it exactly once however many threads
  // deliver alerts.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t KeepAnswer(char* data, std::size_t size, std::size_t count, void* kept) {
  auto& text = *static_cast<std::string*>(kept);
  const std::size_t bytes = size * count;
  // Only the first kMostAnswerBytes are kept, but the full count is returned, because a smaller
  // return makes libcurl fail the transfer: chunks of 200, 200 and 100 bytes keep 200, then 100,
  // then nothing.
  if (text.size() < kMostAnswerBytes)
    text.append(data, std::min(bytes, kMostAnswerBytes - text.size()));
  return bytes;
}

// libcurl asks this about once a second: a stopping server ends the request.
int GiveUpWhenStopped(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the transfer, so curl_easy_perform returns an error and Deliver
  // reports it as no answer.
  return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

struct CurlEasyFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

ChannelAnswer WebhookChannel::Deliver(const AlertMessage& alert, std::chrono::milliseconds timeout,
                                      const std::atomic<bool>& stop) {
  ChannelAnswer answer{.channel = "webhook", .delivered = false, .answer = {}};
  InitCurlOnce();
  const std::unique_ptr<CURL, CurlEasyFree> curl(curl_easy_init());
  if (!curl) {
    answer.answer = "cannot start an HTTP request";
    return answer;
  }
  const WebhookPost post =
      BuildWebhookPost(format_, url_, secret_, alert, std::chrono::system_clock::now());
  const std::unique_ptr<curl_slist, CurlListFree> headers(
      curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
  std::string body;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, post.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // a timeout must not raise a signal in the server
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // libcurl does not copy POSTFIELDS, so post.body and the headers list must live until
  // curl_easy_perform returns, which they do as locals of this call.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, post.body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(post.body.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, KeepAnswer);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  // The transfer-info callback is only called while progress is switched on.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, GiveUpWhenStopped);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop);
  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) {
    // curl's own error buffer names the host and port; its general text names nothing of the URL.
    answer.answer = std::string("no answer: ") + curl_easy_strerror(result);
    return answer;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Only a 2xx status counts as delivered; the body plays no part in this.
  answer.delivered = status >= 200 && status < 300;
  answer.answer = "HTTP " + std::to_string(status);
  for (char& ch : body) {
    if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';  // one line for the log
  }
  if (!body.empty()) answer.answer += ": " + body;
  return answer;
}

}  // namespace kv
