// The parsers of the workstation protocol: each turns the GBK text of one message kind into its
// typed value (Messages.h), once, before any handler runs. They never fail: a field the text
// lacks is empty, as the workstations' own reader has it; a text that is no message of its
// kind reads as none. What they return holds views into `text`. No I/O, no state.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "service/Messages.h"

namespace kv {

// One TCP command: its first character says which.
TcpMessage ParseTcpMessage(std::string_view text);

// The commands one by one; `text` is the whole command, its first character included.
ConnectMessage ParseConnect(std::string_view text);
ReleaseMessage ParseRelease(std::string_view text);
LinkTestMessage ParseLinkTest(std::string_view text);
PasswordMessage ParsePassword(std::string_view text);
// "C" "CEXIT" \001 claim groups; none when the keyword is not "CEXIT".
std::optional<ExitMessage> ParseExitCommand(std::string_view text);
// "R" request text and one closing character of the workstation's own, whatever it is; none
// when too short or when the keyword is none of discovery, test and connection.
std::optional<OfferRequest> ParseRequestCommand(std::string_view text);

// A request text as the discovery datagram and the "R" command carry it.
OfferRequest ParseOfferRequest(std::string_view text);

// What a datagram is, by its first field.
DatagramKind ClassifyDatagram(std::string_view text);
// "CEXIT" \001 claim groups, as a datagram.
ExitMessage ParseExitDatagram(std::string_view text);

// Claim groups: "{" code \001 pool id "}" one after another. Each group runs to its "}" (the last
// to the end of the text); its first character is taken for the "{" whatever it is, and what
// follows a second \001 is ignored.
std::vector<ClaimGroup> ParseClaimGroups(std::string_view text);

// Product codes divided by \001; an empty text names none, and a \001 at the end adds none.
ProductCodes ParseProductCodes(std::string_view text);

// "{" hint text \001 pool id "}": the administrator's hint as a request text.
HintRequest ParseHintRequest(std::string_view text);

}  // namespace kv
