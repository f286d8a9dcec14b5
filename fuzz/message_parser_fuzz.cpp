// The parsers of the workstation protocol. One input is one message text, read as a TCP
// command, a datagram, claim groups and a hint request. Checked: a message built again from
// what was parsed, with the builders the workstations use (core/WireWords.h), parses to the same
// value, so no field can swallow a neighbour or lose bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "FuzzWorld.h"
#include "core/WireWords.h"
#include "service/MessageParser.h"

namespace {

using kv::fuzz::Require;

std::string GroupsText(const std::vector<kv::ClaimGroup>& claims) {
  std::string text;
  for (const kv::ClaimGroup& claim : claims) text += kv::wire::ClaimGroup(claim.code, claim.poolId);
  return text;
}

std::string RequestText(const kv::OfferRequest& request) {
  return kv::wire::RequestText(request.keyword, request.computerName, request.mac,
                               kv::wire::JoinFields(request.productCodes), request.excludedPools);
}

// A \001 at the end of the codes adds no code, so a list that ends with an empty code cannot be
// written.
bool CodesRebuild(const kv::OfferRequest& request) {
  return request.productCodes.empty() || !request.productCodes.back().empty();
}

void CheckTcp(std::string_view text) {
  const kv::TcpMessage message = kv::ParseTcpMessage(text);
  std::string again;
  if (const auto* connect = std::get_if<kv::ConnectMessage>(&message)) {
    again =
        kv::wire::ConnectCommand(connect->code, connect->poolId, connect->mac, connect->password);
  } else if (const auto* release = std::get_if<kv::ReleaseMessage>(&message)) {
    again = kv::wire::ReleaseCommand(release->claim.poolId, release->claim.code);
  } else if (const auto* password = std::get_if<kv::PasswordMessage>(&message)) {
    again = kv::wire::PasswordCommand(password->poolId, password->password);
  } else if (const auto* exit = std::get_if<kv::ExitMessage>(&message)) {
    again = "C" + kv::wire::ExitText(GroupsText(exit->claims));
  } else if (const auto* request = std::get_if<kv::OfferRequest>(&message)) {
    if (!CodesRebuild(*request)) return;
    again = kv::wire::RequestCommand(RequestText(*request));
  } else {
    return;
  }
  Require(kv::ParseTcpMessage(again) == message, "a TCP command does not parse back");
}

void CheckDatagram(std::string_view text) {
  switch (kv::ClassifyDatagram(text)) {
    case kv::DatagramKind::kDiscovery: {
      const kv::OfferRequest request = kv::ParseOfferRequest(text);
      if (!CodesRebuild(request)) return;
      Require(kv::ParseOfferRequest(RequestText(request)) == request,
              "a discovery does not parse back");
      return;
    }
    case kv::DatagramKind::kExit: {
      const kv::ExitMessage exit = kv::ParseExitDatagram(text);
      Require(kv::ParseExitDatagram(kv::wire::ExitText(GroupsText(exit.claims))) == exit,
              "an exit datagram does not parse back");
      return;
    }
    case kv::DatagramKind::kKeepAlive:
    case kv::DatagramKind::kNone:
      return;
  }
}

void CheckClaimsAndHint(std::string_view text) {
  const std::vector<kv::ClaimGroup> claims = kv::ParseClaimGroups(text);
  Require(kv::ParseClaimGroups(GroupsText(claims)) == claims, "claim groups do not parse back");
  for (const kv::ClaimGroup& claim : claims) {
    Require(claim.code.find_first_of("\x01}") == std::string::npos &&
                claim.poolId.find_first_of("\x01}") == std::string::npos,
            "a claim holds a separator");
  }
  const kv::HintRequest hint = kv::ParseHintRequest(text);
  const std::string again =
      std::string("{").append(hint.text).append("\x01").append(hint.poolId).append("}");
  Require(kv::ParseHintRequest(again) == hint, "a hint request does not parse back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckTcp(text);
  CheckDatagram(text);
  CheckClaimsAndHint(text);
  return 0;
}
