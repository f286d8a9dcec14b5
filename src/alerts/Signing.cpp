/*
 * Thin wrappers over libsodium: Base64 gives padded standard Base64 text, and HmacSha256 runs
 * libsodium's init, update and final steps to return the raw MAC bytes, from which the mail and
 * webhook code build their encoded words, bodies and signatures.
 */
#include "alerts/Signing.h"

#include <sodium.h>

#include <vector>

namespace kv {

std::string Base64(std::string_view bytes) {
  constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
  // The encoded length counts a terminating NUL, so the returned string ends where that NUL is
  // written.
  std::vector<char> text(sodium_base64_ENCODED_LEN(bytes.size(), kVariant));
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), kVariant);
  return std::string(text.data());
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  crypto_auth_hmacsha256_state state;
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                              key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  crypto_auth_hmacsha256_final(&state, mac);
  return std::string(reinterpret_cast<const char*>(mac), sizeof mac);
}

}  // namespace kv
