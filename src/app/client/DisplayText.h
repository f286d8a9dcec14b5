// Texts received by a workstation, made readable on a UTF-8 terminal or in JSON.
#pragma once

#include <string>
#include <string_view>

#include "core/TextCodec.h"

namespace kv::client {

// The TCP link carries one character per byte, so a byte above 0x7F is shown as the Latin-1
// character of that code; characters the server could not map arrive as "?" already.
inline std::string TcpTextToUtf8(std::string_view bytes) {
  std::u16string wide;
  wide.reserve(bytes.size());
  for (char c : bytes) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return Utf16ToUtf8(wide);
}

// Separator bytes shown as \001 and \002 in diagnostics.
inline std::string Printable(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    if (c == '\x01') {
      out += "\\001";
    } else if (c == '\x02') {
      out += "\\002";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kv::client
