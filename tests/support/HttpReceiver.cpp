/*
 * A loopback HTTP server for tests. One background thread accepts connections one at a time, reads
 * a single request from each, records it and answers with a fixed status and body; in kNeverAnswer
 * mode it keeps each socket open and never replies. Callers block in WaitFor on a condition
 * variable until enough requests are recorded. The mutex guards the request list and the held
 * sockets, which the thread and callers share. The destructor stops the loop, joins the thread and
 * then closes every socket.
 */
#include "support/HttpReceiver.h"

#include <poll.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

#include "support/LoopbackSockets.h"

namespace kv::test {

namespace {

// Reads one request: the head up to the blank line, then Content-Length bytes of body.
bool ReadRequest(int client, ReceivedRequest& request) {
  std::string data;
  char buffer[4096];
  std::size_t headEnd = std::string::npos;
  std::size_t length = 0;
  while (true) {
    // The head is parsed only once, the first time the blank line shows up in the data. The
    // lowered copy is used only to find the length, so request.headers keeps its original case.
    if (headEnd == std::string::npos) {
      headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        request.headers = data.substr(0, headEnd);
        std::string lower = request.headers;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lower.find("content-length:");
        // 15 is the length of "content-length:", and strtoul skips the spaces after it. Without
        // that header, length stays 0 and the body is empty.
        if (at != std::string::npos) length = std::strtoul(lower.c_str() + at + 15, nullptr, 10);
      }
    }
    // With the head ending at offset 100 and a length of 20, the loop needs 100 + 4 + 20 = 124
    // bytes before it stops.
    if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length) break;
    pollfd fd{client, POLLIN, 0};
    // If nothing arrives within 5 seconds, or poll fails, the request is dropped and never
    // recorded.
    if (::poll(&fd, 1, 5000) <= 0) return false;
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  // Bytes past the declared body are ignored.
  request.body = data.substr(headEnd + 4, length);
  const std::size_t space = request.headers.find(' ');
  const std::size_t second = request.headers.find(' ', space + 1);
  request.method = request.headers.substr(0, space);
  // The request line "POST /hook?x=1 HTTP/1.1" gives the method "POST" and the target "/hook?x=1".
  request.target = request.headers.substr(space + 1, second - space - 1);
  return true;
}

}  // namespace

// Binding port 0 lets the kernel pick a free port, which getsockname reads back. The thread starts
// last, after every member it uses is set.
HttpReceiver::HttpReceiver(Mode mode, int status, std::string answer)
    : mode_(mode), status_(status), answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = SocketAddress("127.0.0.1", 0);
  socklen_t size = sizeof address;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 16);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

HttpReceiver::~HttpReceiver() {
  // The flag is set before shutdown, so Serve's 100 ms poll sees it and leaves the loop.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  // Held sockets are closed only after the join, so the thread no longer touches held_.
  for (int client : held_) ::close(client);
}

std::string HttpReceiver::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> HttpReceiver::WaitFor(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Gives up after 10 seconds even if fewer requests have arrived, and returns a copy of what is
  // recorded.
  arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
  return requests_;
}

void HttpReceiver::Serve() {
  while (!stopping_) {
    pollfd fd{listener_, POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Counts every accepted connection, including held ones and those whose request could not be
    // read.
    ++connections_;
    Handle(client);
  }
}

void HttpReceiver::Handle(int client) {
  if (mode_ == Mode::kNeverAnswer) {
    std::lock_guard lock(mutex_);
    held_.push_back(client);
    return;
  }
  ReceivedRequest request;
  if (ReadRequest(client, request)) {
    // The reply says Connection: close and the socket is closed afterwards, so each connection
    // carries exactly one request.
    const std::string reply = "HTTP/1.1 " + std::to_string(status_) +
                              " Status\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(answer_.size()) + "\r\nConnection: close\r\n\r\n" +
                              answer_;
    ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    {
      std::lock_guard lock(mutex_);
      // A request is recorded only after its reply has been sent, so a waiter woken here knows the
      // client was answered.
      requests_.push_back(std::move(request));
    }
    arrived_.notify_all();
  }
  ::close(client);
}

}  // namespace kv::test
