// The message parsers against the field reading that the handlers and the registry did inline
// before them, over every input of the fuzz corpus: every step of every conversation, as the
// fuzz targets hand it over (from the TCP link's bytes, from UTF-8, and as it is), read as a TCP
// command, a datagram and a hint request, must give the same fields both ways.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Fields.h"
#include "core/TextCodec.h"
#include "core/WireWords.h"
#include "service/MessageParser.h"

namespace kv::test {
namespace {

// The reading as it was, statement for statement.
namespace before {

// The product codes stay one unsplit string here; Typed splits them with Codes.
struct Offer {
  std::string keyword, computerName, mac, productCodes, excludedPools;
};

// Reading starts at position 1. Each GetNextField call moves position past its separator, and the
// codes field ends at kCodesEnd. Whatever is left becomes the excluded pools verbatim, \002
// included.
Offer ReadOfferRequest(std::string_view text) {
  Offer request;
  int position = 1;
  GetNextField(text, kFieldSeparator, position, request.keyword);
  GetNextField(text, kFieldSeparator, position, request.computerName);
  GetNextField(text, kFieldSeparator, position, request.mac);
  GetNextField(text, kCodesEnd, position, request.productCodes);
  request.excludedPools = RestOfText(text, position);
  return request;
}

// The offer list's walk over the requested codes.
std::vector<std::string> Codes(const std::string& requested) {
  std::vector<std::string> codes;
  int position = 1;
  std::string code;
  // The loop runs while position is still inside the text, so a trailing separator ends it without
  // pushing an empty code.
  while (position <= static_cast<int>(requested.size())) {
    GetNextField(requested, kFieldSeparator, position, code);
    codes.push_back(code);
  }
  return codes;
}

// The registry's walk over claim groups (DelClientInfo with ReadClaimGroup).
std::vector<ClaimGroup> Claims(const std::string& productInfo) {
  std::vector<ClaimGroup> claims;
  int position = 1;
  while (position <= static_cast<int>(productInfo.size())) {
    // Each group runs up to the next "}"; consecutive "}" give an empty group.
    std::string_view group = NextField(productInfo, '}', position);
    const std::string kept(group);
    group = kept;
    // The group's first character is dropped whatever it is. An empty group stays empty and yields
    // a claim with both fields empty.
    if (!group.empty()) group.remove_prefix(1);
    int at = 1;
    ClaimGroup claim;
    claim.code = NextField(group, kFieldSeparator, at);
    claim.poolId = NextField(group, kFieldSeparator, at);
    claims.push_back(claim);
  }
  return claims;
}

// Converts the string-field reading to the parser's OfferRequest, splitting the code string into
// separate codes.
OfferRequest Typed(const Offer& offer) {
  return {.keyword = offer.keyword,
          .computerName = offer.computerName,
          .mac = offer.mac,
          .productCodes = Codes(offer.productCodes),
          .excludedPools = offer.excludedPools};
}

TcpMessage Tcp(std::string_view text) {
  if (text.empty()) return {};
  switch (text.front()) {
    case '0': {
      // Fields start at position 2, skipping the command character.
      int position = 2;
      ConnectMessage message;
      message.code = NextField(text, kFieldSeparator, position);
      message.poolId = NextField(text, kFieldSeparator, position);
      message.mac = NextField(text, kFieldSeparator, position);
      // The fourth field is read and thrown away, so the password is the fifth.
      NextField(text, kFieldSeparator, position);
      message.password = NextField(text, kFieldSeparator, position);
      return message;
    }
    case '2': {
      int position = 2;
      ReleaseMessage message;
      // A release carries the pool id before the code, the reverse of its struct order.
      message.claim.poolId = NextField(text, kFieldSeparator, position);
      message.claim.code = NextField(text, kFieldSeparator, position);
      return message;
    }
    case '4': {
      // The whole rest of the text is compared, so "SERVERTEST " with a trailing space is kOther.
      const std::string_view what = RestOfText(text, 2);
      if (what == wire::kTestKeyword) return LinkTestMessage{LinkTestMessage::Kind::kLinkTest};
      if (what == wire::kProbeAnswer) return LinkTestMessage{LinkTestMessage::Kind::kProbeAnswer};
      return LinkTestMessage{LinkTestMessage::Kind::kOther};
    }
    case '5': {
      int position = 2;
      PasswordMessage message;
      message.poolId = NextField(text, kFieldSeparator, position);
      message.password = NextField(text, kFieldSeparator, position);
      return message;
    }
    case 'C': {
      int position = 2;
      // The keyword is read from the second character on. "CCEXIT" therefore matches while "CEXIT"
      // and "CXEXIT" do not, and those give monostate.
      if (NextField(text, kFieldSeparator, position) != wire::kExitKeyword) return {};
      return ExitMessage{Claims(std::string(RestOfText(text, position)))};
    }
    case 'R': {
      // The request sits between the command character and one last character, which is dropped
      // whatever it is. Two or fewer characters leave nothing, so the result is monostate.
      if (text.size() <= 2) return {};
      const Offer request = ReadOfferRequest(text.substr(1, text.size() - 2));
      // Only the connect, discovery and test keywords are taken over TCP; the check keyword is
      // refused.
      if (request.keyword != wire::kConnectKeyword && request.keyword != wire::kDiscoveryKeyword &&
          request.keyword != wire::kTestKeyword) {
        return {};
      }
      return Typed(request);
    }
    case 'V':
      return VersionMessage{};
    default:
      return {};
  }
}

// A datagram: its kind, with the request or the claims it carries.
struct DatagramFields {
  // The optional members stay empty unless the kind carries them, so the defaulted == compares
  // kind and content together.
  DatagramKind kind = DatagramKind::kNone;
  std::optional<OfferRequest> request{};
  std::optional<ExitMessage> exit{};
  bool operator==(const DatagramFields&) const = default;
};

DatagramFields Udp(std::string_view text) {
  int position = 1;
  const std::string keyword = NextField(text, kFieldSeparator, position);
  if (keyword == wire::kDiscoveryKeyword || keyword == wire::kTestKeyword ||
      keyword == wire::kCheckKeyword) {
    // Unlike the TCP form, the whole datagram, keyword included, is read as the request.
    return {.kind = DatagramKind::kDiscovery, .request = Typed(ReadOfferRequest(text))};
  }
  if (keyword == wire::kExitKeyword) {
    return {.kind = DatagramKind::kExit,
            .exit = ExitMessage{Claims(std::string(RestOfText(text, position)))}};
  }
  if (keyword == wire::kRefreshDatagram) return {.kind = DatagramKind::kKeepAlive};
  return {};
}

HintRequest Hint(std::string_view request) {
  // Starting at position 2 skips the opening character. The pool runs to "}", or to the end when
  // there is none.
  int position = 2;
  HintRequest hint;
  hint.text = NextField(request, kFieldSeparator, position);
  hint.poolId = NextField(request, '}', position);
  return hint;
}

}  // namespace before

// Puts the new parsers' results into the same shape as before::Udp, so a single == checks both
// kind and content.
before::DatagramFields ParsedDatagram(std::string_view text) {
  const DatagramKind kind = ClassifyDatagram(text);
  before::DatagramFields fields{.kind = kind};
  if (kind == DatagramKind::kDiscovery) fields.request = ParseOfferRequest(text);
  if (kind == DatagramKind::kExit) fields.exit = ParseExitDatagram(text);
  return fields;
}

std::vector<std::string> CorpusInputs() {
  std::vector<std::string> inputs;
  // KV_SOURCE_DIR comes from the build. Every regular file below fuzz/corpus is read whole, in
  // binary.
  const std::filesystem::path corpus = std::filesystem::path(KV_SOURCE_DIR) / "fuzz" / "corpus";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return inputs;
}

// A conversation's steps (divided by 0xFF, a control byte first), and the whole input too.
std::vector<std::string> Texts(const std::string& input) {
  // The whole input comes first. Each step between 0xFF bytes then has its first, control, byte
  // dropped and is added three ways: raw, from TCP link bytes and from UTF-8. For example,
  // "\x01ab\xFF\x02c" adds "ab" and "c" three times each. Empty steps are skipped.
  std::vector<std::string> texts{input};
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find('\xFF', start);
    // When no 0xFF remains, the length npos takes the step to the end of the input.
    const std::string step = input.substr(start, end == std::string::npos ? end : end - start);
    if (!step.empty()) {
      const std::string text = step.substr(1);
      texts.insert(texts.end(), {text, TcpBytesToGbk(text), Utf8ToGbk(text)});
    }
    if (end == std::string::npos) return texts;
    start = end + 1;
  }
}

TEST(ParserEquivalence, TheParsersReadEveryCorpusStepAsTheHandlersDid) {
  const std::vector<std::string> inputs = CorpusInputs();
  // These lower bounds keep a missing or emptied corpus from passing with nothing compared.
  ASSERT_GT(inputs.size(), 20u);
  std::size_t compared = 0;
  for (const std::string& input : inputs) {
    for (const std::string& text : Texts(input)) {
      SCOPED_TRACE(testing::PrintToString(text));
      EXPECT_TRUE(ParseTcpMessage(text) == before::Tcp(text));
      EXPECT_TRUE(ParsedDatagram(text) == before::Udp(text));
      EXPECT_EQ(ParseHintRequest(text), before::Hint(text));
      ++compared;
    }
  }
  EXPECT_GT(compared, 100u);
}

}  // namespace
}  // namespace kv::test
