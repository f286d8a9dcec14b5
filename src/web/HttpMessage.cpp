/*
 * Looks up names without letter case over ordered name-value pairs, and the first match wins.
 * SetHeader keeps one value per name by erasing every match before it appends.
 */
#include "web/HttpMessage.h"

#include <algorithm>

#include "core/TextUtil.h"

namespace kv {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  // Lengths are compared first, so "Host" and "Hosts" never reach the per-character test.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

}  // namespace

std::string FieldValue(const HttpFields& fields, std::string_view name) {
  for (const auto& [key, value] : fields) {
    if (SameName(key, name)) return value;
  }
  return {};
}

bool HasField(const HttpFields& fields, std::string_view name) {
  return std::any_of(fields.begin(), fields.end(),
                     [&](const auto& field) { return SameName(field.first, name); });
}

void WebResponse::SetHeader(std::string_view name, std::string value) {
  std::erase_if(headers, [&](const auto& field) { return SameName(field.first, name); });
  headers.emplace_back(std::string(name), std::move(value));
}

}  // namespace kv
