/*
 * Decides whether a Host header names this machine. The header is reduced to a bare lower-case
 * host, then accepted if it is loopback, configured, or among the machine names. Machine names are
 * a cached set of the host name and interface addresses. That set is refilled under a mutex, only
 * when a lookup misses and at most once per refresh period.
 */
#include "web/HostCheck.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>

#include "core/TextUtil.h"

namespace kv {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// The host name and every interface address of this machine, lower case.
std::set<std::string> MachineNames() {
  std::set<std::string> names;
  std::array<char, 256> host{};
  // One byte short of the buffer is passed, so the zeroed last byte keeps the name terminated even
  // if it is truncated.
  if (gethostname(host.data(), host.size() - 1) == 0 && host[0] != '\0') {
    names.insert(Lower(host.data()));
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return names;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr) continue;
    std::array<char, INET6_ADDRSTRLEN> text{};
    const int family = entry->ifa_addr->sa_family;
    const void* address = nullptr;
    if (family == AF_INET) {
      address = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    } else if (family == AF_INET6) {
      address = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
    }
    // Interfaces of any other family leave the address null and are skipped.
    if (address != nullptr && inet_ntop(family, address, text.data(), text.size()) != nullptr) {
      names.insert(Lower(text.data()));
    }
  }
  freeifaddrs(list);
  return names;
}

}  // namespace

std::string HostOfHeader(std::string_view header) {
  header = Trim(header);
  std::string_view host;
  if (header.starts_with('[')) {
    const auto close = header.find(']');
    if (close == std::string_view::npos) return {};
    // Brackets mark an IPv6 literal: the host is what lies between them, and anything after ']'
    // must start with a port's colon.
    host = header.substr(1, close - 1);
    const std::string_view rest = header.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return {};
  } else {
    // Without brackets, everything before the first ':' is the host; with no colon, the whole
    // header is the host.
    host = header.substr(0, header.find(':'));
  }
  if (host.ends_with('.')) host.remove_suffix(1);
  return Lower(host);
}

bool IsLoopbackHost(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1) {
    // Top octet of the host-order address: any 127.x.x.x is loopback.
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  return inet_pton(AF_INET6, std::string(host).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

HostCheck::HostCheck(std::vector<std::string> configuredNames)
    : configured_(configuredNames.begin(), configuredNames.end()) {}

bool HostCheck::Allowed(std::string_view hostHeader) {
  const std::string host = HostOfHeader(hostHeader);
  if (host.empty()) return false;
  return IsLoopbackHost(host) || configured_.contains(host) || Known(host);
}

bool HostCheck::Known(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (machine_.contains(name)) return true;
  const auto now = std::chrono::steady_clock::now();
  // A zero read_ means the names were never read, so the first miss always reads them. Later
  // misses within kRefresh of the last read are refused without rereading.
  if (read_ != std::chrono::steady_clock::time_point{} && now - read_ < kRefresh) return false;
  read_ = now;
  machine_ = MachineNames();
  return machine_.contains(name);
}

}  // namespace kv
