/*
 * Checks an administrator's hint text by decoding it one UTF-8 code point at a time. It refuses
 * bad encoding or control characters at the first one found, then compares the code-point count
 * with kMaxHintCharacters.
 */
#include "core/HintText.h"

namespace kv {
namespace {

// The code point that starts at `text[at]` and its length in bytes; length 0 when the bytes
// there are not UTF-8 (overlong forms, surrogates and cut sequences included).
struct Decoded {
  char32_t code = 0;
  std::size_t length = 0;
};

Decoded DecodeAt(std::string_view text, std::size_t at) {
  // byte(0) relies on the caller's at < size; later bytes are read only after the length check
  // below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {.code = lead, .length = 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return {};
  }
  // A sequence cut off by the end of the text is invalid, not read past the end.
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms fail here: C0 80 decodes to 0, which is under least 0x80. ED A0 80 decodes to
  // 0xD800, a surrogate, and also fails.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {.code = code, .length = length};
}

}  // namespace

HintProblem CheckHintText(std::string_view utf8) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const Decoded decoded = DecodeAt(utf8, at);
    if (decoded.length == 0) return HintProblem::kNotUtf8;
    if (decoded.code < 0x20 || (decoded.code >= 0x7F && decoded.code <= 0x9F)) {
      return HintProblem::kControlCharacter;
    }
    at += decoded.length;
    ++characters;
  }
  // Characters are code points, not bytes: 200 three-byte characters (600 bytes) still pass.
  return characters > kMaxHintCharacters ? HintProblem::kTooLong : HintProblem::kNone;
}

}  // namespace kv
