// MAC addresses as texts: a workstation sends its MAC as it writes it ("AA-BB-CC-DD-EE-FF"),
// and an administrator may list it as "aa:bb:cc:dd:ee:ff". Both name one address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

using MacAddress = std::array<std::uint8_t, 6>;

// Six groups of two hexadecimal digits, each two groups divided by ":" or "-", or twelve
// hexadecimal digits without dividers; letter case does not matter. Anything else is no
// address.
std::optional<MacAddress> ParseMacAddress(std::string_view text);

// The address in the form the allow-list and the notes keep: "AA-BB-CC-DD-EE-FF".
std::string MacText(const MacAddress& address);

// Whether an allow-list entry admits the MAC text a workstation sent: the same address when both
// texts are addresses, else the same text exactly.
bool MacEntryAdmits(std::string_view entry, std::string_view mac);

}  // namespace kv
