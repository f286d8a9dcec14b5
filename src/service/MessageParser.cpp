#include "service/MessageParser.h"

#include <string>

#include "core/Fields.h"
#include "core/WireWords.h"

namespace kv {

namespace {

// Reads fields of `text` one after another from a 1-based position, as core/Fields.h counts.
class FieldReader {
 public:
  FieldReader(std::string_view text, int position) : text_(text), position_(position) {}
  std::string Next(char separator = kFieldSeparator) {
    return NextField(text_, separator, position_);
  }
  void Next(std::string& field, char separator = kFieldSeparator) {
    GetNextField(text_, separator, position_, field);
  }
  void Skip() { Next(); }
  bool AtEnd() const { return position_ > static_cast<int>(text_.size()); }
  std::string_view Rest() const { return RestOfText(text_, position_); }

 private:
  std::string_view text_;
  int position_;
};

// One claim group without its closing "}".
ClaimGroup ReadClaimGroup(std::string_view group) {
  if (!group.empty()) group.remove_prefix(1);
  FieldReader fields(group, 1);
  ClaimGroup claim;
  fields.Next(claim.code);
  fields.Next(claim.poolId);
  return claim;
}

}  // namespace

ConnectMessage ParseConnect(std::string_view text) {
  FieldReader fields(text, 2);
  ConnectMessage message;
  fields.Next(message.code);
  fields.Next(message.poolId);
  fields.Next(message.mac);
  fields.Skip();  // unused by the server
  fields.Next(message.password);
  return message;
}

ReleaseMessage ParseRelease(std::string_view text) {
  FieldReader fields(text, 2);
  ReleaseMessage message;
  fields.Next(message.claim.poolId);
  fields.Next(message.claim.code);
  return message;
}

LinkTestMessage ParseLinkTest(std::string_view text) {
  const std::string_view what = RestOfText(text, 2);
  if (what == wire::kTestKeyword) return {LinkTestMessage::Kind::kLinkTest};
  if (what == wire::kProbeAnswer) return {LinkTestMessage::Kind::kProbeAnswer};
  return {LinkTestMessage::Kind::kOther};
}

PasswordMessage ParsePassword(std::string_view text) {
  FieldReader fields(text, 2);
  PasswordMessage message;
  fields.Next(message.poolId);
  fields.Next(message.password);
  return message;
}

std::optional<ExitMessage> ParseExitCommand(std::string_view text) {
  FieldReader fields(text, 2);
  if (fields.Next() != wire::kExitKeyword) return std::nullopt;
  return ExitMessage{ParseClaimGroups(fields.Rest())};
}

std::optional<OfferRequest> ParseRequestCommand(std::string_view text) {
  if (text.size() <= 2) return std::nullopt;
  OfferRequest request = ParseOfferRequest(text.substr(1, text.size() - 2));
  if (request.keyword != wire::kConnectKeyword && request.keyword != wire::kDiscoveryKeyword &&
      request.keyword != wire::kTestKeyword) {
    return std::nullopt;
  }
  return request;
}

TcpMessage ParseTcpMessage(std::string_view text) {
  if (text.empty()) return {};
  switch (text.front()) {
    case '0':
      return ParseConnect(text);
    case '2':
      return ParseRelease(text);
    case '4':
      return ParseLinkTest(text);
    case '5':
      return ParsePassword(text);
    case 'C':
      if (auto exit = ParseExitCommand(text)) return std::move(*exit);
      return {};
    case 'R':
      if (auto request = ParseRequestCommand(text)) return std::move(*request);
      return {};
    case 'V':
      return VersionMessage{};
    default:
      return {};
  }
}

OfferRequest ParseOfferRequest(std::string_view text) {
  FieldReader fields(text, 1);
  OfferRequest request;
  fields.Next(request.keyword);
  fields.Next(request.computerName);
  fields.Next(request.mac);
  request.productCodes = ParseProductCodes(fields.Next(kCodesEnd));
  request.excludedPools = fields.Rest();
  return request;
}

DatagramKind ClassifyDatagram(std::string_view text) {
  FieldReader fields(text, 1);
  const std::string keyword = fields.Next();
  if (keyword == wire::kDiscoveryKeyword || keyword == wire::kTestKeyword ||
      keyword == wire::kCheckKeyword) {
    return DatagramKind::kDiscovery;
  }
  if (keyword == wire::kExitKeyword) return DatagramKind::kExit;
  if (keyword == wire::kRefreshDatagram) return DatagramKind::kKeepAlive;
  // Connection requests ("ConnectS") come over TCP only.
  return DatagramKind::kNone;
}

ExitMessage ParseExitDatagram(std::string_view text) {
  FieldReader fields(text, 1);
  fields.Skip();  // "CEXIT"
  return ExitMessage{ParseClaimGroups(fields.Rest())};
}

std::vector<ClaimGroup> ParseClaimGroups(std::string_view text) {
  std::vector<ClaimGroup> claims;
  FieldReader groups(text, 1);
  std::string group;
  while (!groups.AtEnd()) {
    groups.Next(group, '}');
    claims.push_back(ReadClaimGroup(group));
  }
  return claims;
}

std::vector<std::string> ParseProductCodes(std::string_view text) {
  std::vector<std::string> codes;
  FieldReader fields(text, 1);
  while (!fields.AtEnd()) codes.push_back(fields.Next());
  return codes;
}

HintRequest ParseHintRequest(std::string_view text) {
  FieldReader fields(text, 2);
  HintRequest request;
  fields.Next(request.text);
  fields.Next(request.poolId, '}');
  return request;
}

}  // namespace kv
