// The offer reply as a workstation reads it: the header "[QXCBroadCast\001" name \001 TCP port
// \001 UDP port "]" and a run of offer entries "{" code \001 caption \001 pool id \001 product
// \001 nodes \001 in use \001 state "}". The TCP form carries a leading "R". Texts are GBK.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/client/FieldSplit.h"
#include "core/Fields.h"
#include "core/WireWords.h"

namespace kv::client {

using wire::kOfferReplyStart;

struct OfferEntry {
  std::string code;
  std::string caption;
  std::string poolId;
  std::string productName;
  std::string nodes;
  std::string inUse;
  std::string state;  // "0" open, "1" password required, "2" MAC not admitted
};

struct OfferReply {
  std::string serverName;
  int tcpPort = 0;
  int udpPort = 0;
  std::vector<OfferEntry> entries;
};

inline std::optional<int> ParsePort(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) {
    return std::nullopt;
  }
  return value;
}

// One group of the run, still beginning with "{" and without its closing brace.
inline std::optional<OfferEntry> ParseOfferEntry(std::string_view group) {
  if (group.empty() || group.front() != '{') return std::nullopt;
  auto fields = SplitFields(group.substr(1), kFieldSeparator);
  if (fields.size() != 7) return std::nullopt;
  return OfferEntry{.code = std::move(fields[0]),
                    .caption = std::move(fields[1]),
                    .poolId = std::move(fields[2]),
                    .productName = std::move(fields[3]),
                    .nodes = std::move(fields[4]),
                    .inUse = std::move(fields[5]),
                    .state = std::move(fields[6])};
}

// nullopt when `text` is not a well-formed offer reply.
inline std::optional<OfferReply> ParseOfferReply(std::string_view text) {
  if (!text.empty() && text.front() == 'R') text.remove_prefix(1);
  if (!text.starts_with(kOfferReplyStart)) return std::nullopt;
  OfferReply reply;
  int position = static_cast<int>(kOfferReplyStart.size()) + 1;
  reply.serverName = NextField(text, kFieldSeparator, position);
  const auto tcp = ParsePort(NextField(text, kFieldSeparator, position));
  // The UDP port runs to "]"; the name before it may hold any byte but the separator.
  const auto udp = ParsePort(NextField(text, ']', position));
  if (!tcp || !udp || static_cast<std::size_t>(position) - 2 >= text.size() ||
      text[static_cast<std::size_t>(position) - 2] != ']') {
    return std::nullopt;
  }
  reply.tcpPort = *tcp;
  reply.udpPort = *udp;
  const std::string_view run = RestOfText(text, position);
  if (!run.empty() && run.back() != '}') return std::nullopt;
  int at = 1;
  while (static_cast<std::size_t>(at) <= run.size()) {
    auto entry = ParseOfferEntry(NextField(run, '}', at));
    if (!entry) return std::nullopt;
    reply.entries.push_back(std::move(*entry));
  }
  return reply;
}

inline std::string_view AccessStateText(std::string_view state) {
  if (state == "0") return "open";
  if (state == "1") return "password required";
  if (state == "2") return "MAC not admitted";
  return "unknown";
}

}  // namespace kv::client
