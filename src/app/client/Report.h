// How kvclient shows what it received: offer replies as a table or JSON, the product
// information text as labelled lines. Inputs are the GBK texts as parsed; `toUtf8` says how the
// link they came over turns them into display text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/client/OfferReply.h"
#include "app/client/ProductInformation.h"

namespace kv::client {

using TextDecoder = std::string (*)(std::string_view);

// Columns padded for a terminal, where a CJK character takes two cells.
std::string FormatOfferReply(const OfferReply& reply, const std::string& fromAddress,
                             TextDecoder toUtf8);

nlohmann::json OfferReplyJson(const OfferReply& reply, const std::string& fromAddress,
                              std::size_t bytes, TextDecoder toUtf8);

std::string FormatProductInformation(const ProductInformation& info, TextDecoder toUtf8);

// Compact JSON whose invalid UTF-8 is replaced rather than thrown on.
std::string DumpJson(const nlohmann::json& value, int indent = -1);

}  // namespace kv::client
