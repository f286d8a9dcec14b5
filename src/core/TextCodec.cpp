/*
 * Converts text between GBK, UTF-16, UTF-8 and the one-byte-per-character TCP form. Most
 * conversions first check for ASCII, because ASCII reads the same in every form. GBK and UTF-16
 * pass through iconv using two process-wide Converter objects, built on first use and each
 * serialized by its own mutex; the conversions between UTF-8 and UTF-16 are done by hand. GBK to
 * UTF-8, UTF-8 to GBK and both TCP directions all go through UTF-16. LooksLikeUtf8 only validates
 * UTF-8 and converts nothing.
 */
#include "core/TextCodec.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace kv {

// Eight bytes at a time: every command, reply and history text passes here.
bool IsAscii(std::string_view text) {
  // OR-ing every byte together sets bit 7 of some byte of `high` exactly when some input byte is
  // 0x80 or above. The tail loop folds leftover bytes into the low byte only, which the mask still
  // tests.
  std::uint64_t high = 0;
  std::size_t at = 0;
  // Words are copied with memcpy so unaligned text can be read; a 19-byte text takes two words and
  // three tail bytes.
  for (; at + sizeof high <= text.size(); at += sizeof high) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    high |= word;
  }
  for (; at < text.size(); ++at) high |= static_cast<unsigned char>(text[at]);
  return (high & 0x8080808080808080ULL) == 0;
}

