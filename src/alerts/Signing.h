// Base64 and HMAC-SHA256 (libsodium), for the mail's encoded words and body and for the
// signatures of the chat robots that sign their posts.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// Standard Base64 with padding.
std::string Base64(std::string_view bytes);
// The raw 32-byte HMAC-SHA256 of `message` under `key` (any length).
std::string HmacSha256(std::string_view key, std::string_view message);

}  // namespace kv
