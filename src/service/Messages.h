// The workstation messages as typed values: what the parsers (MessageParser.h) make of a TCP
// command or a datagram, and what the handlers take. Texts are GBK, as they came; the fields
// keep the wire's bytes, nothing is trimmed or folded here. Fields are views into the message
// text, so a message lives no longer than the text it was parsed from.
#pragma once

#include <string_view>
#include <variant>
#include <vector>

#include "model/ClaimGroup.h"

namespace kv {

// A discovery or connection request: keyword \001 computer name \001 MAC \001 product codes
// (divided by \001, ended by \002), then the excluded pools, the rest of the text. The TCP "R"
// command and the discovery datagrams carry it.
// The product codes a request names, as views into its text.
using ProductCodes = std::vector<std::string_view>;

struct OfferRequest {
  std::string_view keyword{};
  std::string_view computerName{};
  std::string_view mac{};
  ProductCodes productCodes{};
  std::string_view excludedPools{};  // empty when the text has no \002
  bool operator==(const OfferRequest&) const = default;
};

// "0": a workstation connects to a product of a pool.
struct ConnectMessage {
  std::string_view code{};
  std::string_view poolId{};
  std::string_view mac{};
  std::string_view password{};
  bool operator==(const ConnectMessage&) const = default;
};

// "2": a workstation gives its seat back.
struct ReleaseMessage {
  ClaimGroup claim{};
  bool operator==(const ReleaseMessage&) const = default;
};

// "4": the workstation's own link test, or its answer to the server's liveness probe.
struct LinkTestMessage {
  enum class Kind { kLinkTest, kProbeAnswer, kOther };
  Kind kind = Kind::kOther;
  bool operator==(const LinkTestMessage&) const = default;
};

// "5": a workstation checks a pool's password.
struct PasswordMessage {
  std::string_view poolId{};
  std::string_view password{};
  bool operator==(const PasswordMessage&) const = default;
};

// "CEXIT" (the TCP "C" command, or a datagram): the workstation gives up its pending requests.
struct ExitMessage {
  std::vector<ClaimGroup> claims{};
  bool operator==(const ExitMessage&) const = default;
};

// "V": the workstation asks for the server's protocol version.
struct VersionMessage {
  bool operator==(const VersionMessage&) const = default;
};

// "CLIENTREFRESH": a waiting workstation renews its requests.
struct KeepAliveMessage {
  bool operator==(const KeepAliveMessage&) const = default;
};

// What a TCP command is; std::monostate for a text that is no command (left unanswered).
using TcpMessage = std::variant<std::monostate, ConnectMessage, ReleaseMessage, LinkTestMessage,
                                PasswordMessage, ExitMessage, OfferRequest, VersionMessage>;

// What a datagram is, by its keyword. A discovery is weighed against its source's budget before
// the rest of it is read.
enum class DatagramKind { kNone, kDiscovery, kExit, kKeepAlive };

// The administrator's hint as a request text "{" hint text \001 pool id "}".
struct HintRequest {
  std::string_view text{};
  std::string_view poolId{};
  bool operator==(const HintRequest&) const = default;
};

}  // namespace kv
