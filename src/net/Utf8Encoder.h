// GbkToUtf8 for the datagrams the UDP listener sends, remembering the last text and the
// conversions of the non-ASCII pieces of earlier texts: offer replies repeat themselves until
// the registry changes, and always repeat the same captions and product names; converting them
// through UTF-16 each time costs more than the rest of a discovery.
//
// A text is cut before and after every byte below 0x40. In GBK such a byte is always a character
// of its own, never the trail byte of a double-byte character, so the pieces convert exactly as
// the whole text would: the result equals GbkToUtf8(text) byte for byte, malformed input
// included. Service thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv {

class Utf8Encoder {
 public:
  // Texts remembered at most; past that the memory starts afresh.
  static constexpr std::size_t kMaxRemembered = 1024;

  // Replaces `out` with the UTF-8 form of `gbk`.
  void Convert(std::string_view gbk, std::string& out);
  std::size_t Remembered() const { return memo_.size(); }

 private:
  void AppendPiece(std::string_view piece, std::string& out);

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> memo_;
  std::string lastText_;
  std::string lastResult_;
};

}  // namespace kv
