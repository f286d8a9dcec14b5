// Small text helpers shared by every layer. Letter case is folded for ASCII letters only, and
// only outside GBK double-byte characters: every key the system compares without case (codes,
// ids, INI names) is ASCII or GBK, and the trail byte of a GBK character (0x40-0xFE) may look
// like an ASCII letter or "]" without being one (網 is 0xBE 0x57, 緒 is 0xBE 0x77).
#pragma once

#include <absl/hash/hash.h>
#include <absl/types/span.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The first byte of a GBK double-byte character; the byte after it belongs to the character.
inline bool IsGbkLeadByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x81 && byte <= 0xFE;
}

// The one case-folding rule of the project: ASCII letters lowered, the bytes of GBK double-byte
// characters unchanged. Calls take(byte) for each byte of the folded text, in order.
template <typename Take>
void ForEachFoldedByte(std::string_view text, Take&& take) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsGbkLeadByte(text[i])) {
      take(text[i]);
      if (++i < text.size()) take(text[i]);  // the trail byte stays as it is
    } else {
      take(AsciiLower(text[i]));
    }
  }
}

inline std::string FoldAsciiGbk(std::string_view text) {
  std::string folded;
  folded.reserve(text.size());
  ForEachFoldedByte(text, [&folded](char c) { folded += c; });
  return folded;
}

// Abseil's hash of a text's bytes. Hashed as a span of bytes, since abseil hashes a
// std::string_view by way of std::hash.
inline std::uint64_t BytesHash(std::string_view bytes) {
  return absl::HashOf(absl::Span<const char>(bytes.data(), bytes.size()));
}

// The hash of FoldAsciiGbk(text). Keys are short as a rule (codes, ids, addresses) and are folded
// into a buffer on the stack; a longer one is folded into a string of its own.
inline std::uint64_t FoldedHash(std::string_view text) {
  constexpr std::size_t kOnStack = 64;
  if (text.size() > kOnStack) return BytesHash(FoldAsciiGbk(text));
  char folded[kOnStack];
  std::size_t size = 0;
  ForEachFoldedByte(text, [&folded, &size](char c) { folded[size++] = c; });
  return BytesHash(std::string_view(folded, size));
}

// FoldAsciiGbk(a) == FoldAsciiGbk(b), without building either.
inline bool EqualsIgnoringAsciiCaseGbk(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (IsGbkLeadByte(a[i])) {
      // Equal lead bytes keep both texts at the same character boundary.
      if (a[i] != b[i]) return false;
      if (++i < a.size() && a[i] != b[i]) return false;
    } else if (AsciiLower(a[i]) != AsciiLower(b[i])) {
      return false;
    }
  }
  return true;
}

// Hash and equality of texts under the folding rule, for hash maps keyed by text. Both are
// transparent: a std::string_view finds a std::string key without a copy.
struct FoldedTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return FoldedHash(text); }
};
struct FoldedTextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return EqualsIgnoringAsciiCaseGbk(a, b);
  }
};

// The same for texts compared byte for byte.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return BytesHash(text); }
};
struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// The ASCII byte `ascii` occurs in `text` as a character of its own, not as the trail byte of a
// GBK double-byte character.
inline bool ContainsAsciiCharGbk(std::string_view text, char ascii) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsGbkLeadByte(text[i])) {
      ++i;
    } else if (text[i] == ascii) {
      return true;
    }
  }
  return false;
}

// Older names of the same rule.
inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCaseGbk(a, b);
}
inline std::string ToLowerAscii(std::string_view text) { return FoldAsciiGbk(text); }

// Leading and trailing blanks and control characters (bytes up to 0x20) removed, as the
// platform's Trim does.
inline std::string_view Trim(std::string_view text) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Empties `text` for reuse, keeping its memory only up to `capacity` bytes: a text kept for
// the next one must not pin what one long outside text made it hold.
inline void ClearKeepingAtMost(std::string& text, std::size_t capacity) {
  if (text.capacity() > capacity) {
    std::string().swap(text);
  } else {
    text.clear();
  }
}

}  // namespace kv
