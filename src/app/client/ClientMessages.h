// The texts a workstation sends and the server texts it recognises, built and read in GBK. The
// TCP link has no framing: one read is one message, so a read may still carry a probe or a hint
// that the server wrote next to a reply; SortInbound separates them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Fields.h"
#include "core/WireWords.h"

namespace kv::client {

// The protocol's words and the builders of a workstation's texts are the server's own
// (core/WireWords.h), written once.
using wire::ClaimGroup;
using wire::ConnectCommand;
using wire::ExitText;
using wire::JoinFields;
using wire::kConnectKeyword;
using wire::kDiscoveryKeyword;
using wire::kHintStart;
using wire::kProbe;
using wire::kRefreshDatagram;
using wire::kRequestAccepted;
using wire::kRequestEnd;
using wire::kTestKeyword;
using wire::kVersionCommand;
using wire::kVersionReply;
using wire::ReleaseCommand;
using wire::RequestCommand;
using wire::RequestText;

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
