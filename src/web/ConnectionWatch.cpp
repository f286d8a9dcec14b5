/*
 * Keeps a map of open connections keyed by the server's connection pointer, and a count per
 * address, both under one mutex. Admit only checks the caps. Opened adds the entry and the count,
 * and Closed removes them. RequestRead pauses an entry's deadline and ResponseDone restarts it, so
 * ShutOverdue cuts only connections that are still reading a request.
 */
#include "web/ConnectionWatch.h"

#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace kv {

ConnectionWatch::ConnectionWatch(const WebLimits& limits, std::size_t maxConnections,
                                 WebRefusals& refusals, Clock now)
    : deadline_(limits.requestDeadline),
      maxConnections_(maxConnections),
      maxPerAddress_(limits.maxConnectionsPerAddress),
      refusals_(refusals),
      now_(std::move(now)) {}

bool ConnectionWatch::Admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  // The total is checked first, so a refusal while both caps are full is counted as
  // kConnectionLimit.
  if (open_.size() >= maxConnections_) {
    refusals_.Count(WebRefusal::kConnectionLimit);
    return false;
  }
  const auto found = perAddress_.find(address);
  if (found != perAddress_.end() && found->second >= maxPerAddress_) {
    refusals_.Count(WebRefusal::kAddressLimit);
    return false;
  }
  return true;
}

void ConnectionWatch::Opened(const void* id, int fd, const std::string& address) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  open_[id] = Entry{.fd = fd, .address = address, .due = now + deadline_};
  ++perAddress_[address];
}

void ConnectionWatch::RequestRead(const void* id) {
  std::lock_guard lock(mutex_);
  if (const auto found = open_.find(id); found != open_.end()) found->second.reading = false;
}

void ConnectionWatch::ResponseDone(const void* id) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  if (const auto found = open_.find(id); found != open_.end()) {
    found->second.reading = true;
    found->second.due = now + deadline_;
  }
}

void ConnectionWatch::Closed(const void* id) {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(id);
  if (found == open_.end()) return;
  // An address's key is erased when its count drops to zero, so the map holds only addresses that
  // have open connections.
  if (const auto count = perAddress_.find(found->second.address);
      count != perAddress_.end() && --count->second == 0) {
    perAddress_.erase(count);
  }
  open_.erase(found);
}

std::size_t ConnectionWatch::ShutOverdue() {
  const auto now = now_();
  std::size_t shut = 0;
  // Under the lock: the server tells Closed before it closes a descriptor, so every fd here is
  // still the connection's own.
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : open_) {
    // The shut flag keeps a connection from being shut and counted twice while the server has not
    // yet reported it closed.
    if (!entry.reading || entry.shut || now < entry.due) continue;
    refusals_.Count(WebRefusal::kDeadline);  // first: the client may look as soon as it is shut
    shutdown(entry.fd, SHUT_RDWR);
    entry.shut = true;
    ++shut;
  }
  return shut;
}

std::size_t ConnectionWatch::Open() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

std::size_t WebConnectionCap(std::size_t configured, std::size_t descriptors) {
  // Example: 1024 descriptors give max(4, 128) = 128, then the configured value caps it; 20
  // descriptors give 4.
  return std::min(configured, std::max<std::size_t>(4, descriptors / 8));
}

}  // namespace kv
