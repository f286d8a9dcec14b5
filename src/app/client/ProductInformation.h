// The product information text that a granted workstation receives:
// "{" code \001 pool id \001 serial \001 mode \001 "0" \001 extension codes (\001 data set)... "}"
// where each data-set field is its code followed directly by its speciality codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/client/FieldSplit.h"
#include "core/Fields.h"
#include "core/WireWords.h"

namespace kv::client {

struct DataSetEntry {
  std::string code;
  std::vector<std::string> specialities;
};

struct ProductInformation {
  std::string productCode;
  std::string poolId;
  std::string serial;
  std::string modeName;
  std::string reserved;
  std::vector<std::string> extensions;
  std::vector<DataSetEntry> dataSets;
};

// nullopt when `text` is not enclosed in braces or has fewer than the six fixed fields.
inline std::optional<ProductInformation> DecodeProductInformation(std::string_view text) {
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
  auto fields = SplitFields(text.substr(1, text.size() - 2), kFieldSeparator);
  if (fields.size() < 6) return std::nullopt;
  ProductInformation info{.productCode = std::move(fields[0]),
                          .poolId = std::move(fields[1]),
                          .serial = std::move(fields[2]),
                          .modeName = std::move(fields[3]),
                          .reserved = std::move(fields[4]),
                          .extensions = SplitCodes(fields[5]),
                          .dataSets = {}};
  for (std::size_t i = 6; i < fields.size(); ++i) {
    const std::string_view entry = fields[i];
    info.dataSets.push_back(
        {.code = std::string(entry.substr(0, 2)),
         .specialities = SplitCodes(entry.size() > 2 ? entry.substr(2) : std::string_view())});
  }
  return info;
}

enum class ConnectOutcome {
  kGranted,        // "0" \001 product information
  kWrongPassword,  // "50" pool id
  kRefused,        // "1CONNECTFAIL"
  kUnexpected,     // anything else, a grant whose information cannot be read included
};

struct ConnectReply {
  ConnectOutcome outcome = ConnectOutcome::kUnexpected;
  std::string poolId;  // of a wrong-password reply
  std::optional<ProductInformation> info;
};

using wire::kConnectRefused;

inline ConnectReply ParseConnectReply(std::string_view text) {
  ConnectReply reply;
  if (text == kConnectRefused) {
    reply.outcome = ConnectOutcome::kRefused;
  } else if (text.starts_with("50")) {
    reply.outcome = ConnectOutcome::kWrongPassword;
    reply.poolId = std::string(text.substr(2));
  } else if (text.starts_with("0\x01")) {
    reply.info = DecodeProductInformation(text.substr(2));
    if (reply.info) reply.outcome = ConnectOutcome::kGranted;
  }
  return reply;
}

}  // namespace kv::client
