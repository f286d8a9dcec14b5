// The checks of the settings dialog's fields.
#pragma once

#include <QString>
#include <optional>

namespace kv {

// The text as a 32-bit integer, as the platform's string-to-integer conversion reads it:
// leading blanks, an optional sign, decimal digits or hexadecimal after "$" or "0x"; nothing may
// follow. Empty when the text is no such integer.
std::optional<int> ParseIntText(const QString& text);

// Whether `text` is an IPv4 address of four numbers 0 to 255 (one or two digits, or three from
// 100 to 255), checked with the server-address pattern.
bool IsValidServerIp(const QString& text);

}  // namespace kv
