/*
 * Converts between MAC texts and six-byte addresses, and decides whether an allow-list entry
 * matches a MAC that was sent. ParseMacAddress reads either text form into bytes. MacText writes
 * bytes back in the dashed upper-case form. MacEntryAdmits first compares the two texts exactly,
 * then compares their parsed bytes.
 */
#include "core/MacAddress.h"

namespace kv {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<MacAddress> ParseMacAddress(std::string_view text) {
  constexpr std::size_t kPlain = 12;
  constexpr std::size_t kDivided = 17;
  // Twelve characters mean no dividers (step 2) and seventeen mean dividers (step 3); any other
  // length fails before an index is read.
  if (text.size() != kPlain && text.size() != kDivided) return std::nullopt;
  const std::size_t step = text.size() == kDivided ? 3 : 2;
  MacAddress address{};
  for (std::size_t group = 0; group < address.size(); ++group) {
    const std::size_t at = group * step;
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Each divider is checked on its own, so ":" and "-" may mix in one text; the sixth group has
    // no divider after it, so its check is skipped.
    if (step == 3 && group + 1 < address.size() && text[at + 2] != ':' && text[at + 2] != '-') {
      return std::nullopt;
    }
    address[group] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return address;
}

std::string MacText(const MacAddress& address) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(17);
  for (const std::uint8_t byte : address) {
    if (!text.empty()) text += '-';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

bool MacEntryAdmits(std::string_view entry, std::string_view mac) {
  if (entry == mac) return true;
  const std::optional<MacAddress> listed = ParseMacAddress(entry);
  if (!listed) return false;
  const std::optional<MacAddress> sent = ParseMacAddress(mac);
  return sent && *sent == *listed;
}

}  // namespace kv
