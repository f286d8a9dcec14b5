// The rule for a server hint, checked wherever an administrator's text enters (the window's send
// field, the web page, `kvserverctl hint`): at most kMaxHintCharacters characters of valid UTF-8,
// no control characters (the workstations show the text on one line, and NUL or the field
// separator would cut it). Each entry words the refusal in its own language.
#pragma once

#include <cstddef>
#include <string_view>

namespace kv {

inline constexpr std::size_t kMaxHintCharacters = 200;

enum class HintProblem {
  kNone,
  kTooLong,           // more than kMaxHintCharacters characters
  kControlCharacter,  // U+0000..U+001F, U+007F..U+009F
  kNotUtf8,
};

// The text as it will be sent (outer blanks already trimmed), in UTF-8.
HintProblem CheckHintText(std::string_view utf8);

}  // namespace kv
