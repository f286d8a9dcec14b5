/*
 * Parses the texts of workstation messages into the typed values of Messages.h, using a
 * FieldReader that walks \001-separated fields from a 1-based position. ParseTcpMessage dispatches
 * on the first character to the per-command parsers, which start reading at position 2 so that
 * character is skipped. The "R" command's request text and the discovery datagrams share
 * ParseOfferRequest, and claim groups and product codes are split by their own loops over the same
 * reader. Every value returned holds views into the input text.
 */
#include "service/MessageParser.h"

#include <algorithm>
#include <string>

#include "core/Fields.h"
#include "core/WireWords.h"

namespace kv {

namespace {

// Reads fields of `text` one after another from a 1-based position, as core/Fields.h counts:
// a field runs to its separator or the end of the text, and reading past the end gives empty
// fields. Fields are views into the text.
class FieldReader {
 public:
  // `position` is 1-based: the command parsers pass 2 to step over the command character.
  FieldReader(std::string_view text, int position) : text_(text), position_(position) {}
  // Example: "0ab\001cd" from position 2 gives "ab" and moves to 5, then gives "cd" and moves to
  // 8, past the last character of this 6-character text.
  std::string_view NextView(char separator = kFieldSeparator) {
    std::string_view field;
    const auto length = static_cast<long long>(text_.size());
    long long at = position_;
    if (at >= 1 && at <= length) {
      const auto start = static_cast<std::size_t>(at - 1);
      std::size_t end = text_.find(separator, start);
      if (end == std::string_view::npos) end = text_.size();
      field = text_.substr(start, end - start);
      // Advancing by the field's length puts the position on its separator; the +1 below steps
      // over it.
      at += static_cast<long long>(end - start);
    }
    // Out of range the position still moves one further, so every later read also gives an empty
    // field.
    position_ = static_cast<int>(at + 1);
    return field;
  }
  void Next(std::string_view& field, char separator = kFieldSeparator) {
    field = NextView(separator);
  }
  void Skip() { NextView(); }
  // A text ending in a separator is at its end right after its last field, so no empty field
  // follows it; for example "a\001" reaches position 3 after "a".
  bool AtEnd() const { return position_ > static_cast<int>(text_.size()); }
  std::string_view Rest() const { return RestOfText(text_, position_); }

 private:
  std::string_view text_;
  int position_;
};

// One claim group without its closing "}".
ClaimGroup ReadClaimGroup(std::string_view group) {
  // The first character is dropped whatever it is, as though it were "{".
  if (!group.empty()) group.remove_prefix(1);
  FieldReader fields(group, 1);
  const std::string_view code = fields.NextView();
  // The code is the first field and the pool id the second; nothing after a second \001 is read.
  return ClaimGroup{.code = code, .poolId = fields.NextView()};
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
  // A release names the pool id first and then the code, the reverse of a connect's order.
  fields.Next(message.claim.poolId);
  fields.Next(message.claim.code);
  return message;
}

LinkTestMessage ParseLinkTest(std::string_view text) {
  // The whole rest of the text is compared, so any trailing byte makes the message kOther.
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
  // The first field after "C" must be the exit keyword; the claim groups are everything after it.
  if (fields.NextView() != wire::kExitKeyword) return std::nullopt;
  return ExitMessage{ParseClaimGroups(fields.Rest())};
}

std::optional<OfferRequest> ParseRequestCommand(std::string_view text) {
  // At least one byte must lie between the "R" and the closing character; "Rabc!" yields the
  // request text "abc".
  if (text.size() <= 2) return std::nullopt;
  OfferRequest request = ParseOfferRequest(text.substr(1, text.size() - 2));
  if (request.keyword != wire::kConnectKeyword && request.keyword != wire::kDiscoveryKeyword &&
      request.keyword != wire::kTestKeyword) {
    return std::nullopt;
  }
  return request;
}

TcpMessage ParseTcpMessage(std::string_view text) {
  // An empty text, like an unknown first character or a failed sub-parse, becomes std::monostate
  // and gets no answer.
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
  // The codes run up to the codes terminator; without one they take the rest of the text and the
  // excluded pools come out empty.
  request.productCodes = ParseProductCodes(fields.NextView(kCodesEnd));
  request.excludedPools = fields.Rest();
  return request;
}

DatagramKind ClassifyDatagram(std::string_view text) {
  FieldReader fields(text, 1);
  // Only the first field is read, so a discovery can be weighed against its budget before the rest
  // is parsed.
  const std::string_view keyword = fields.NextView();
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
  if (text.empty()) return claims;
  // Counting the "}" and adding one leaves room for a last group that has no closing brace.
  claims.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '}')) + 1);
  FieldReader groups(text, 1);
  while (!groups.AtEnd()) claims.push_back(ReadClaimGroup(groups.NextView('}')));
  return claims;
}

ProductCodes ParseProductCodes(std::string_view text) {
  ProductCodes codes;
  if (text.empty()) return codes;
  // One code per separator plus one; a trailing separator makes the reservation one larger than
  // the codes actually read.
  codes.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), kFieldSeparator)) +
                1);
  FieldReader fields(text, 1);
  while (!fields.AtEnd()) codes.emplace_back(fields.NextView());
  return codes;
}

HintRequest ParseHintRequest(std::string_view text) {
  FieldReader fields(text, 2);
  HintRequest request;
  fields.Next(request.text);
  // The pool id runs up to the closing "}", so the brace is not part of it; the hint text is ended
  // by \001.
  fields.Next(request.poolId, '}');
  return request;
}

}  // namespace kv
