// The computer names that workstations sent in their discovery datagrams, by address. A datagram
// carries the name in UTF-8, intact; the TCP link carries one byte per character, so a Chinese
// name registered over TCP arrives with "?" for each character. When a workstation registers,
// its name is taken from here if the same address last sent a name that agrees with the TCP
// one apart from those lost characters. Only names that the link would damage are kept, and at
// most kMaxEntries of them (the oldest go first), so that datagrams from many addresses cannot
// grow the table without end. Used on the service thread.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "model/HashMap.h"

namespace kv {

class DatagramNames {
 public:
  static constexpr std::size_t kMaxEntries = 4096;

  // `gbkName` is the name in a discovery datagram from `ip`; a name of ASCII alone replaces an
  // older one too (nothing of it is lost on the link).
  void Remember(const std::string& ip, std::string_view gbkName);
  // The name to show for a workstation at `ip` that registered over TCP as `tcpName` (GBK).
  std::string NameFor(const std::string& ip, const std::string& tcpName) const;
  std::size_t Size() const { return names_.size(); }

 private:
  TextMap<std::string> names_;
  std::deque<std::string> order_;  // addresses in the order they were first remembered
};

}  // namespace kv
