#include "alerts/MailMessage.h"

#include <algorithm>

#include "alerts/Signing.h"

namespace kv {
namespace {

// An encoded word's frame "=?UTF-8?B?" and "?=" takes 12 of its 75 characters; 63 characters of
// Base64 hold 45 bytes, rounded down to whole 3-byte groups: 45.
constexpr std::size_t kBytesPerWord = 45;
constexpr std::size_t kBase64LineLength = 76;

bool IsPlainText(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '=' || c == '?') return false;
  }
  return true;
}

// Where a cut at `at` or before it begins a character (no UTF-8 continuation byte).
std::size_t CharacterStart(std::string_view utf8, std::size_t at) {
  while (at > 0 && at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) {
    --at;
  }
  return at;
}

}  // namespace

std::string EncodedWords(std::string_view utf8) {
  if (IsPlainText(utf8)) return std::string(utf8);
  std::string words;
  std::size_t at = 0;
  while (at < utf8.size()) {
    std::size_t end = CharacterStart(utf8, std::min(at + kBytesPerWord, utf8.size()));
    if (end == at) end = std::min(at + kBytesPerWord, utf8.size());  // not UTF-8: cut anyway
    if (!words.empty()) words += "\n ";
    words += "=?UTF-8?B?" + Base64(utf8.substr(at, end - at)) + "?=";
    at = end;
  }
  return words;
}

std::string MailMessageText(const std::vector<std::string>& to, std::string_view subjectUtf8,
                            std::string_view bodyUtf8) {
  std::string text = "To: ";
  for (std::size_t i = 0; i < to.size(); ++i) text += (i ? ", " : "") + to[i];
  text += "\nSubject: " + EncodedWords(subjectUtf8) +
          "\nMIME-Version: 1.0\n"
          "Content-Type: text/plain; charset=UTF-8\n"
          "Content-Transfer-Encoding: base64\n\n";
  const std::string body = Base64(bodyUtf8);
  for (std::size_t at = 0; at < body.size(); at += kBase64LineLength) {
    text += body.substr(at, kBase64LineLength) + "\n";
  }
  return text;
}

}  // namespace kv
