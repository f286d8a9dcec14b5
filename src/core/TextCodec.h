// Conversions between the internal byte texts (GBK, the code page 936 of the workstations) and
// the forms on the edges: wide text (UTF-16), UTF-8 on UDP and in files, and the single-byte text
// of the TCP link. A character that has no form in the target becomes "?". Every function may be
// called from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Text of bytes below 0x80 only: it reads the same in every form here.
bool IsAscii(std::string_view text);

std::u16string GbkToUtf16(std::string_view gbk);
std::string Utf16ToGbk(std::u16string_view wide);

// Wide text into the system ANSI code page (GBK); unmappable characters become "?".
inline std::string ToAnsiText(std::u16string_view wide) { return Utf16ToGbk(wide); }

// UTF-8 decoding replaces each malformed byte with "?".
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view wide);

std::string Utf8ToGbk(std::string_view utf8);
std::string GbkToUtf8(std::string_view gbk);
// The same into `out`, whose memory an ASCII text reuses.
void AssignGbkAsUtf8(std::string_view gbk, std::string& out);

// Whether bytes that should be GBK look as if an editor saved them as UTF-8: they begin with
// the UTF-8 byte-order mark, or they hold bytes above ASCII and all of these form well-formed
// UTF-8 characters (GBK text of more than a character or two almost never does).
bool LooksLikeUtf8(std::string_view bytes);

// The TCP link carries one character per byte: a received byte b is the character U+00b, which
// is then converted to GBK. Outgoing GBK text is widened and every character written as one byte:
// up to U+00FF as itself, above that its Windows-1252 byte where that code page has one, else "?".
std::string TcpBytesToGbk(std::string_view bytes);
std::string GbkToTcpBytes(std::string_view gbk);

// GbkToTcpBytes for the texts one sender writes, without a copy, remembering the last text
// converted: the same text goes out again and again (a product's grant to each workstation).
// Used by one thread at a time.
class TcpTextEncoder {
 public:
  // The link bytes of `gbk`: `gbk` itself when it is ASCII, else a text of the encoder's, valid
  // until its next call.
  std::string_view Encode(std::string_view gbk);

 private:
  std::string lastText_;
  std::string lastBytes_;
};

}  // namespace kv
