/*
 * Splits separator-divided text into fields by 1-based positions. One template serves both narrow
 * and UTF-16 text. Each call returns one field and advances the caller's position past its
 * separator.
 */
#include "core/Fields.h"

namespace kv {

namespace {

template <typename Char>
void NextFieldOf(std::basic_string_view<Char> text, Char separator, int& position,
                 std::basic_string<Char>& field) {
  field.clear();
  const auto length = static_cast<long long>(text.size());
  long long at = position;  // 1-based
  // For "ab\x01cd" at position 1: the field is "ab", at becomes 3, and position 4, which is the
  // 'c'.
  if (at >= 1 && at <= length) {
    const auto start = static_cast<std::size_t>(at - 1);
    auto end = text.find(separator, start);
    if (end == std::basic_string_view<Char>::npos) end = text.size();
    field.assign(text.substr(start, end - start));
    at += static_cast<long long>(end - start);
  }
  // A position before the first character reads nothing but still steps on.
  position = static_cast<int>(at + 1);
}

}  // namespace

void GetNextField(std::string_view text, char separator, int& position, std::string& field) {
  NextFieldOf<char>(text, separator, position, field);
}

void GetNextWideField(std::u16string_view text, char16_t separator, int& position,
                      std::u16string& field) {
  NextFieldOf<char16_t>(text, separator, position, field);
}

std::string NextField(std::string_view text, char separator, int& position) {
  std::string field;
  GetNextField(text, separator, position, field);
  return field;
}

std::string_view RestOfText(std::string_view text, int position) {
  // Positions 1 to size are valid: for "abc", position 3 gives "c" and position 4 gives empty.
  if (position < 1 || static_cast<std::size_t>(position) > text.size()) return {};
  return text.substr(static_cast<std::size_t>(position - 1));
}

}  // namespace kv
