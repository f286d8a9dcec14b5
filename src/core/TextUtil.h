// Small text helpers shared by every layer. Letter case is folded for ASCII letters only, and
// only outside GBK double-byte characters: every key the system compares without case (codes,
// ids, INI names) is ASCII or GBK, and the trail byte of a GBK character (0x40-0xFE) may look
// like an ASCII letter or "]" without being one (網 is 0xBE 0x57, 緒 is 0xBE 0x77).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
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

namespace folded_hash {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

inline std::uint64_t Word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// The last `count` (1 to 7) bytes of `bytes`, which holds `size` in all, as a word with zeros
// above them.
inline std::uint64_t TailWord(const char* bytes, std::size_t size, std::size_t count) {
  if (size >= 8) return Word(bytes + size - 8) >> (8 * (8 - count));
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < count; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(bytes[size - count + i])} << (8 * i);
  }
  return word;
}

// The ASCII letters of a word of ASCII bytes lowered, all eight at once.
inline std::uint64_t LowerAscii(std::uint64_t word) {
  const std::uint64_t atLeastA = word + (0x80 - 'A') * kOnes;
  const std::uint64_t aboveZ = word + (0x80 - 'Z' - 1) * kOnes;
  return word | (((atLeastA & ~aboveZ) & kHighBits) >> 2);
}

inline std::uint64_t Mix(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 29);
}

// The hash of `bytes` eight at a time, each word lowered with LowerAscii when `lower`; `seen`
// gathers the bits of every word read.
[[gnu::always_inline]] inline std::uint64_t OfWords(std::string_view bytes, bool lower,
                                                    std::uint64_t& seen) {
  const std::size_t size = bytes.size();
  std::uint64_t hash = size;
  std::size_t at = 0;
  auto take = [&](std::uint64_t word) {
    seen |= word;
    hash = Mix(hash, lower ? LowerAscii(word) : word);
  };
  for (; at + 8 <= size; at += 8) take(Word(bytes.data() + at));
  if (at < size) take(TailWord(bytes.data(), size, size - at));
  // The last multiply's high bits reach the low ones.
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  return hash ^ (hash >> 33);
}

// The hash of a text with a GBK byte: folded byte by byte first, then hashed as it stands.
[[gnu::noinline]] inline std::uint64_t OfGbkText(std::string_view text) {
  std::uint64_t seen = 0;
  return OfWords(FoldAsciiGbk(text), false, seen);
}

}  // namespace folded_hash

// A 64-bit hash of FoldAsciiGbk(text), from its bytes taken eight at a time. Keys are ASCII as a
// rule, and are folded a word at a time without being copied; a text with a byte of 0x80 or
// above (a GBK character) is folded byte by byte first. Equal folded texts hash alike either
// way, since folding keeps every such byte.
inline std::uint64_t FoldedHash(std::string_view text) {
  std::uint64_t seen = 0;
  const std::uint64_t hash = folded_hash::OfWords(text, true, seen);
  if ((seen & folded_hash::kHighBits) == 0) return hash;
  return folded_hash::OfGbkText(text);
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
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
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
