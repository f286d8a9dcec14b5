// A webhook's far end on 127.0.0.1 for the tests: it accepts HTTP/1.1 requests on a port of its
// own, records each (request line, headers, body) and answers with the status and body it was
// given, or, when told to, holds the connection and never answers (a server that hangs).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv::test {

struct ReceivedRequest {
  std::string method;
  std::string target;   // path and query
  std::string headers;  // as sent, lower case not applied
  std::string body;
};

class HttpReceiver {
 public:
  enum class Mode { kAnswer, kNeverAnswer };

  explicit HttpReceiver(Mode mode = Mode::kAnswer, int status = 200,
                        std::string answer = R"({"errcode":0,"errmsg":"ok"})");
  ~HttpReceiver();
  HttpReceiver(const HttpReceiver&) = delete;
  HttpReceiver& operator=(const HttpReceiver&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const;
  // Waits up to a few seconds for `count` requests; the requests received so far.
  std::vector<ReceivedRequest> WaitFor(std::size_t count);
  int Connections() const { return connections_; }

 private:
  void Serve();
  void Handle(int client);

  const Mode mode_;
  const int status_;
  const std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<ReceivedRequest> requests_;
  std::vector<int> held_;  // connections left unanswered, closed at the end
  std::thread thread_;
};

}  // namespace kv::test
