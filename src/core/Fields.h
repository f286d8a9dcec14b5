// The field layout shared by every message and stored text: flat texts of fields divided by
// one-byte separators, with no escaping and no length prefix. Positions count from 1.
#pragma once

#include <string>
#include <string_view>

namespace kv {

inline constexpr char kFieldSeparator = '\x01';  // between the fields of every text
inline constexpr char kCodesEnd = '\x02';        // ends the product codes of a request

// Reads the field that starts at `position` up to `separator` or the end of `text`, and moves
// `position` past the separator (or one past the end). Reading beyond the end yields empty fields
// and never fails, so callers may read more fields than a text holds.
void GetNextField(std::string_view text, char separator, int& position, std::string& field);

// The same over wide (UTF-16) text.
void GetNextWideField(std::u16string_view text, char16_t separator, int& position,
                      std::u16string& field);

// Convenience form: returns the field.
std::string NextField(std::string_view text, char separator, int& position);

// The part of `text` from `position` to its end (empty when the position is past the end).
std::string_view RestOfText(std::string_view text, int position);

}  // namespace kv
