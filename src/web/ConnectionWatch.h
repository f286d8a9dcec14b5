// The web connections open now: how many in all and per address (so that a new one is admitted
// only under WebLimits' caps), and the deadline of each one's request. The HTTP server tells it
// when a connection opens, when its request has been read, when its response is done and when it
// closes; a watchdog calls ShutOverdue, which shuts the socket of every connection whose request
// is late, and the server then closes it on its own thread. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "web/WebRefusals.h"
#include "web/WebSettings.h"

namespace kv {

class ConnectionWatch {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `maxConnections` may be lower than limits.maxConnections (the descriptor limit's share).
  ConnectionWatch(const WebLimits& limits, std::size_t maxConnections, WebRefusals& refusals,
                  Clock now = std::chrono::steady_clock::now);

  // Whether a new connection from `address` fits under the caps; a refusal is counted.
  bool Admit(const std::string& address);
  void Opened(const void* id, int fd, const std::string& address);
  void RequestRead(const void* id);   // its deadline stops while the response is made and sent
  void ResponseDone(const void* id);  // waiting for the next request: a new deadline
  void Closed(const void* id);

  // Shuts (shutdown(2), both ways) the sockets of connections past their deadline; how many.
  std::size_t ShutOverdue();
  std::size_t Open() const;
  std::size_t MaxConnections() const { return maxConnections_; }

 private:
  struct Entry {
    int fd = -1;
    std::string address;
    std::chrono::steady_clock::time_point due{};
    bool reading = true;
    bool shut = false;
  };

  const std::chrono::milliseconds deadline_;
  const std::size_t maxConnections_;
  const std::size_t maxPerAddress_;
  WebRefusals& refusals_;
  Clock now_;
  mutable std::mutex mutex_;
  std::map<const void*, Entry> open_;
  std::map<std::string, std::size_t> perAddress_;
};

// The cap on web connections for a process allowed `descriptors` open files: at most an eighth of
// them (and at least 4), so that the workstations keep the rest, and never above `configured`.
std::size_t WebConnectionCap(std::size_t configured, std::size_t descriptors);

}  // namespace kv
