/*
 * Measures and cleans UTF-8 text for terminal tables, and lays out rows under headers. A decoder
 * yields one code point at a time, and range tests sort each into unsafe, zero-width, wide or
 * ordinary. DisplayWidth and PrintableText share that decoding, so a replaced character counts as
 * the single column of its '?'. Print measures every column first, then pads each cell to that
 * width.
 */
#include "app/ctl/TextTable.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kv {
namespace {

// Above the code point range, so it never equals a decoded character; IsUnsafe turns it into a
// '?'.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point at `pos`, advancing `pos`; kInvalid (one byte consumed) for malformed UTF-8.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  // The high bits of the lead byte give the length; a continuation byte or an invalid lead gives
  // 0. Example: 0xC3 >> 5 is 6, so the length is 2.
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
  if (length == 0 || pos + length > text.size()) {
    ++pos;
    return kInvalid;
  }
  // Example: for length 2 the mask is 0x7F >> 2 = 0x1F, so 0xC3 leaves 0x03, and the continuation
  // 0xA9 adds 0x29: (0x03 << 6) | 0x29 = 0xE9.
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      ++pos;
      return kInvalid;
    }
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // An encoding longer than needed, such as C0 80 for 0, decodes below the smallest value for its
  // length and is refused. Surrogates and values above 0x10FFFF are refused too.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kInvalid;
  }
  pos += length;
  return cp;
}

bool In(char32_t cp, char32_t first, char32_t last) { return cp >= first && cp <= last; }

bool IsWide(char32_t cp) {
  return In(cp, 0x1100, 0x115F) || In(cp, 0x2E80, 0x303E) || In(cp, 0x3041, 0x33FF) ||
         In(cp, 0x3400, 0x4DBF) || In(cp, 0x4E00, 0x9FFF) || In(cp, 0xA000, 0xA4CF) ||
         In(cp, 0xAC00, 0xD7A3) || In(cp, 0xF900, 0xFAFF) || In(cp, 0xFE30, 0xFE4F) ||
         In(cp, 0xFF00, 0xFF60) || In(cp, 0xFFE0, 0xFFE6) || In(cp, 0x1F300, 0x1F64F) ||
         In(cp, 0x1F900, 0x1F9FF) || In(cp, 0x20000, 0x3FFFD);
}

bool IsZeroWidth(char32_t cp) {
  return In(cp, 0x0300, 0x036F) || In(cp, 0x200B, 0x200F) || In(cp, 0xFE00, 0xFE0F);
}

// Characters that must not reach a terminal as they are.
bool IsUnsafe(char32_t cp) {
  return cp == kInvalid || cp < 0x20 || In(cp, 0x7F, 0x9F) || In(cp, 0x202A, 0x202E) ||
         In(cp, 0x2066, 0x2069);
}

}  // namespace

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, pos);
    width += IsUnsafe(cp) ? 1 : IsZeroWidth(cp) ? 0 : IsWide(cp) ? 2 : 1;
  }
  return width;
}

std::string PrintableText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    const char32_t cp = NextCodePoint(utf8, pos);
    if (IsUnsafe(cp)) {
      out += '?';
    } else {
      out.append(utf8.substr(start, pos - start));
    }
  }
  return out;
}

TextTable::TextTable(std::vector<std::string> headers)
    : headers_(std::move(headers)), right_(headers_.size(), false) {}

void TextTable::AlignRight(std::size_t column) {
  if (column < right_.size()) right_[column] = true;
}

void TextTable::AddRow(std::vector<std::string> cells) {
  // Every row gets exactly one cell per header: short rows are padded with empty cells and long
  // ones are cut. Print relies on this when it reads row[c].
  cells.resize(headers_.size());
  for (std::string& cell : cells) cell = PrintableText(cell);
  rows_.push_back(std::move(cells));
}

void TextTable::Print(std::ostream& out, std::string_view indent) const {
  std::vector<std::size_t> widths(headers_.size());
  for (std::size_t c = 0; c < headers_.size(); ++c) {
    widths[c] = DisplayWidth(headers_[c]);
    for (const auto& row : rows_) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  const auto printRow = [&](const std::vector<std::string>& cells) {
    std::string line(indent);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const std::string padding(widths[c] - DisplayWidth(cells[c]), ' ');
      if (c > 0) line += "  ";
      line += right_[c] ? padding + cells[c] : cells[c] + padding;
    }
    // Drops trailing blanks, including the padding of a left-aligned last column; a line of only
    // blanks becomes empty because npos + 1 is 0.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << "\n";
  };
  printRow(headers_);
  for (const auto& row : rows_) printRow(row);
}

}  // namespace kv
