// The texts a workstation sends and the server texts it recognises, built and read in GBK. The
// TCP link has no framing: one read is one message, so a read may still carry a probe or a hint
// that the server wrote next to a reply; SortInbound separates them.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Fields.h"

namespace kv::client {

inline constexpr std::string_view kDiscoveryKeyword = "QXKVSERVER";
inline constexpr std::string_view kTestKeyword = "CLIENTTEST";
inline constexpr std::string_view kConnectKeyword = "ConnectS";
inline constexpr std::string_view kRequestAccepted = "C1";
inline constexpr std::string_view kVersionCommand = "V";
inline constexpr std::string_view kVersionReply = "V201401091008";
inline constexpr std::string_view kProbe = "4SERVERTEST";
inline constexpr std::string_view kRefreshDatagram = "CLIENTREFRESH";
inline constexpr std::string_view kHintStart = "[SERVERHINT\x01";
// The server drops the last character of an "R" command whatever it is; \002 is harmless even
// to a reader that kept it, as it only lengthens the excluded pools text.
inline constexpr char kRequestEnd = '\x02';

// Texts joined by the field separator: {"QD", "QS"} gives "QD" \001 "QS".
template <typename Range>
std::string JoinFields(const Range& parts) {
  std::string joined;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) joined += kFieldSeparator;
    joined += part;
    first = false;
  }
  return joined;
}

inline std::string JoinFields(std::initializer_list<std::string_view> parts) {
  return JoinFields<std::initializer_list<std::string_view>>(parts);
}

// keyword \001 computer name \001 MAC \001 codes \002 excluded pools: the discovery datagram and
// the body of an "R" command.
inline std::string RequestText(std::string_view keyword, std::string_view computerName,
                               std::string_view mac, std::string_view codes,
                               std::string_view excludedPools = {}) {
  return JoinFields({keyword, computerName, mac, codes}) + kCodesEnd + std::string(excludedPools);
}

// The TCP "R" command around a request text.
inline std::string RequestCommand(std::string_view requestText) {
  return "R" + std::string(requestText) + kRequestEnd;
}

// "0" code \001 pool \001 MAC \001 (unused) \001 password.
inline std::string ConnectCommand(std::string_view code, std::string_view poolId,
                                  std::string_view mac, std::string_view password) {
  return "0" + JoinFields({code, poolId, mac, "", password});
}

inline std::string ReleaseCommand(std::string_view poolId, std::string_view code) {
  return "2" + JoinFields({poolId, code});
}

inline std::string ClaimGroup(std::string_view code, std::string_view poolId) {
  return "{" + JoinFields({code, poolId}) + "}";
}

// "CEXIT" \001 claim groups; the TCP exit command puts "C" in front.
inline std::string ExitText(std::string_view claimGroups) {
  return JoinFields({"CEXIT", claimGroups});
}

// The hint text of "[SERVERHINT\001" text "]", nullopt for any other datagram.
inline std::optional<std::string> ParseHintDatagram(std::string_view text) {
  if (!text.starts_with(kHintStart) || !text.ends_with(']')) return std::nullopt;
  return std::string(text.substr(kHintStart.size(), text.size() - kHintStart.size() - 1));
}

// One TCP read taken apart: the probes in it, the hints ("3" text) and the rest (replies).
struct InboundText {
  int probes = 0;
  std::vector<std::string> hints;
  std::vector<std::string> replies;
};

inline InboundText SortInbound(std::string_view chunk) {
  InboundText sorted;
  auto keep = [&sorted](std::string_view piece) {
    if (piece.empty()) return;
    // No reply of the server begins with "3", so such a piece is a hint.
    if (piece.front() == '3') {
      sorted.hints.emplace_back(piece.substr(1));
    } else {
      sorted.replies.emplace_back(piece);
    }
  };
  for (;;) {
    const std::size_t at = chunk.find(kProbe);
    if (at == std::string_view::npos) break;
    keep(chunk.substr(0, at));
    ++sorted.probes;
    chunk.remove_prefix(at + kProbe.size());
  }
  keep(chunk);
  return sorted;
}

}  // namespace kv::client