namespace {

// An iconv descriptor of one direction. Opening one costs as much as converting a few hundred
// characters, so the program keeps one per direction (GbkToWide, WideToGbk); a descriptor keeps
// state from call to call, so a conversion holds the converter's lock throughout.
class Converter {
 public:
  // iconv_open signals failure with (iconv_t)-1, so an unknown charset throws here, the first time
  // the function-local static holding this converter is built.
  Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Converter() { iconv_close(handle_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in`; where a unit of `unitSize` bytes cannot be converted, `onFailure` is appended
  // and the input steps on by `skip(in, at)` bytes.
  template <typename Skip>
  std::string Run(std::string_view in, std::string_view onFailure, Skip skip) {
    const std::lock_guard lock(mutex_);
    // Null arguments reset the descriptor to its initial shift state, so a previous call's
    // leftover state cannot affect this conversion.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size() * 2 + 8);
    // Output goes through a 512-byte buffer. E2BIG means only that the buffer filled, so its bytes
    // are kept and the loop resumes where iconv stopped.
    std::array<char, 512> buffer;
    std::size_t at = 0;
    while (at < in.size()) {
      char* src = const_cast<char*>(in.data() + at);
      std::size_t srcLeft = in.size() - at;
      char* dst = buffer.data();
      std::size_t dstLeft = buffer.size();
      const std::size_t result = iconv(handle_, &src, &srcLeft, &dst, &dstLeft);
      // errno is saved at once, since the append below may allocate and change it.
      const int error = errno;
      out.append(buffer.data(), buffer.size() - dstLeft);
      // iconv advances src past what it consumed, so the offset is taken from src rather than
      // counted.
      at = static_cast<std::size_t>(src - in.data());
      // A result other than (size_t)-1 means the rest of the input was converted.
      if (result != static_cast<std::size_t>(-1)) break;
      if (error == E2BIG) continue;
      // EILSEQ or EINVAL: a unit without a form in the target, or a truncated sequence.
      out.append(onFailure);
      at += skip(in, at);
      // The failing call may have left the descriptor mid-sequence, so it is reset before
      // continuing after the skipped unit.
      iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  std::mutex mutex_;
  iconv_t handle_;
};

const char* GbkName() {
  // CP936 is the Windows form of GBK (it has the euro sign at 0x80); prefer it where iconv has it.
  static const char* name = [] {
    iconv_t probe = iconv_open("UTF-16LE", "CP936");
    if (probe == reinterpret_cast<iconv_t>(-1)) return "GBK";
    iconv_close(probe);
    return "CP936";
  }();
  return name;
}

Converter& GbkToWide() {
  // A function-local static is built once, thread-safely, and lives until exit. UTF-16LE is the
  // byte order FromBytes assumes.
  static Converter converter("UTF-16LE", GbkName());
  return converter;
}

Converter& WideToGbk() {
  static Converter converter(GbkName(), "UTF-16LE");
  return converter;
}

// Exposes the units' bytes in host memory order, which matches the UTF-16LE the converter reads on
// a little-endian host.
std::string_view AsBytes(std::u16string_view wide) {
  return {reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t)};
}

// Rebuilds units from little-endian byte pairs. An odd trailing byte is dropped by the division: 5
// bytes give 2 units.
std::u16string FromBytes(const std::string& bytes) {
  std::u16string wide(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return wide;
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// For example, U+4E2D is below 0x10000 and becomes E4 B8 AD. Callers pass code points of at most
// 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// For example, U+1F600 minus 0x10000 is 0xF600, giving D800+0x3D = D83D and DC00+0x200 = DE00.
void AppendUtf16(std::u16string& out, std::uint32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Windows-1252 bytes 0x80..0x9F and the characters they stand for (0 where the byte is unused).
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Index i of kCp1252High stands for byte 0x80+i. Its zero entries never match, because c is above
// 0xFF at that point.
char WideToTcpByte(char16_t c) {
  if (c <= 0xFF) return static_cast<char>(c);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
    if (kCp1252High[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

std::u16string GbkToUtf16(std::string_view gbk) {
  if (IsAscii(gbk)) return std::u16string(gbk.begin(), gbk.end());
  // A bad GBK byte becomes "?\0", one UTF-16LE "?", so the output stays in byte pairs for
  // FromBytes. The bad byte is skipped on its own.
  return FromBytes(GbkToWide().Run(gbk, std::string_view("?\0", 2),
                                   [](std::string_view, std::size_t) { return 1; }));
}

std::string Utf16ToGbk(std::u16string_view wide) {
  if (std::all_of(wide.begin(), wide.end(), [](char16_t c) { return c < 0x80; })) {
    return std::string(wide.begin(), wide.end());
  }
  return WideToGbk().Run(AsBytes(wide), "?", [](std::string_view in, std::size_t at) {
    // Skip one character: a surrogate pair counts as one.
    auto unit = [&](std::size_t i) {
      return static_cast<char16_t>(static_cast<unsigned char>(in[i]) |
                                   (static_cast<unsigned char>(in[i + 1]) << 8));
    };
    // A lone surrogate, or any other unit the converter rejects, skips two bytes, which is one
    // unit.
    if (at + 4 <= in.size() && IsHighSurrogate(unit(at)) && IsLowSurrogate(unit(at + 2))) {
      return std::size_t{4};
    }
    return std::size_t{2};
  });
}

// Lead bytes C0, C1 and F5-FF can never start a valid sequence, so they reach the else branch
// below.
std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int extra = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, cp = lead & 0x07;
    } else {
      out += u'?';
      ++i;
      continue;
    }
    // The last continuation byte must lie inside the text; a three-byte lead two bytes before the
    // end fails here before anything is read.
    bool valid = i + static_cast<std::size_t>(extra) < utf8.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800. Only the
    // lead byte is then replaced, and the following bytes are examined afresh, so one bad sequence
    // can yield several "?".
    const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (!valid || cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += u'?';
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size() * 3);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    std::uint32_t cp = wide[i];
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. An unpaired surrogate becomes "?".
    if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(wide[i]) || IsLowSurrogate(wide[i])) {
      cp = '?';
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Utf16ToGbk(Utf8ToUtf16(utf8));
}

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  return Utf16ToUtf8(GbkToUtf16(gbk));
}

void AssignGbkAsUtf8(std::string_view gbk, std::string& out) {
  if (IsAscii(gbk)) {
    // assign reuses the capacity `out` already has; the non-ASCII branch replaces `out` with a new
    // string.
    out.assign(gbk);
  } else {
    out = Utf16ToUtf8(GbkToUtf16(gbk));
  }
}

std::string TcpBytesToGbk(std::string_view bytes) {
  if (IsAscii(bytes)) return std::string(bytes);
  // The GBK forms of U+0080..U+00FF, made once.
  static const std::array<std::string, 128> high = [] {
    std::array<std::string, 128> table;
    for (std::size_t i = 0; i < table.size(); ++i) {
      table[i] = Utf16ToGbk(std::u16string(1, static_cast<char16_t>(0x80 + i)));
    }
    return table;
  }();
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += high[b - 0x80];
    }
  }
  return out;
}

std::string GbkToTcpBytes(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  const std::u16string wide = GbkToUtf16(gbk);
  // Each UTF-16 unit becomes one byte, so a surrogate pair becomes two "?" bytes.
  std::string out(wide.size(), '\0');
  std::transform(wide.begin(), wide.end(), out.begin(), WideToTcpByte);
  return out;
}

std::string_view TcpTextEncoder::Encode(std::string_view gbk) {
  // ASCII returns the caller's own view and leaves the cache untouched. Any other text converts
  // only when it differs from the last one, and the view returned points into lastBytes_.
  if (IsAscii(gbk)) return gbk;
  if (gbk != lastText_) {
    lastBytes_ = GbkToTcpBytes(gbk);
    lastText_ = gbk;
  }
  return lastBytes_;
}

namespace {

// The length of the well-formed UTF-8 character at the start of `text` (above ASCII), 0 when
// there is none.
std::size_t Utf8CharLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto within = [&](std::size_t i, unsigned char low, unsigned char high) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  // Callers pass a non-empty text whose first byte is 0x80 or above, so byte(0) is in range.
  // Continuation bytes 80-BF and leads C0, C1 and F5-FF return 0.
  const unsigned char lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong forms (E0) and no surrogates (ED).
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return within(1, low, high) && within(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // After F0 the next byte must be 90 or above, which rules out overlong forms; after F4 it must
    // be at most 8F, which keeps the result within U+10FFFF.
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return within(1, low, high) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace

bool LooksLikeUtf8(std::string_view bytes) {
  // The byte-order mark alone counts, even with nothing after it.
  if (bytes.starts_with("\xEF\xBB\xBF")) return true;
  bool aboveAscii = false;
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = Utf8CharLength(bytes.substr(i));
    if (length == 0) return false;
    aboveAscii = true;
    i += length;
  }
  // Pure ASCII gives false, since nothing in it tells UTF-8 from GBK.
  return aboveAscii;
}

}  // namespace kv
