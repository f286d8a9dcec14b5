// Splitting a workstation-side text into all of its fields. GetNextField stops before a trailing
// empty field; a reader that must tell "a\001" (two fields) from "a" (one) splits here instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::client {

// Every field of `text` between separators: n separators give n + 1 fields.
inline std::vector<std::string> SplitFields(std::string_view text, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      fields.emplace_back(text.substr(start));
      return fields;
    }
    fields.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Two-character codes written one after another ("SH#B" gives SH and #B). A dangling last
// character is kept as a code of its own, so that nothing the server sent is hidden.
inline std::vector<std::string> SplitCodes(std::string_view text) {
  std::vector<std::string> codes;
  for (std::size_t at = 0; at < text.size(); at += 2) codes.emplace_back(text.substr(at, 2));
  return codes;
}

}  // namespace kv::client
