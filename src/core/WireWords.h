// The words of the workstation protocol, written once for the server, kvclient, the window's demo
// workstation and the tests: keywords, the server's own texts, and builders of the texts a
// workstation sends. All texts are GBK byte strings; the separators are those of core/Fields.h.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/Fields.h"

namespace kv::wire {

// Request keywords (discovery datagrams and the "R" command).
inline constexpr std::string_view kDiscoveryKeyword = "QXKVSERVER";
inline constexpr std::string_view kTestKeyword = "CLIENTTEST";
inline constexpr std::string_view kCheckKeyword = "CLIENTYZSZ";
inline constexpr std::string_view kConnectKeyword = "ConnectS";
// Datagrams and commands of leave-taking and keep-alive.
inline constexpr std::string_view kExitKeyword = "CEXIT";
inline constexpr std::string_view kRefreshDatagram = "CLIENTREFRESH";
// The server's texts.
inline constexpr std::string_view kRequestAccepted = "C1";
inline constexpr std::string_view kVersionCommand = "V";
inline constexpr std::string_view kVersionReply = "V201401091008";
inline constexpr std::string_view kConnectRefused = "1CONNECTFAIL";
inline constexpr std::string_view kLinkTestReply = "1CLIENTTEST";
inline constexpr std::string_view kProbe = "4SERVERTEST";
inline constexpr std::string_view kProbeAnswer = "SERVERTEST";  // after the "4" of a reply
inline constexpr std::string_view kHintStart = "[SERVERHINT\x01";
inline constexpr char kHintEnd = ']';
inline constexpr std::string_view kOfferReplyStart = "[QXCBroadCast\x01";
inline constexpr char kHintCommand = '3';  // "3" hint text, on a TCP link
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

// "2" pool \001 code.
inline std::string ReleaseCommand(std::string_view poolId, std::string_view code) {
  return "2" + JoinFields({poolId, code});
}

// "{" code \001 pool "}": one claim of an exit text.
inline std::string ClaimGroup(std::string_view code, std::string_view poolId) {
  return "{" + JoinFields({code, poolId}) + "}";
}

// "CEXIT" \001 claim groups; the TCP exit command puts "C" in front.
inline std::string ExitText(std::string_view claimGroups) {
  return JoinFields({kExitKeyword, claimGroups});
}

// The password check command "5" pool \001 password, and its replies "51"/"50" + pool.
inline std::string PasswordCommand(std::string_view poolId, std::string_view password) {
  return "5" + JoinFields({poolId, password});
}

// The server hint as a datagram and as a TCP text.
inline std::string HintDatagram(std::string_view hint) {
  return std::string(kHintStart) + std::string(hint) + kHintEnd;
}
inline std::string HintText(std::string_view hint) { return kHintCommand + std::string(hint); }

}  // namespace kv::wire
