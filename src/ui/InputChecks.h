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

// Whether `port` can be listened on: 1 to 65535.
bool IsPortInRange(int port);

// A MAC address in the form the allow-list keeps: six groups of two upper-case hexadecimal
// digits joined by "-". Accepts the groups joined by "-" or ":", or twelve digits without
// dividers, in either letter case; empty when the text is no MAC address.
std::optional<QString> NormalizedMac(const QString& text);

}  // namespace kv
